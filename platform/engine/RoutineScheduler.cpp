#include "platform/engine/RoutineScheduler.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/engine/Clock.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceLog.h"

namespace platform {

RoutineScheduler::~RoutineScheduler() {
  // A frame's destructors may reach back here; no pass may see a half-destroyed list.
  std::vector<std::unique_ptr<Entry>> entries = std::move(entries_);
  entries_.clear();
  ++passes_;
  for (auto& e : entries) {
    e->finished = true;
    if (e->handle)
      std::exchange(e->handle, {}).destroy();
  }
}

uint64_t RoutineScheduler::Start(Component& owner, Routine routine) {
  return Add(owner, std::move(routine), nullptr, 0);
}

void RoutineScheduler::StartNested(Component& owner, Routine nested, std::shared_ptr<bool> done,
                                   uint64_t parent) {
  Add(owner, std::move(nested), std::move(done), parent);
}

uint64_t RoutineScheduler::Add(Component& owner, Routine routine, std::shared_ptr<bool> done,
                               uint64_t parent) {
  Routine::Handle handle = routine.Release();
  if (!handle) {
    if (done)
      *done = true;
    return 0;
  }
  Pass pass(*this);
  auto& promise = handle.promise();
  promise.scheduler = this;
  promise.owner = &owner;
  promise.id = ++nextId_;
  entries_.push_back(
      std::make_unique<Entry>(Entry{promise.id, &owner, handle, std::move(done), parent}));
  const uint64_t id = promise.id;
  Resume(*entries_.back());  // runs up to its first wait
  return id;
}

void RoutineScheduler::Resume(Entry& entry) {
  Pass pass(*this);
  auto& promise = entry.handle.promise();
  entry.running = true;
  promise.wait = nullptr;
  entry.handle.resume();
  entry.running = false;
  if (promise.error) {
    LogFailure(promise.error);
    promise.error = nullptr;
    entry.cancelled = true;
  } else if (!entry.cancelled && !entry.handle.done() && !promise.wait) {
    // Suspended on an awaiter that set no wait (one not made for routines): nothing would
    // ever resume it, so it ends here, loudly, instead of hanging silently.
    log_.Error("Routine ended: it awaited something that is not a routine wait");
    entry.cancelled = true;
  }
  if (entry.cancelled) {
    Abandon(entry);
    return;
  }
  if (!entry.handle.done())
    return;
  const uint64_t parent = entry.parent;
  if (entry.done)
    *entry.done = true;
  Finish(entry);
  // The awaiting routine goes on in this frame, as it would had the nested code been inline.
  if (Entry* p = Find(parent); p && !p->running)
    Resume(*p);
}

void RoutineScheduler::Finish(Entry& entry) {
  if (entry.finished)
    return;
  Pass pass(*this);
  entry.finished = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& child = *entries_[i];
    if (child.parent != entry.id || child.finished)
      continue;
    if (child.running) {
      child.cancelled = true;
    } else {
      Finish(child);
    }
  }
  if (entry.handle)
    std::exchange(entry.handle, {}).destroy();  // may cancel requests; never re-enters it
}

void RoutineScheduler::Abandon(Entry& entry) {
  Pass pass(*this);
  const uint64_t parent = entry.parent;
  Finish(entry);
  if (Entry* p = Find(parent)) {
    if (p->running) {
      p->cancelled = true;  // ends as soon as it reaches its wait
    } else {
      Abandon(*p);
    }
  }
}

void RoutineScheduler::LogFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log_.Error(std::string("Routine failed: ") + e.what());
  } catch (...) {
    log_.Error("Routine failed with an unknown error");
  }
}

RoutineScheduler::Entry* RoutineScheduler::Find(uint64_t id) {
  if (id == 0)
    return nullptr;
  for (auto& e : entries_)
    if (e->id == id && !e->finished)
      return e.get();
  return nullptr;
}

void RoutineScheduler::Stop(uint64_t id) {
  Pass pass(*this);
  Entry* e = Find(id);
  if (!e)
    return;
  if (e->running) {
    e->cancelled = true;  // destroyed once it reaches its next wait
  } else {
    Abandon(*e);
  }
}

void RoutineScheduler::StopAll(const Component& owner) {
  Pass pass(*this);
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    if (e.owner != &owner || e.finished)
      continue;
    if (e.running) {
      e.cancelled = true;
    } else {
      Abandon(e);
    }
  }
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e->id == id && !e->finished; });
}

size_t RoutineScheduler::Count() const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->finished; }));
}

void RoutineScheduler::Tick() {
  Pass pass(*this);
  const long long frame = clock_.FrameCount();
  // Entries started during this pass have already run up to their first wait.
  for (size_t i = 0, n = entries_.size(); i < n; ++i) {
    Entry& e = *entries_[i];
    if (e.finished || e.running)
      continue;
    auto& promise = e.handle.promise();
    if (!promise.wait || promise.waitFrame >= frame)
      continue;
    // The condition may stop this very routine: it counts as running until the check is over.
    bool ready = false;
    e.running = true;
    try {
      ready = promise.wait();
    } catch (...) {
      LogFailure(std::current_exception());
      e.cancelled = true;
    }
    e.running = false;
    if (e.cancelled) {
      Abandon(e);
    } else if (ready) {
      Resume(e);
    }
  }
}

void RoutineScheduler::Compact() {
  std::erase_if(entries_, [](const auto& e) { return e->finished; });
}

}  // namespace platform
