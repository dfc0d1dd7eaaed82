#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"
#include "platform/net/RoomMessages.h"

namespace lobby {

// A row of the lobby's room list; pressing it joins that room.
class RoomListItem : public platform::Component {
 public:
  platform::Ref<platform::Text> text;
  platform::net::RoomInfo info;

  void SetUp(const platform::net::RoomInfo& entry);
  void OnClick();
};

}  // namespace lobby
