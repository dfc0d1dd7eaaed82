#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/Device.h"
#include "platform/engine/StepUntil.h"

namespace platform {

// Several devices on one virtual clock, stepped together: a whole table in one process. Each
// step advances the shared clock once, runs the pumps (a transport delivering messages), then
// one frame of every device in the order they were added.
class DeviceGroup {
 public:
  explicit DeviceGroup(double frameStep = 1.0 / 30.0)
      : clock_(std::make_shared<VirtualClock>(frameStep)) {}

  const std::shared_ptr<VirtualClock>& SharedClock() const { return clock_; }
  Device& Add(std::string name, uint64_t seed) {
    return Add(std::move(name), std::make_unique<SeededRandom>(seed));
  }
  // A device with its own source of randomness (the cryptographic one, for phones that deal at
  // tables where real players may sit).
  Device& Add(std::string name, std::unique_ptr<Random> random) {
    devices_.push_back(std::make_unique<Device>(std::move(name), clock_, std::move(random)));
    return *devices_.back();
  }
  // Removes (and destroys) a device, as when a phone is switched off. Asked for during a step
  // (by a pump or by code running on a device), it happens once the step is over, so no device
  // is destroyed while its frame runs; the device runs no further frame.
  void Remove(Device& device) {
    if (stepping_) {
      removed_.push_back(&device);
      return;
    }
    std::erase_if(devices_, [&](const auto& d) { return d.get() == &device; });
  }
  void AddPump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }
  const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }
  double Time() const { return clock_->Time(); }

  void Step() {
    clock_->Advance();
    stepping_ = true;
    for (size_t i = 0; i < pumps_.size(); ++i) {
      auto pump = pumps_[i];  // a pump may add pumps
      pump();
    }
    for (size_t i = 0; i < devices_.size(); ++i)
      if (!IsRemoved(*devices_[i]))
        devices_[i]->RunFrame();
    stepping_ = false;
    std::vector<Device*> removed = std::move(removed_);
    removed_.clear();
    for (Device* d : removed)
      Remove(*d);
  }
  void RunFor(double seconds) {
    const double target = Time() + seconds;
    while (Time() + 1e-9 < target)
      Step();
  }
  // Steps until `done` holds or `maxSeconds` of virtual time pass; true when it held.
  bool RunUntil(const std::function<bool()>& done, double maxSeconds) {
    return StepUntil(*this, done, maxSeconds);
  }

 private:
  bool IsRemoved(const Device& d) const {
    return std::find(removed_.begin(), removed_.end(), &d) != removed_.end();
  }

  std::shared_ptr<VirtualClock> clock_;
  std::vector<std::function<void()>> pumps_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<Device*> removed_;
  bool stepping_ = false;
};

}  // namespace platform
