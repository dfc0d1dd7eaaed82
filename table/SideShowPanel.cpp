/*
 * Shows the asked player a side-show request and passes one answer for it to the handler.
 * ActivatePanel stores the requester and accepts at once, which closes the panel again.
 */
#include "table/SideShowPanel.h"

#include <string>

#include "platform/engine/GameObject.h"
#include "table/SideShowHandler.h"

namespace table {

void SideShowPanel::Start() {
  if (acceptButton)
    acceptButton->onClick.Connect(*this, [this] { RespondToSideshow(true, challengerId); });
  if (rejectButton)
    rejectButton->onClick.Connect(*this, [this] { RespondToSideshow(false, challengerId); });
  gameObject().SetActive(false);
}

void SideShowPanel::ActivatePanel(int32_t _challengerId, bool shouldShow) {
  if (!shouldShow) {
    gameObject().SetActive(false);
    return;
  }
  challengerId = _challengerId;
  // Has to be cleared before the accept below, which would otherwise return early and leave the
  // panel open.
  answered_ = false;
  gameObject().SetActive(true);
  if (userNameText)
    userNameText->text = "Challenge from Player: " + std::to_string(_challengerId);
  RespondToSideshow(true, _challengerId);
}

void SideShowPanel::RespondToSideshow(bool accepted, int32_t id) {
  // One answer per request: a press on a panel whose request was answered sends nothing.
  if (answered_)
    return;
  // Set before the handler is called, so a repeated call cannot send a second answer.
  answered_ = true;
  if (countdownRoutine)
    StopCoroutine(countdownRoutine);
  countdownRoutine = 0;
  if (countdownText)
    countdownText->text.clear();
  if (_sideShowHandler)
    _sideShowHandler->RespondToSideshow(accepted, id);
  gameObject().SetActive(false);
}

}  // namespace table
