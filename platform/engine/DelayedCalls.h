#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"

namespace platform {

class Component;

// Named delayed calls of one device, keyed by the component that asked for them. A call whose
// component is gone is dropped, never run.
class DelayedCalls {
 public:
  void Add(const Component& owner, std::string name, double due, double repeat, long long frame,
           std::function<void()> fn);
  void Cancel(const Component& owner, std::string_view name);
  void CancelAll(const Component& owner);
  bool IsPending(const Component& owner, std::string_view name) const;
  size_t Count() const { return calls_.size(); }

  // Runs every call that is due, earliest first; a call never runs in the frame it was made.
  void Tick(double now, long long frame);

 private:
  struct Call {
    uint64_t seq;
    const Component* owner;
    std::shared_ptr<const LifeState> ownerLife;
    std::string name;
    double due;
    double repeat;  // 0: once
    long long frame;
    std::function<void()> fn;
  };
  std::vector<Call> calls_;
  uint64_t nextSeq_ = 0;
};

}  // namespace platform
