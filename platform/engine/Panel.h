#pragma once

#include "platform/engine/Component.h"

namespace platform {

// Marks an object as a screen panel (a group of widgets shown and hidden together).
class Panel : public Component {};

}  // namespace platform
