#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "backend/LoginManager.h"
#include "cards/GameManager.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkPlayer.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {
class NetworkService;
}

namespace lobby {

// Puts the player at a table of the chosen stake: connects to the room service, joins the
// lobby, and once the room list has settled joins the first open room of that stake or creates
// one, then loads the table scene.
//
// One join or create is in flight at a time. A refused join rules that room out for this visit
// and matching runs again; a refused creation retries with a new name a few times; a room that
// is not a table of the chosen stake is left again; a lost connection shows the error panel.
// Together these keep the player from waiting on the loading panel for ever.
class Launcher : public platform::net::NetworkCallbacks {
 public:
  // The scene's launcher; the latest one created wins.
  static inline const platform::DeviceStatic<Launcher> Instance;

  // A refused room creation (usually a name someone else holds) is tried again with a new name
  // this many times in all before the error panel shows.
  static constexpr int kMaxCreateAttempts = 5;

  platform::Ref<platform::InputField> roomNameInputField;
  platform::Ref<platform::Text> errorText;
  platform::Ref<platform::Text> roomNameText;
  platform::Ref<platform::GameObject> roomListContent;
  std::string roomListItemPrefab = "RoomListItem";
  platform::Ref<platform::GameObject> playerListContent;
  std::string playerListItemPrefab = "PlayerListItem";
  platform::Ref<platform::GameObject> startGameButton;
  platform::Ref<platform::GameObject> startGameControl;
  platform::Ref<cards::GameManager> gameManager;  // the table limits

  int32_t roomNumber = 0;
  std::vector<platform::net::RoomInfo> roomInfoArray;
  std::vector<platform::net::NetworkPlayer> players;
  platform::Ref<backend::LoginManager> loginManager;
  bool isRoomUpdate = false;

  void WaitForJoinOrCreateRoom();
  void JoinOrCreateRoom();
  void CreateRoom();
  // The setting (1 = on) under which the stake buttons' tables are private ones, dealt by the
  // relay; matchmaking then joins only private tables, and otherwise only the others.
  static constexpr const char* kPrivateTablesSetting = "privateTables";
  bool WantsPrivateTables();
  void StarTheRoom();
  void StartGame();
  void LeaveRoom();
  void JoinRoom(const platform::net::RoomInfo& entry);
  void LoadScene(const std::string& sceneName);

  // True while a join or create request waits for the service's answer.
  bool AttemptInFlight() const { return attempt_ != Attempt::None; }
  // Rooms this visit has ruled out (refused the join, or turned out not to be a table of the
  // chosen stake).
  const std::set<std::string>& RuledOut() const { return ruledOut_; }

  void OnConnectedToMaster() override;
  void OnJoinedLobby() override;
  void OnRoomListUpdate(const std::vector<platform::net::RoomInfo>& rooms) override;
  void OnCreateRoomFailed(const std::string& message) override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(const std::string& message) override;
  void OnLeftRoom() override;
  void OnPlayerEnteredRoom(const platform::net::NetworkPlayer& player) override;
  void OnMasterClientSwitched(const platform::net::NetworkPlayer& newMaster) override;
  void OnDisconnected(const std::string& cause) override;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  enum class Attempt { None, Joining, Creating };

  platform::Routine LobbyRoutine();
  platform::Routine WaitAndMatch();
  platform::net::NetworkService* Net() const;
  int32_t Stake() const;
  bool HaveStake() const;
  int32_t MinPlayer() const;
  int32_t MaxPlayer() const;
  std::string UserName() const;
  bool Leaving() const;
  // Counts a room at or over its maximum, or over what a table seats, as full.
  bool IsFull(const platform::net::RoomInfo& entry) const;
  // True when the room list row or room has a "Money" that reads as the chosen stake.
  bool IsChosenStake(const platform::net::WireDict& properties) const;
  void OpenMenu(const char* name);
  void ShowError(const std::string& text);
  void BeginJoin(const std::string& name);
  void LeaveForAnotherRoom(const std::string& reason);
  void RequestGameLoad();
  void AddPlayerRow(const platform::net::NetworkPlayer& player);

  Attempt attempt_ = Attempt::None;
  std::string joiningRoom_;
  int createFailures_ = 0;
  bool gameLoadRequested_ = false;
  std::set<std::string> ruledOut_;
};

}  // namespace lobby
