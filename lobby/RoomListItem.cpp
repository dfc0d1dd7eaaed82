/*
 * Shows a room's name and hands the stored entry to the launcher on a press; without a launcher,
 * nothing happens.
 */
#include "lobby/RoomListItem.h"

#include "lobby/Launcher.h"
#include "platform/engine/Device.h"

namespace lobby {

void RoomListItem::SetUp(const platform::net::RoomInfo& entry) {
  info = entry;
  if (text)
    text->text = info.name;
}

void RoomListItem::OnClick() {
  if (Launcher* launcher = Launcher::Instance.Get(GetDevice()))
    launcher->JoinRoom(info);
}

}  // namespace lobby
