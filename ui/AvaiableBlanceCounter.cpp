/*
 * Pulls the balance text from its source every frame; when the source returns nothing, the label
 * keeps its last text.
 */
#include "ui/AvaiableBlanceCounter.h"

namespace ui {

void AvaiableBlanceCounter::Update() {
  platform::Text* label = avaiavbleTxt.Get();
  if (!label || !balanceSource)
    return;
  if (std::optional<std::string> balance = balanceSource())
    label->text = *balance + ".00";
}

}  // namespace ui
