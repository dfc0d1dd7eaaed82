#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Object.h"

namespace platform {

// A list of listeners (button clicks, value changes, scene loaded). A listener tied to an owner
// is skipped and dropped once its owner is gone, so no callback runs on a destroyed component.
template <class... Args>
class Signal {
 public:
  using Id = uint64_t;

  Id Connect(std::function<void(Args...)> fn) { return Add(nullptr, std::move(fn)); }
  Id Connect(const Object& owner, std::function<void(Args...)> fn) {
    return Add(owner.LifeHandle(), std::move(fn));
  }
  void Disconnect(Id id) {
    for (auto& s : slots_)
      if (s.id == id)
        s.fn = nullptr;
  }
  void DisconnectAll() {
    for (auto& s : slots_)
      s.fn = nullptr;
  }
  size_t Count() const {
    size_t n = 0;
    for (const auto& s : slots_)
      if (Live(s))
        ++n;
    return n;
  }

  Signal() = default;
  // A copy takes the listeners, never the emits under way on the original.
  Signal(const Signal& other) : slots_(other.slots_), nextId_(other.nextId_) {}
  Signal& operator=(const Signal& other) {
    slots_ = other.slots_;
    nextId_ = other.nextId_;
    return *this;
  }
  ~Signal() {
    for (EmitFrame* f = emitting_; f; f = f->outer)
      f->gone = true;
  }

  // Listeners added while emitting wait for the next emit; removed ones are skipped. A listener
  // may destroy the signal itself (its owner went away): the emit then stops at once.
  void Emit(Args... args) {
    const size_t n = slots_.size();
    std::vector<Id> ids;
    ids.reserve(n);
    for (size_t i = 0; i < n; ++i)
      ids.push_back(slots_[i].id);
    EmitFrame frame(*this);
    for (Id id : ids) {
      auto fn = Find(id);
      if (fn)
        fn(args...);
      if (frame.gone)
        return;
    }
    Compact();
  }

 private:
  // One emit under way; the destructor marks every one of them so none touches freed slots.
  struct EmitFrame {
    explicit EmitFrame(Signal& s) : signal(s), outer(s.emitting_) { s.emitting_ = this; }
    ~EmitFrame() {
      if (!gone)
        signal.emitting_ = outer;
    }
    EmitFrame(const EmitFrame&) = delete;
    EmitFrame& operator=(const EmitFrame&) = delete;
    Signal& signal;
    EmitFrame* outer;
    bool gone = false;
  };

  struct Slot {
    Id id;
    std::shared_ptr<const LifeState> owner;  // null: no owner
    std::function<void(Args...)> fn;
  };
  static bool Live(const Slot& s) { return s.fn && (!s.owner || s.owner->alive); }
  Id Add(std::shared_ptr<const LifeState> owner, std::function<void(Args...)> fn) {
    slots_.push_back({++nextId_, std::move(owner), std::move(fn)});
    return nextId_;
  }
  std::function<void(Args...)> Find(Id id) const {
    for (const auto& s : slots_)
      if (s.id == id)
        return Live(s) ? s.fn : nullptr;
    return nullptr;
  }
  void Compact() {
    std::erase_if(slots_, [](const Slot& s) { return !Live(s); });
  }

  std::vector<Slot> slots_;
  Id nextId_ = 0;
  EmitFrame* emitting_ = nullptr;
};

}  // namespace platform
