#include "platform/engine/Component.h"

#include "platform/engine/Device.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Routine.h"

namespace platform {

Component::~Component() {
  // Normally the device has let go of this component before it is freed; should it be freed
  // some other way (with its object at the very end of the device's life), no routine, delayed
  // call or frame may keep pointing at it, and handles read empty while its routines go.
  MarkDead();
  if (registryIndex_ != kUnregistered && gameObject_)
    gameObject_->GetDevice().Forget(*this);
}

Device& Component::GetDevice() const {
  return gameObject_->GetDevice();
}
DeviceLog& Component::Log() const {
  return GetDevice().Log();
}

void Component::SetEnabled(bool value) {
  if (value == enabled_)
    return;
  enabled_ = value;
  GetDevice().Refresh(*this);
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && !destroying_ && gameObject_->activeInHierarchy();
}

RoutineId Component::StartCoroutine(Routine routine) {
  if (destroying_ || !gameObject_->activeInHierarchy()) {
    Log().Warning("Coroutine couldn't be started because the game object '" + gameObject_->name() +
                  "' is inactive!");
    return 0;
  }
  return GetDevice().Routines().Start(*this, std::move(routine));
}

void Component::StopCoroutine(RoutineId id) {
  GetDevice().Routines().Stop(id);
}
void Component::StopAllCoroutines() {
  GetDevice().Routines().StopAll(*this);
}

void Component::Invoke(std::string name, double delaySeconds, std::function<void()> fn) {
  InvokeRepeating(std::move(name), delaySeconds, 0.0, std::move(fn));
}

void Component::InvokeRepeating(std::string name, double delaySeconds, double repeatSeconds,
                                std::function<void()> fn) {
  if (destroying_)
    return;
  Device& d = GetDevice();
  d.Invokes().Add(*this, std::move(name), d.Time() + delaySeconds, repeatSeconds,
                  d.GetClock().FrameCount(), std::move(fn));
}

void Component::CancelInvoke(std::string_view name) {
  GetDevice().Invokes().Cancel(*this, name);
}
void Component::CancelInvoke() {
  GetDevice().Invokes().CancelAll(*this);
}
bool Component::IsInvoking(std::string_view name) const {
  return GetDevice().Invokes().IsPending(*this, name);
}

}  // namespace platform
