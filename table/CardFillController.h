#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Image.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace table {

class PlayerController;

// A seat's turn timer: a ring that fills over the turn, warns from half time and, on the owner's
// device, packs the player when it is full.
class CardFillController : public platform::Component {
 public:
  platform::Ref<PlayerController> playerController;
  platform::Ref<platform::Image> fillImage;
  float fillDuration = 10.0f;

  void StartCount();
  void ResetTimer();
  void FillZero();
  void FillTotal();
  bool Running() const { return running_ != 0; }
  float Fill() const { return fillImage ? fillImage->fillAmount : 0.0f; }

 private:
  platform::Routine FillRoutine();
  platform::RoutineId running_ = 0;
};

}  // namespace table
