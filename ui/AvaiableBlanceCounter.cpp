#include "ui/AvaiableBlanceCounter.h"

#include "backend/LoginManager.h"

namespace ui {

void AvaiableBlanceCounter::Update() {
  const backend::LoginManager* login = backend::LoginManager::Instance.Get(GetDevice());
  platform::Text* label = avaiavbleTxt.Get();
  if (!login || !label)
    return;
  label->text = login->balance + ".00";
}

}  // namespace ui
