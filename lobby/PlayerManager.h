#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"

namespace platform::net {
class NetworkView;
}

namespace lobby {

// One networked object per player at the table; the owning device creates its seat from it.
class PlayerManager : public platform::Component {
 public:
  // Creates this device's seat object at a seat position chosen at random, once.
  void CreateController();
  platform::GameObject* Controller() const { return controller_.Get(); }

 protected:
  void Awake() override;
  void Start() override;

 private:
  platform::Ref<platform::net::NetworkView> view_;
  platform::Ref<platform::GameObject> controller_;
};

}  // namespace lobby
