/*
 * Keeps the open flag and the panel object's active state in step.
 */
#include "lobby/Menu.h"

#include "platform/engine/GameObject.h"

namespace lobby {

void Menu::Open() {
  open = true;
  gameObject().SetActive(true);
}

void Menu::Close() {
  open = false;
  gameObject().SetActive(false);
}

}  // namespace lobby
