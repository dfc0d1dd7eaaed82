#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace table {

// The table's show / side-show button: "Side Show" while more than two seats are in the deal,
// "Show" otherwise.
class ShowBtn : public platform::Component {
 public:
  platform::Ref<platform::Text> _showText;

 protected:
  void Update() override;
};

}  // namespace table
