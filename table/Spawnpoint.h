#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace table {

class PlayerController;

// One seat position of the table.
class Spawnpoint : public platform::Component {
 public:
  platform::Ref<PlayerController> myPlayer;
  // myPlayer becomes the seat of the first child (none if that child carries none); with no
  // child it stays as it was.
  void SetMyChild();
};

}  // namespace table
