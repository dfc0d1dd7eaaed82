/*
 * Fills the name label once at start from the network player that owns the seat's view, and swaps
 * the avatar picture on request.
 */
#include "ui/UsernameDisplay.h"

#include <string>

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace ui {

void UsernameDisplay::Start() {
  if (!text || !playerPV)
    return;
  if (auto* net = platform::net::NetworkService::Of(GetDevice()))
    if (const auto* player = net->FindPlayer(playerPV->owner()))
      text->text = player->nickName;
}

void UsernameDisplay::UpdatedUserAvatar(int32_t avatarNumber) {
  // Accepts 0 to 7; for -1 or 8 the current picture and avatar_ both stay.
  if (avatarNumber < 0 || avatarNumber >= kAvatarCount) {
    Log().Warning("Avatar " + std::to_string(avatarNumber) + " is not one of the avatars");
    return;
  }
  // Stored before the icon check, so AvatarNumber() answers even without an icon.
  avatar_ = avatarNumber;
  if (AvatarIcon)
    AvatarIcon->picture = "Avatar" + std::to_string(avatarNumber);
}

}  // namespace ui
