#pragma once

#include "cards/Card.h"
#include "platform/engine/Component.h"
#include "platform/engine/Image.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace cards {

// The visual of one card: three labels and the face picture, wired on the card template.
class CardDisplay : public platform::Component {
 public:
  platform::Ref<platform::Text> cardNameText;
  platform::Ref<platform::Text> cardValueText;
  platform::Ref<platform::Text> cardSuitText;
  platform::Ref<platform::Image> cardImage;

  // Shows the card; a label the template lacks is skipped.
  void SetCard(const CardPtr& card);
};

}  // namespace cards
