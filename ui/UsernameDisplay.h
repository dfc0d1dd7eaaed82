#pragma once

#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Image.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace platform::net {
class NetworkView;
}

namespace ui {

// A seat's name label and avatar: the owner's nickname from the room, and the avatar its device
// announces.
class UsernameDisplay : public platform::Component {
 public:
  platform::Ref<platform::net::NetworkView> playerPV;
  platform::Ref<platform::Text> text;
  platform::Ref<platform::Image> AvatarIcon;
  static constexpr int32_t kAvatarCount = 8;  // the avatar pictures, numbered from 0

  // Shows avatar picture `avatarNumber`; a number outside the set is ignored.
  void UpdatedUserAvatar(int32_t avatarNumber);
  int32_t AvatarNumber() const { return avatar_; }

 protected:
  void Start() override;

 private:
  int32_t avatar_ = -1;
};

}  // namespace ui
