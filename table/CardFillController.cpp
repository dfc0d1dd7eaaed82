/*
 * Runs a seat's countdown as a coroutine that sets the ring from real time, frame by frame.
 * StartCount clears any earlier run before it starts a new one, and running_ holds the routine's
 * id, or zero when none runs. ResetTimer and FillTotal stop the routine from outside, so the pack
 * at its end is not reached.
 */
#include "table/CardFillController.h"

#include <algorithm>
#include <string>

#include "platform/engine/Device.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/WiningPanel.h"
#include "ui/AudioController.h"

namespace table {

void CardFillController::StartCount() {
  ResetTimer();
  running_ = StartCoroutine(FillRoutine());
  if (!running_)
    return;
}

void CardFillController::ResetTimer() {
  if (running_)
    StopCoroutine(running_);
  running_ = 0;
  FillZero();
  Log().Info("Reset the fill amount to zero " +
             (playerController ? std::to_string(playerController->SeatId()) : std::string()));
}

void CardFillController::FillZero() {
  if (fillImage)
    fillImage->fillAmount = 0.0f;
}

void CardFillController::FillTotal() {
  if (fillImage && fillImage->fillAmount == 1.0f && !running_)
    return;
  if (running_)
    StopCoroutine(running_);
  running_ = 0;
  if (fillImage)
    fillImage->fillAmount = 1.0f;
}

platform::Routine CardFillController::FillRoutine() {
  auto& clock = GetDevice().GetClock();
  double elapsed = 0;
  double start = clock.RealTime();
  double last = start;
  // A seat not on turn leaves here, with the ring still at zero and nothing packed.
  if (!playerController || !playerController->isTurn) {
    running_ = 0;
    co_return;
  }
  while (elapsed < fillDuration && playerController &&
         playerController->bettingState != BettingState::Show) {
    auto* manager = CardTurnManager::turnManager.Get(GetDevice());
    if (!manager || manager->isWinnerCheck || manager->isAllShowDown ||
        manager->players.size() <= 1)
      break;
    const double now = clock.RealTime();
    // A seat whose show or side show is being settled does not run out meanwhile.
    if (playerController->showPending)
      start += now - last;
    last = now;
    const bool panelShown = manager->winPanel && manager->winPanel->gameObject().activeSelf();
    if (!panelShown) {
      elapsed = now - start;
      const float fill = std::clamp(static_cast<float>(elapsed / fillDuration), 0.0f, 1.0f);
      if (fillImage)
        fillImage->fillAmount = fill;
      if (fill >= 0.5f)
        if (auto* audio = ui::AudioController::instance.Get(GetDevice()))
          audio->PlayWarningSound();
    }
    co_await platform::NextFrame{};
  }
  // Cleared before the pack below, so a reset made from there does not try to stop the routine it
  // runs in.
  running_ = 0;
  if (fillImage)
    fillImage->fillAmount = 1.0f;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  // Other devices only show the full ring; the owner's sends the pack, and not for a seat left
  // alone.
  if (playerController && playerController->isMine && manager && manager->players.size() > 1) {
    playerController->CallEndTurnAndPacked();
    Log().Info("CallEndTurnAndPacked() " + std::to_string(playerController->SeatId()));
  }
}

}  // namespace table
