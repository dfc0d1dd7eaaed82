#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Object.h"

namespace platform {

class Device;
class DeviceLog;
class GameObject;
class Routine;
using RoutineId = uint64_t;

// A behaviour attached to a game object. The device calls the entry points in this order:
// Awake and OnEnable when the component first exists on an active object (after the whole
// object or template is built), Start before its first Update, Update every frame while active
// and enabled, OnDisable / OnEnable as it is deactivated and reactivated, OnDestroy at the end of
// the frame in which it was destroyed. A component added to an object that is already being torn
// down (from a teardown handler) goes with it and never wakes.
class Component : public Object {
 public:
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Device& GetDevice() const;
  DeviceLog& Log() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool IsActiveAndEnabled() const;
  bool IsDestroying() const { return destroying_; }

  template <class T>
  T* GetComponent() const;

  // Routines: owned by this component; they end, without resuming, when it is destroyed or its
  // object is deactivated. The routine runs at once up to its first wait.
  RoutineId StartCoroutine(Routine routine);
  void StopCoroutine(RoutineId id);
  void StopAllCoroutines();

  // Delayed calls by name; skipped, never run, once this component is gone.
  void Invoke(std::string name, double delaySeconds, std::function<void()> fn);
  void InvokeRepeating(std::string name, double delaySeconds, double repeatSeconds,
                       std::function<void()> fn);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

 protected:
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class GameObject;
  friend class Device;
  friend class Application;

  static constexpr size_t kUnregistered = static_cast<size_t>(-1);

  GameObject* gameObject_ = nullptr;
  size_t registryIndex_ = kUnregistered;  // slot in the device's component list
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool live_ = false;  // OnEnable has run and OnDisable has not since
  bool destroying_ = false;
};

}  // namespace platform
