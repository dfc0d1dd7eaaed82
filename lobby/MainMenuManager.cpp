/*
 * Has the device's notice manager show its notice at start; without a manager, nothing happens.
 */
#include "lobby/MainMenuManager.h"

#include "platform/engine/Device.h"

#include "backend/NoticeManager.h"

namespace lobby {

void MainMenuManager::Start() {
  if (auto* notices = backend::NoticeManager::instance.Get(GetDevice()))
    notices->ShowNotice();
}

}  // namespace lobby
