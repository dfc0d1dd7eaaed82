#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Image.h"
#include "platform/engine/Ref.h"

namespace backend {

// Marks where an avatar picture is shown; it has no behaviour of its own.
class AvatarController : public platform::Component {
 public:
  platform::Ref<platform::Image> AvatarUserIcon;
};

}  // namespace backend
