/*
 * Sends a chip token by tween to the pot or to a player's seat and destroys it on arrival; the pot
 * label copies the round controller's total each frame.
 */
#include "table/chipPanel.h"

#include <string>

#include "platform/engine/Device.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"

namespace table {

void chipPanel::AddChips(int32_t amount) {
  if (chipTxt)
    chipTxt->text = std::to_string(amount);
  auto& tweens = GetDevice().Tweens();
  tweens.KillAll(gameObject());
  const auto id = tweens.Move(gameObject(), {0, 2, 0}, kToPotSeconds);
  // The callback fires when the flight ends, a second or more later, so it keeps a Ref and tests
  // it instead of trusting that the token still exists.
  platform::Ref<platform::GameObject> self(gameObject());
  tweens.OnComplete(id, [self] {
    if (self)
      self->GetDevice().Destroy(*self.Get());
  });
}

void chipPanel::ChipsAddToPlayer(int32_t amount, PlayerController& player) {
  if (chipTxt)
    chipTxt->text = std::to_string(amount);
  auto& tweens = GetDevice().Tweens();
  tweens.KillAll(gameObject());
  const auto id = tweens.Move(gameObject(), player.gameObject().Position(), kToPlayerSeconds);
  platform::Ref<platform::GameObject> self(gameObject());
  tweens.OnComplete(id, [self] {
    if (self)
      self->GetDevice().Destroy(*self.Get());
  });
}

void TotolChips::Update() {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()); manager && totalChipsTxt)
    totalChipsTxt->text = std::to_string(manager->totalChips);
}

}  // namespace table
