#include "lobby/MainMenuManager.h"

#include "platform/engine/Device.h"

#if __has_include("backend/NoticeManager.h")
#include "backend/NoticeManager.h"
#define THREECARD_LOBBY_HAS_NOTICES 1
#endif

namespace lobby {

void MainMenuManager::Start() {
#ifdef THREECARD_LOBBY_HAS_NOTICES
  if (auto* notices = backend::NoticeManager::instance.Get(GetDevice()))
    notices->ShowNotice();
#endif
}

}  // namespace lobby
