/*
 * Keeps one version counter and one busy flag per device, so a reader can tell whether its balance
 * answer is out of date.
 */
#include "backend/BalanceWrites.h"

#include <memory>

#include "platform/engine/Device.h"

namespace backend {

BalanceWrites& BalanceWrites::Of(platform::Device& device) {
  auto& services = device.GetServices();
  if (auto* state = services.Get<BalanceWrites>())
    return *state;
  services.Set<BalanceWrites>(std::make_shared<BalanceWrites>());
  return *services.Get<BalanceWrites>();
}

BalanceWrites::Mark BalanceWrites::Take(platform::Device& device) {
  return {Of(device).version_};
}

bool BalanceWrites::StillCurrent(platform::Device& device, Mark mark) {
  const BalanceWrites& state = Of(device);
  // Both tests are needed: a mark taken during a write already holds the raised version, so only
  // busy_ can reject it.
  return !state.busy_ && state.version_ == mark.version;
}

void BalanceWrites::Began(platform::Device& device) {
  auto& state = Of(device);
  ++state.version_;
  state.busy_ = true;
}

void BalanceWrites::Settled(platform::Device& device) {
  Of(device).busy_ = false;
}

}  // namespace backend
