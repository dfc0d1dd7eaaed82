#pragma once

#include <string_view>
#include <vector>

#include "lobby/Menu.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"

namespace lobby {

// Switches the matchmaking screen between its panels: one open at a time.
class MenuManager : public platform::Component {
 public:
  // The scene's menu switcher; the latest one created wins.
  static inline const platform::DeviceStatic<MenuManager> Instance;
  std::vector<platform::Ref<Menu>> menus;  // set in the scene

  // Opens the panel of that name and closes every other open one; a name no panel has closes
  // them all.
  void OpenMenu(std::string_view menuName);
  // Closes every open panel, then opens `menu`.
  void OpenMenu(Menu& menu);
  void CloseMenu(Menu& menu);
  // The name of the open panel, or empty text when none is open.
  std::string_view OpenMenuName() const;

 protected:
  void Awake() override;
};

}  // namespace lobby
