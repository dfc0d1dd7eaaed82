/*
 * Decides whether a stake button may be pressed, from the balance, the stake and pending
 * withdrawals. CheckBalance writes the result to the button's interactable flag, which Update and
 * IsClickable read back. Checks share one timer name, so at most one is waiting.
 */
#include "lobby/StakeButtonBase.h"

#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "lobby/LoadLevel.h"
#include "platform/engine/Device.h"
#include "ui/AudioController.h"
#include "wallet/WithdrawalRequest.h"

namespace lobby {

namespace {
constexpr const char* kCheck = "CheckBalance";
}

void StakeButtonBase::CheckBalance() {
  // This check replaces a scheduled one; a new one is set below only while a withdrawal is
  // pending.
  CancelInvoke(kCheck);
  std::string text;
  if (auto* login = backend::LoginManager::Instance.Get(GetDevice()))
    text = login->balance;
  // Whole chips only, as every reader of the Session balance takes it.
  const auto balance = backend::MoneyText::ReadBalance(text);
  if (!balance)
    Log().Warning("The balance \"" + text + "\" is not a number; stake " +
                  std::to_string(chipStake) + " stays closed.");
  TotalBalance = balance.value_or(0);
  TargetBalance = static_cast<int32_t>(static_cast<int64_t>(chipStake) * 2);
  // Doubled in 64 bits so a large stake cannot overflow. For a stake of 500, a balance of 1000 is
  // enough and 999 is not.
  const bool enough = static_cast<int64_t>(TotalBalance) >= static_cast<int64_t>(chipStake) * 2;
  const bool withdrawing = wallet::WithdrawalRequest::AnyPending(GetDevice());
  const bool clickable = balance && LoadLevel::Instance.Get(GetDevice()) && enough && !withdrawing;
  if (button)
    button->interactable = clickable;
  if (withdrawing)
    ScheduleCheck(kPendingRecheckSeconds);
}

void StakeButtonBase::Update() {
  // CheckBalance clears interactable while a withdrawal is pending, so this does not run again
  // every frame; the timer takes over.
  if (button && button->interactable && wallet::WithdrawalRequest::AnyPending(GetDevice()))
    CheckBalance();
}

bool StakeButtonBase::IsClickable() const {
  // A withdrawal sent after the last check closes the button at once, not at the next check.
  return button && button->interactable && !wallet::WithdrawalRequest::AnyPending(GetDevice());
}

void StakeButtonBase::PlayPressCue() {
  if (auto* audio = ui::AudioController::instance.Get(GetDevice()))
    audio->ButtonPressSound();
}

void StakeButtonBase::ScheduleCheck(double delay) {
  CancelInvoke(kCheck);
  Invoke(kCheck, delay, [this] { CheckBalance(); });
}

}  // namespace lobby
