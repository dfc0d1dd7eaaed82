/*
 * Runs the wait as a coroutine started at each enable; the second object is looked up only after
 * the delay.
 */
#include "ui/TimedDeactivator.h"

namespace ui {

void TimedDeactivator::OnEnable() {
  StartCoroutine(HideLater());
}

platform::Routine TimedDeactivator::HideLater() {
  co_await platform::WaitForSeconds{kDelaySeconds};
  gameObject().SetActive(false);
  if (platform::GameObject* other = deactivateThisAlso.Get())
    other->SetActive(false);
}

}  // namespace ui
