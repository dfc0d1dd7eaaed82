/*
 * Fills a player row from a copied player and destroys the row's object on leaving.
 */
#include "lobby/PlayerListItem.h"

#include "platform/engine/Device.h"

namespace lobby {

void PlayerListItem::SetUp(const platform::net::NetworkPlayer& p) {
  player = p;
  if (text)
    text->text = player.nickName + "Randdklfjklg";
}

void PlayerListItem::OnPlayerLeftRoom(const platform::net::NetworkPlayer& other) {
  // Compared by actor number, so players sharing a nickname keep separate rows.
  if (other.actorNumber == player.actorNumber)
    GetDevice().Destroy(gameObject());
}

void PlayerListItem::OnLeftRoom() {
  GetDevice().Destroy(gameObject());
}

}  // namespace lobby
