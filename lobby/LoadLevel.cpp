#include "lobby/LoadLevel.h"

#include "backend/GameExitManager.h"
#include "lobby/LeaveHold.h"
#include "lobby/SceneFlow.h"
#include "lobby/TableSetScript.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "wallet/DeveloperTools.h"

namespace lobby {

using platform::net::NetworkService;

void LoadLevel::Awake() {
  if (!Instance.SetIfEmpty(GetDevice(), this)) {
    duplicate_ = true;
    GetDevice().Destroy(gameObject());
    return;
  }
  platform::GameObject* root = &gameObject();
  while (root->Parent())
    root = root->Parent();
  GetDevice().DontDestroyOnLoad(*root);
  GetDevice().App().SetSleepTimeout(platform::Application::kNeverSleep);
  GetDevice().Scenes().SceneLoaded().Connect(
      *this, [this](int index, const std::string&) { OnSceneLoaded(index); });
}

void LoadLevel::Update() {
  if (duplicate_)
    return;
  const platform::Input& input = GetDevice().GetInput();
  if (input.GetKeyDown(platform::KeyCode::Escape))
    LoadPreviews();
  if (input.GetKeyDown(platform::KeyCode::I) &&
      wallet::DeveloperTools::BalanceToolsOn(GetDevice()) &&
      wallet::DeveloperTools::HasBalanceUpdater(GetDevice()))
    wallet::DeveloperTools::SendBalance(GetDevice(), 30000);
}

int LoadLevel::GetCurrentSceneIndex() const {
  return GetDevice().Scenes().ActiveIndex();
}

void LoadLevel::LoadPreviews() {
  switch (GetCurrentSceneIndex()) {
    case scene::kSignIn:
      GetDevice().App().Quit();
      break;
    case scene::kMainMenu:
      if (platform::GameObject* ask = GetDevice().Find(scene::kQuitConfirm)) {
        // A slip of the back key must not end the session: the menu asks, and the back key
        // pressed while it asks is "stay".
        ask->SetActive(!ask->activeSelf());
        break;
      }
      SignOutAndQuit();
      break;
    case scene::kMatchmaking:
    case scene::kGame:
      ExitRoomAndReturnToLobby();
      break;
    default:
      break;
  }
}

void LoadLevel::SignOutAndQuit() {
  if (auto* exit = backend::GameExitManager::instance.Get(GetDevice())) {
    // One sign-out at a time; once one has failed, the next press tries again.
    if (exit->SigningOut())
      return;
    exit->CallForExitCode();
  } else {
    Log().Warning("No sign-out component on this screen.");
  }
}

void LoadLevel::ExitRoomAndReturnToLobby() {
  if (IsLeaving()) {
    Log().Info("Already leaving the room.");
    return;
  }
  NetworkService* net = NetworkService::Of(GetDevice());
  if (net && net->InRoom()) {
    Log().Warning("Leaving the current room...");
    BeginLeave(scene::kMainMenu);
    leaveRoutine_ = StartCoroutine(LeaveAndReturn());
    return;
  }
  // A join or create may still be on its way: dropping the connection now keeps the service
  // from seating this device at a table it has already walked away from.
  if (net && net->IsConnected()) {
    net->automaticallySyncScene = false;
    net->Disconnect();
  }
  GetDevice().Scenes().LoadScene(scene::kMainMenu);
  Log().Warning("Not in a room to leave.");
}

bool LoadLevel::SwitchTable(int32_t stake, std::string sceneName,
                            platform::Ref<platform::GameObject> deactivPanel) {
  if (IsLeaving()) {
    Log().Info("Already leaving the room.");
    return false;
  }
  NetworkService* net = NetworkService::Of(GetDevice());
  if (!net || !net->InRoom())
    return false;
  Log().Warning("Leaving the current room...");
  BeginLeave(scene::kMatchmaking);
  leaveRoutine_ = StartCoroutine(LeaveAndSwitch(stake, std::move(sceneName), deactivPanel));
  return true;
}

void LoadLevel::BeginLeave(int target) {
  leaveTarget_ = target;
  NetworkService* net = NetworkService::Of(GetDevice());
  // The room's scene load must not carry this device back to the table on its way out.
  net->automaticallySyncScene = false;
  // A pot this player has won and not yet been paid would be lost with the seat: the leave
  // waits for it (bounded) before it gives the seat up.
  heldForPayout_ = LeaveHold::Holds(GetDevice());
  if (heldForPayout_)
    Log().Info("Leaving once the pot has been paid.");
  else
    net->LeaveRoom();
}

platform::Routine LoadLevel::AwaitPayoutThenLeave() {
  if (!heldForPayout_)
    co_return;
  const double until = GetDevice().GetClock().RealTime() + LeaveHold::kMaxWaitSeconds;
  while (LeaveHold::Holds(GetDevice()) && GetDevice().GetClock().RealTime() < until)
    co_await platform::NextFrame{};
  heldForPayout_ = false;
  if (auto* net = NetworkService::Of(GetDevice()); net && net->InRoom())
    net->LeaveRoom();
}

platform::Routine LoadLevel::LeaveAndReturn() {
  co_await AwaitPayoutThenLeave();
  // The menu comes as soon as the service has let the seat go, not after an empty table has
  // stood on screen for seconds; a service that does not answer gets the old second.
  const double until = GetDevice().GetClock().RealTime() + 1;
  while (NetworkService::Of(GetDevice()) && NetworkService::Of(GetDevice())->InRoom() &&
         GetDevice().GetClock().RealTime() < until)
    co_await platform::NextFrame{};
  if (auto* net = NetworkService::Of(GetDevice()))
    net->Disconnect();
  if (!GetDevice().Scenes().LoadScene(scene::kMainMenu))
    leaveTarget_ = -1;  // nothing will end it otherwise, and the back key would stay dead
}

platform::Routine LoadLevel::LeaveAndSwitch(int32_t stake, std::string sceneName,
                                            platform::Ref<platform::GameObject> deactivPanel) {
  co_await AwaitPayoutThenLeave();
  co_await platform::WaitForSeconds{1};
  if (auto* net = NetworkService::Of(GetDevice()))
    net->Disconnect();
  co_await platform::WaitForSeconds{1};
  if (platform::GameObject* roomManager = GetDevice().Find(scene::kRoomManagerObject))
    GetDevice().Destroy(*roomManager);
  co_await platform::WaitForSeconds{1};
  startingMoney = stake;
  bool loading = false;
  if (TableSetScript* tables = TableSetScript::Instance.Get(GetDevice()))
    loading = tables->LoadScene(sceneName);
  else
    loading = GetDevice().Scenes().LoadScene(sceneName);
  if (deactivPanel)
    deactivPanel->SetActive(false);
  Log().Info("Switching Scenes ");
  if (!loading)
    leaveTarget_ = -1;
}

void LoadLevel::EndLeave() {
  if (leaveRoutine_)
    StopCoroutine(leaveRoutine_);
  leaveRoutine_ = 0;
  leaveTarget_ = -1;
  heldForPayout_ = false;
}

void LoadLevel::OnSceneLoaded(int index) {
  if (IsLeaving() &&
      (index == leaveTarget_ || index == scene::kMainMenu || index == scene::kSignIn))
    EndLeave();
}

}  // namespace lobby
