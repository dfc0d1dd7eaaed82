#include "lobby/LoadLevel.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"

namespace lobby {

void LoadLevel::Awake() {
  if (!Instance.SetIfEmpty(GetDevice(), this)) {
    GetDevice().Destroy(gameObject());
    return;
  }
  if (!gameObject().Parent())
    GetDevice().DontDestroyOnLoad(gameObject());
  GetDevice().App().SetSleepTimeout(-1);  // never sleep
}

void LoadLevel::OnDestroy() {
  Instance.ClearIf(GetDevice(), this);
}

void LoadLevel::Update() {
  if (GetDevice().GetInput().GetKeyDown(platform::KeyCode::Escape))
    LoadPreviews();
}

int LoadLevel::GetCurrentSceneIndex() const {
  return GetDevice().Scenes().ActiveIndex();
}

void LoadLevel::LoadPreviews() {
  switch (GetCurrentSceneIndex()) {
    case 0:
      GetDevice().App().Quit();
      break;
    case 2:
    case 3:
      ExitRoomAndReturnToLobby();
      break;
    default:
      break;
  }
}

void LoadLevel::ExitRoomAndReturnToLobby() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (net && net->InRoom()) {
    if (leaving_)
      return;  // one leave at a time; a second press changes nothing
    leaving_ = true;
    Log().Warning("Leaving the current room...");
    net->LeaveRoom();
    StartCoroutine(LeaveAndReturn());
    return;
  }
  GetDevice().Scenes().LoadScene(1);
  Log().Warning("Not in a room to leave.");
}

platform::Routine LoadLevel::LeaveAndReturn() {
  co_await platform::WaitForSecondsRealtime{1};
  if (auto* net = platform::net::NetworkService::Of(GetDevice()))
    net->Disconnect();
  co_await platform::WaitForSecondsRealtime{1};
  co_await platform::WaitForSecondsRealtime{1};
  leaving_ = false;
  GetDevice().Scenes().LoadScene(1);
}

}  // namespace lobby
