/*
 * Copies the registered phone into this panel when it is enabled, leaving the field alone if that
 * phone is empty, and repeats the registration on request.
 */
#include "scenes/CodeStep.h"

#include "backend/RegAPI2.h"
#include "platform/engine/Device.h"

namespace scenes {

void CodeStep::OnEnable() {
  if (registeredPhone && phone && !registeredPhone->text().empty())
    phone->SetText(registeredPhone->text());
}

void CodeStep::SendAgain() {
  if (registration) {
    registration->RegisterUser();
  } else {
    Log().Warning("No registration form to send the code again with");
  }
}

}  // namespace scenes
