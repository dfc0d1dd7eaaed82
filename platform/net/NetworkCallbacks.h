#pragma once

#include "platform/engine/Component.h"
#include "platform/net/NetworkListener.h"

namespace platform::net {

// A component that hears the room service's callbacks while it is enabled on an active object.
// It registers itself when enabled and is dropped when disabled or destroyed. A subclass that
// overrides OnEnable or OnDisable calls the base version.
class NetworkCallbacks : public Component, public NetworkListener {
 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace platform::net
