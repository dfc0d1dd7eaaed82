/*
 * Keeps pending calls in one list; Tick notes the sequence numbers of those due, then looks each
 * up again before running it, so callbacks may add or cancel calls meanwhile.
 */
#include "platform/engine/DelayedCalls.h"

#include <algorithm>

#include "platform/engine/Component.h"

namespace platform {
namespace {
constexpr double kTimeEpsilon = 1e-9;
}

void DelayedCalls::Add(const Component& owner, std::string name, double due, double repeat,
                       long long frame, std::function<void()> fn) {
  calls_.push_back(
      {++nextSeq_, &owner, owner.LifeHandle(), std::move(name), due, repeat, frame, std::move(fn)});
}

void DelayedCalls::Cancel(const Component& owner, std::string_view name) {
  std::erase_if(calls_, [&](const Call& c) { return c.owner == &owner && c.name == name; });
}

void DelayedCalls::CancelAll(const Component& owner) {
  std::erase_if(calls_, [&](const Call& c) { return c.owner == &owner; });
}

bool DelayedCalls::IsPending(const Component& owner, std::string_view name) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) {
    return c.owner == &owner && c.name == name && c.ownerLife->alive;
  });
}

void DelayedCalls::Tick(double now, long long frame) {
  std::erase_if(calls_, [](const Call& c) { return !c.ownerLife->alive; });
  std::vector<std::pair<double, uint64_t>> due;
  for (const auto& c : calls_)
    if (c.frame < frame && c.due <= now + kTimeEpsilon)
      due.emplace_back(c.due, c.seq);
  // Calls due at the same time run in the order they were added.
  std::sort(due.begin(), due.end());
  for (const auto& entry : due) {
    const uint64_t seq = entry.second;
    auto it =
        std::find_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.seq == seq; });
    if (it == calls_.end() || !it->ownerLife->alive)
      continue;  // cancelled by an earlier call
    // Copied because fn may add or cancel calls, which can move or free the stored entry.
    std::function<void()> fn = it->fn;
    if (it->repeat > 0) {
      // Counts from the due time, not from now, so lateness does not add up: due 1.0, repeat 0.5,
      // run at 1.2 gives 1.5.
      it->due += it->repeat;
    } else {
      calls_.erase(it);
    }
    fn();
  }
}

}  // namespace platform
