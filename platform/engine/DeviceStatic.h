#pragma once

#include <unordered_map>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

namespace platform {

class Device;

// The device's single-reference slots, keyed by the DeviceStatic that names them.
class StaticSlots {
 public:
  Object* Get(const void* key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : it->second.Get();
  }
  void Set(const void* key, Object* object) { slots_[key] = Ref<Object>(object); }

 private:
  std::unordered_map<const void*, Ref<Object>> slots_;
};

StaticSlots& GetStaticSlots(Device& device);

// A per-device "static" reference such as a component's `Instance`: one slot per device, so
// several phones in one process never see each other's singletons. The slot reads empty once its
// object is destroyed. Declare as `static inline const DeviceStatic<T> Instance;`.
template <class T>
class DeviceStatic {
 public:
  T* Get(Device& device) const { return static_cast<T*>(GetStaticSlots(device).Get(this)); }
  // Latest wins.
  void Set(Device& device, T* value) const { GetStaticSlots(device).Set(this, value); }
  // First wins: sets only when empty; true when `value` now holds the slot.
  bool SetIfEmpty(Device& device, T* value) const {
    T* current = Get(device);
    if (current && current != value)
      return false;
    Set(device, value);
    return true;
  }
  void ClearIf(Device& device, const T* value) const {
    if (Get(device) == value)
      GetStaticSlots(device).Set(this, nullptr);
  }
};

}  // namespace platform
