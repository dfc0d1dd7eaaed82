/*
 * Switches panels by walking the scene's list, skipping empty references and going by each panel's
 * open flag.
 */
#include "lobby/MenuManager.h"

#include "platform/engine/Device.h"

namespace lobby {

void MenuManager::Awake() {
  Instance.Set(GetDevice(), this);
}

void MenuManager::OpenMenu(std::string_view menuName) {
  for (auto& ref : menus) {
    Menu* menu = ref.Get();
    if (!menu)
      continue;
    if (menu->menuName == menuName)
      menu->Open();
    else if (menu->open)
      menu->Close();
  }
}

// Closing comes first, so a `menu` that is already open is closed and reopened.
void MenuManager::OpenMenu(Menu& menu) {
  for (auto& ref : menus)
    if (Menu* other = ref.Get(); other && other->open)
      other->Close();
  menu.Open();
}

void MenuManager::CloseMenu(Menu& menu) {
  menu.Close();
}

// The view points into the panel's own menuName, so it must not outlive that string.
std::string_view MenuManager::OpenMenuName() const {
  for (const auto& ref : menus)
    if (const Menu* menu = ref.Get(); menu && menu->open)
      return menu->menuName;
  return {};
}

}  // namespace lobby
