/*
 * Runs two result panels that switch themselves off after activeTime seconds. Enabling the
 * announce panel hides the show button, grows the panel from nothing and schedules its end, while
 * UpdatePlayerInfo fills its blocks separately. The message panel has no enable hook, so its timer
 * starts only when DisplaySideShowResult is called.
 */
#include "table/SideShowAnouncePanel.h"

#include "cards/CardDisplay.h"
#include "cards/GameManager.h"
#include "platform/engine/Device.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/ShowBtn.h"

namespace table {

void SideShowAnouncePanel::OnEnable() {
  gameObject().SetLocalScale({0, 0, 0});
  DisplaySideShowResult();
}

void SideShowAnouncePanel::DisplaySideShowResult() {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()); manager && manager->m_showBtn)
    manager->m_showBtn->gameObject().SetActive(false);
  GetDevice().Tweens().Scale(gameObject(), {1, 1, 1}, 0.3);
  Invoke("deActive", activeTime, [this] { deActive(); });
}

void SideShowAnouncePanel::deActive() {
  // Tween and timer both end before the panel hides, so closing it early leaves neither to disturb
  // the next showing.
  GetDevice().Tweens().KillAll(gameObject());
  CancelInvoke("deActive");
  gameObject().SetActive(false);
}

void SideShowAnouncePanel::UpdatePlayerInfo(PlayerController* player, int slot,
                                            const std::string& winnderTxt) {
  // The negative check must precede the cast below, which would turn -1 into a huge index.
  if (!player || slot < 0 || slot >= static_cast<int>(PlayerInfo.size()))
    return;
  SideShowPlayerInfo& block = PlayerInfo[static_cast<size_t>(slot)];
  if (block.playerName)
    block.playerName->text = player->NickName();
  if (block.winnderText)
    block.winnderText->text = winnderTxt;
  auto* game = cards::GameManager::Instance.Get(GetDevice());
  // With two cards held and three visuals, the third keeps its earlier picture.
  for (size_t k = 0; k < block.cardImg.size(); ++k) {
    if (!block.cardImg[k] || k >= player->MycardDataList.size() || !game)
      continue;
    // A record that matches no card of the pack leaves the visual as it was.
    if (auto card = game->FindDrawCard(player->MycardDataList[k]))
      block.cardImg[k]->SetCard(card);
  }
}

void SideShowWiningPanel::DisplaySideShowResult(const std::string& _msg) {
  if (msg)
    msg->text = _msg;
  Invoke("deActive", activeTime, [this] { deActive(); });
}

void SideShowWiningPanel::deActive() {
  CancelInvoke("deActive");
  gameObject().SetActive(false);
}

}  // namespace table
