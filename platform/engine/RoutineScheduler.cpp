#include "platform/engine/RoutineScheduler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/engine/Clock.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceLog.h"

namespace platform {

RoutineScheduler::~RoutineScheduler() {
  for (auto& e : entries_)
    if (e->handle)
      e->handle.destroy();
}

uint64_t RoutineScheduler::Start(Component& owner, Routine routine) {
  auto handle = routine.Release();
  if (!handle)
    return 0;
  handle.promise().scheduler = this;
  handle.promise().owner = &owner;
  auto entry = std::make_unique<Entry>(Entry{++nextId_, &owner, handle, nullptr});
  Entry& ref = *entry;
  const uint64_t id = ref.id;
  entries_.push_back(std::move(entry));
  Resume(ref);  // may finish and free the entry
  return id;
}

void RoutineScheduler::StartNested(Component& owner, Routine nested, std::shared_ptr<bool> done) {
  auto handle = nested.Release();
  if (!handle) {
    *done = true;
    return;
  }
  handle.promise().scheduler = this;
  handle.promise().owner = &owner;
  auto entry = std::make_unique<Entry>(Entry{++nextId_, &owner, handle, std::move(done)});
  Entry& ref = *entry;
  entries_.push_back(std::move(entry));
  Resume(ref);
}

void RoutineScheduler::Resume(Entry& entry) {
  entry.running = true;
  entry.handle.promise().wait = nullptr;
  entry.handle.resume();
  entry.running = false;
  auto& promise = entry.handle.promise();
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      log_.Error(std::string("Routine failed: ") + e.what());
    } catch (...) {
      log_.Error("Routine failed with an unknown error");
    }
    entry.cancelled = true;
  }
  if (entry.cancelled || entry.handle.done())
    Finish(entry);
}

void RoutineScheduler::Finish(Entry& entry) {
  if (entry.finished)
    return;
  entry.finished = true;
  if (entry.done)
    *entry.done = true;
  if (entry.handle) {
    auto h = std::exchange(entry.handle, {});
    h.destroy();  // may run destructors that cancel requests; never re-enters this entry
  }
  if (!ticking_)
    Compact();
}

void RoutineScheduler::Stop(uint64_t id) {
  for (auto& e : entries_) {
    if (e->id != id || e->finished)
      continue;
    if (e->running) {
      e->cancelled = true;  // destroyed once it reaches its next wait
    } else {
      Finish(*e);
    }
    return;
  }
}

void RoutineScheduler::StopAll(const Component& owner) {
  std::vector<uint64_t> ids;
  for (auto& e : entries_)
    if (e->owner == &owner && !e->finished)
      ids.push_back(e->id);
  for (auto id : ids)
    Stop(id);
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
  ++ticking_;
  const long long frame = clock_.FrameCount();
  // Entries started during this pass have already run up to their first wait.
  for (size_t i = 0, n = entries_.size(); i < n; ++i) {
    Entry& e = *entries_[i];
    if (e.finished || e.running)
      continue;
    auto& promise = e.handle.promise();
    if (!promise.wait || promise.waitFrame >= frame)
      continue;
    if (!promise.wait())
      continue;
    Resume(e);
  }
  --ticking_;
  Compact();
}

void RoutineScheduler::Compact() {
  std::erase_if(entries_, [](const auto& e) { return e->finished; });
}

}  // namespace platform
