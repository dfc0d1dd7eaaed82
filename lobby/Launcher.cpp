/*
 * Takes one device from connecting to the table scene as a chain of service events. Start
 * connects, OnConnectedToMaster leads into the lobby, a room list update starts WaitAndMatch, and
 * that joins or creates a room. OnJoinedRoom then checks the room and requests the table scene.
 * attempt_ is set just before a join or create goes out and cleared by the callback that answers
 * it, so overlapping routines do not send two requests. ruledOut_ carries refused rooms from one
 * matching run to the next, and Leaving() keeps matching from starting while the device is on its
 * way out.
 */
#include "lobby/Launcher.h"

#include <type_traits>

#include "lobby/LoadLevel.h"
#include "lobby/LobbyMessages.h"
#include "lobby/MenuManager.h"
#include "lobby/NumberText.h"
#include "lobby/PlayerListItem.h"
#include "lobby/RoomListItem.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/PrivateDealer.h"
#include "platform/store/SettingsStore.h"

namespace lobby {

using platform::net::NetworkPlayer;
using platform::net::NetworkService;
using platform::net::RoomInfo;
using platform::net::WireDict;
using platform::net::WireScalar;

namespace {

constexpr const char* kNotConnected =
    "Not connected to the networking service. Please check your connection.";

// A property as text: strings as they are, integers in decimal. Other kinds have no text that
// could read as a stake.
std::string PropertyText(const WireScalar& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The test is made at compile time for each alternative, so an int32 of 500 becomes "500"
        // and a bool becomes "True" or "False", while a kind without text gives an empty string.
        if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, int32_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, bool>)
          return v ? "True" : "False";
        else
          return {};
      },
      value);
}

}  // namespace

// ---- lifecycle ----

void Launcher::Awake() {
  Instance.Set(GetDevice(), this);
  if (auto* net = Net())
    net->automaticallySyncScene = true;
  if (auto* view = GetComponent<platform::net::NetworkView>()) {
    // The handler holds a Ref and tests it before use, so a message that arrives once the launcher
    // no longer exists is ignored.
    platform::Ref<Launcher> self(*this);
    view->AddHandler(*this, LoadSceneDecl(),
                     [self](const platform::net::WireArgs& args, const platform::net::RpcInfo&) {
                       if (self)
                         self->LoadScene(std::get<std::string>(args[0]));
                     });
  }
}

void Launcher::Start() {
  loginManager = backend::LoginManager::Instance.Get(GetDevice());
  Log().Info("Connecting to Master");
  if (auto* net = Net())
    net->ConnectUsingSettings();
  else
    ShowError(kNotConnected);
}

void Launcher::Update() {
  auto* net = Net();
  if (!net || !net->InRoom())
    return;
  // Read afresh each frame while in a room, so the count follows joins and leaves without relying
  // on a callback. Both limits are inclusive.
  players = net->PlayerList();
  const auto count = static_cast<int32_t>(players.size());
  if (count >= MinPlayer() && count <= MaxPlayer() && net->IsMasterClient() && startGameControl)
    startGameControl->SetActive(true);
}

// ---- service events ----

void Launcher::OnConnectedToMaster() {
  Log().Info("Connected to Master");
  // A leave on its way to the main menu passes through here; it must not start matching again.
  if (Leaving())
    return;
  // Switched on again here because LeaveForAnotherRoom turns it off before it gives a room up.
  if (auto* net = Net())
    net->automaticallySyncScene = true;
  StartCoroutine(LobbyRoutine());
}

platform::Routine Launcher::LobbyRoutine() {
  // Net() is looked up again after each frame, because the service may have gone while the routine
  // was suspended; the routine then ends without joining.
  while (Net() && !Net()->IsConnected())
    co_await platform::NextFrame{};
  if (auto* net = Net())
    net->JoinLobby();
}

void Launcher::OnJoinedLobby() {
  OpenMenu("title");
  Log().Info("Joined Lobby");
  // A provisional nickname: WaitAndMatch replaces it with UserName() before it starts matching.
  if (auto* net = Net())
    net->SetNickName(roomNameInputField ? roomNameInputField->text() : std::string());
}

void Launcher::OnRoomListUpdate(const std::vector<RoomInfo>& rooms) {
  // Also releases a WaitAndMatch that is still waiting for a connection.
  isRoomUpdate = true;
  Log().Info("Room List " + std::to_string(rooms.size()));
  roomNumber = static_cast<int32_t>(rooms.size());
  roomInfoArray = rooms;
  if (!rooms.empty() && roomListContent) {
    for (size_t i = 0; i < roomListContent->ChildCount(); ++i)
      GetDevice().Destroy(*roomListContent->GetChild(i));
    // Only tables of the chosen stake are offered: a row of another stake would seat the
    // player at a table that charges something else than what was chosen.
    for (const auto& entry : rooms) {
      if (entry.removed || !IsChosenStake(entry.properties))
        continue;
      platform::GameObject* row =
          GetDevice().Instantiate(roomListItemPrefab, {}, roomListContent.Get());
      if (!row)
        continue;
      row->SetName(entry.name);  // so a finger finds a room's row by its name
      if (auto* item = row->GetComponent<RoomListItem>())
        item->SetUp(entry);
    }
  }
  // Started for an empty list too: roomNumber is then 0, which leads straight to creating a room.
  StartCoroutine(WaitAndMatch());
}

void Launcher::OnCreateRoomFailed(const std::string& message) {
  // Cleared first, because CreateRoom refuses to run while an attempt is in flight.
  attempt_ = Attempt::None;
  ++createFailures_;
  const std::string text = "Room Creation Failed: " + message;
  Log().Error(text);
  auto* net = Net();
  // The count already includes this failure: with a limit of 5, failures one to four try again and
  // the fifth shows the error panel.
  if (!Leaving() && net && net->InLobby() && createFailures_ < kMaxCreateAttempts) {
    Log().Warning("Trying again with another room name.");
    CreateRoom();
    return;
  }
  if (errorText)
    errorText->text = text;
  OpenMenu("error");
}

void Launcher::OnJoinRoomFailed(const std::string& message) {
  attempt_ = Attempt::None;
  Log().Warning("Joining room " + joiningRoom_ + " failed: " + message);
  // Must happen before matching runs again. The scan takes the first room that fits, so it would
  // otherwise pick the same room and be refused over and over.
  if (!joiningRoom_.empty())
    ruledOut_.insert(joiningRoom_);
  joiningRoom_.clear();
  if (Leaving())
    return;
  // The list may already be stale (the room filled or closed meanwhile): match again on it,
  // without the refused room, and create a room when nothing else is left.
  JoinOrCreateRoom();
}

void Launcher::OnJoinedRoom() {
  attempt_ = Attempt::None;
  joiningRoom_.clear();
  // A room was reached, so later creation failures get the full number of tries again.
  createFailures_ = 0;
  auto* net = Net();
  if (!net)
    return;
  OpenMenu("room");
  if (roomNameText)
    roomNameText->text = net->RoomName();
  players = net->PlayerList();
  if (Leaving())
    return;

  // Exactly the limit is accepted here, whereas IsFull already refuses at the limit: before the
  // join a seat must still be free, after it the seat is taken.
  if (static_cast<int32_t>(players.size()) > MaxPlayer()) {
    LeaveForAnotherRoom("it holds more players than a table seats");
    return;
  }
  // Checked against the room itself, since the list entry it was picked from may have been stale.
  // A room this device created passes through here as well; CreateRoom writes the "Money" and
  // "Scene" that these checks read.
  if (!IsChosenStake(net->RoomProperties())) {
    LeaveForAnotherRoom("its stake is not the chosen one");
    return;
  }
  const WireScalar* scene = net->RoomProperty("Scene");
  if (!scene || PropertyText(*scene) != scene::kGameName) {
    LeaveForAnotherRoom("it is not a table room");
    return;
  }

  if (playerListContent) {
    for (size_t i = 0; i < playerListContent->ChildCount(); ++i)
      GetDevice().Destroy(*playerListContent->GetChild(i));
    for (const auto& player : players)
      AddPlayerRow(player);
  }
  RequestGameLoad();
}

void Launcher::OnLeftRoom() {}

void Launcher::OnPlayerEnteredRoom(const NetworkPlayer& player) {
  AddPlayerRow(player);
  Log().Info("Start Room ==============");
  auto* net = Net();
  // Only the master sends the request, and only to the newcomer. If the newcomer has already asked
  // for the table scene itself, RequestGameLoad on its side drops the second request.
  if (!net || !net->IsMasterClient())
    return;
  const WireScalar* scene = net->RoomProperty("Scene");
  if (!scene || PropertyText(*scene) != scene::kGameName)
    return;
  if (auto* view = GetComponent<platform::net::NetworkView>())
    view->RpcTo(player.actorNumber, LoadSceneDecl(), {std::string(scene::kGameName)});
}

void Launcher::OnMasterClientSwitched(const NetworkPlayer&) {
  auto* net = Net();
  // Asks the service for the current role instead of using the argument; without a service the
  // button is hidden.
  if (startGameButton)
    startGameButton->SetActive(net && net->IsMasterClient());
}

void Launcher::OnDisconnected(const std::string& cause) {
  // A request that was pending when the connection dropped gets no answer any more. Left set,
  // attempt_ would make AttemptInFlight() block later matching.
  attempt_ = Attempt::None;
  joiningRoom_.clear();
  if (Leaving())
    return;  // the back key's own disconnect
  const std::string text = "Connection Lost: " + cause;
  Log().Error(text);
  if (errorText)
    errorText->text = text;
  OpenMenu("error");
}

// ---- operations ----

void Launcher::WaitForJoinOrCreateRoom() {
  StartCoroutine(WaitAndMatch());
}

platform::Routine Launcher::WaitAndMatch() {
  while (Net() && !Net()->IsConnected() && !isRoomUpdate)
    co_await platform::NextFrame{};
  // Gives the list time to settle. roomNumber and roomInfoArray are members, so the code below
  // sees the latest update, not necessarily the one that started this routine.
  co_await platform::WaitForSeconds{3};
  auto* net = Net();
  if (!net)
    co_return;
  // Every list update starts one of these. The scan and the creation each let only one join or
  // create be under way; nothing starts once the device is on its way out.
  if (Leaving())
    co_return;
  net->SetNickName(UserName());
  // Counts every entry of the list, removed ones and other stakes included. A list without a
  // fitting room still ends in CreateRoom, by way of the scan.
  if (roomNumber != 0) {
    Log().Info(std::to_string(roomNumber));
    JoinOrCreateRoom();
  } else {
    CreateRoom();
  }
}

// The first fitting room in list order wins. With a stake of 500 and a table limit of 5, take room
// A at 100, room B at 500 with 5/5 players and room C at 500 with 2/5: A fails on the stake, B is
// full and C is joined. Were C in ruledOut_, a new room would be created.
void Launcher::JoinOrCreateRoom() {
  auto* net = Net();
  if (!net || !net->IsConnected()) {
    Log().Error(kNotConnected);
    ShowError(kNotConnected);
    return;
  }
  // Several delayed routines can arrive here one after another; once the first has sent a request,
  // the others stop at this test.
  if (AttemptInFlight() || net->InRoom()) {
    Log().Info("Matching skipped: a room request is already under way.");
    return;
  }
  if (roomNameInputField)
    roomNameInputField->SetText(UserName());
  const std::string typed = roomNameInputField ? roomNameInputField->text() : UserName();
  const std::string candidate = typed + std::to_string(GetDevice().GetRandom().Range(1, 999));
  net->SetNickName(typed);
  Log().Info(" LoadLevel.Instance.startingMoney.ToString  " + std::to_string(Stake()));

  for (const auto& entry : roomInfoArray) {
    Log().Info("Checking room: " + entry.name);
    // A removed entry is a room that has gone; joining it could only be refused.
    if (entry.removed || ruledOut_.count(entry.name))
      continue;
    // Private tables and tables their hosts deal are kept apart.
    const WireScalar* dealt = entry.properties.Find(platform::net::kPrivateRoomKey);
    // A missing key, or a value that is not a bool, counts as not private, so such a room is
    // considered only while the private setting is off.
    const bool roomPrivate =
        dealt && std::holds_alternative<bool>(*dealt) && std::get<bool>(*dealt);
    if (roomPrivate != WantsPrivateTables())
      continue;
    const WireScalar* money = entry.properties.Find("Money");
    if (!money) {
      Log().Warning("Room " + entry.name + " does not contain 'Money' in CustomProperties.");
      continue;
    }
    // CreateRoom writes the stake as text, but an integer is accepted too: "500" and 500 both give
    // the same text to parse.
    const std::string text = PropertyText(*money);
    Log().Info("Room " + entry.name + " has Money: " + text);
    const auto value = ParseInt32(text);
    if (!value)
      continue;
    // HaveStake() is needed because Stake() returns 0 when there is no LoadLevel, which would
    // otherwise match a room whose "Money" is 0.
    if (HaveStake() && Stake() == *value) {
      const bool full = IsFull(entry);
      Log().Info("Room: " + entry.name + " | Players: " + std::to_string(entry.playerCount) + "/" +
                 std::to_string(entry.maxPlayers) + " | Full: " + (full ? "True" : "False"));
      if (!full) {
        BeginJoin(entry.name);
        OpenMenu("loading");
        Log().Info("Joining room: " + entry.name);
        return;
      }
    }
  }
  CreateRoom();
  OpenMenu("loading");
  Log().Info("Creating new room: " + candidate);
}

bool Launcher::WantsPrivateTables() {
  auto* settings = GetDevice().GetServices().Get<platform::store::SettingsStore>();
  // Without a settings store, or with the setting absent, private tables are off; no value but 1
  // turns them on.
  return settings && settings->GetInt(kPrivateTablesSetting, 0) == 1;
}

void Launcher::CreateRoom() {
  auto* net = Net();
  if (!net || !net->IsConnectedAndReady())
    return;
  if (!net->InLobby()) {
    Log().Error("Not in lobby. Wait for OnJoinedLobby callback.");
    return;
  }
  if (AttemptInFlight())
    return;
  if (!HaveStake()) {
    Log().Error("No stake has been chosen; no room is created.");
    return;
  }
  Log().Info(" LoadLevel.Instance.startingMoney.ToString  " + std::to_string(Stake()));
  platform::net::RoomOptions options;
  options.maxPlayers = MaxPlayer();
  options.isVisible = true;
  options.isOpen = true;
  const WireScalar money(std::to_string(Stake()));
  const WireScalar sceneName{std::string(scene::kGameName)};
  const WireScalar started(false);
  options.customProperties.entries = {
      {"Money", money}, {"Scene", sceneName}, {"GameStarted", started}};
  // "Money" has to be a lobby property because matching reads it from the room list, before any
  // join. A room listed without it is skipped by the scan and gets no row.
  options.lobbyProperties = {"Money", "Scene", "GameStarted"};
  if (WantsPrivateTables()) {
    // Ordinary rooms do not carry this key at all, which the scan reads as not private.
    options.customProperties.Set(platform::net::kPrivateRoomKey, true);
    options.lobbyProperties.push_back(platform::net::kPrivateRoomKey);
  }
  // The number is drawn anew on each call, so the retry from OnCreateRoomFailed asks for a
  // different name unless the same number comes up again.
  const std::string name = "MyRoom " + std::to_string(GetDevice().GetRandom().Range(10, 9999));
  if (const std::string userName = UserName(); !userName.empty())
    net->SetNickName(userName);
  // Marked before the call, so a callback that came during it would clear the mark and not have it
  // overwritten afterwards.
  attempt_ = Attempt::Creating;
  net->CreateRoom(name, std::move(options));
}

void Launcher::StarTheRoom() {
  auto* net = Net();
  // Only the master continues, so the networked GameManager is created from one device.
  if (!net || !net->IsMasterClient())
    return;
  net->Instantiate("GameManager", {});
  StartGame();
}

void Launcher::StartGame() {
  RequestGameLoad();
}

void Launcher::LeaveRoom() {
  if (auto* net = Net())
    net->LeaveRoom();
  OpenMenu("loading");
}

void Launcher::JoinRoom(const RoomInfo& entry) {
  auto* net = Net();
  // Does not look at the stake, the player count or ruledOut_. A room that turns out not to fit is
  // caught by the checks in OnJoinedRoom.
  if (!net || entry.removed || AttemptInFlight() || net->InRoom() || Leaving()) {
    Log().Info("Join of room " + entry.name + " ignored: a room request is already under way.");
    return;
  }
  BeginJoin(entry.name);
  OpenMenu("loading");
  Log().Info("JoinRoom ========================");
}

void Launcher::LoadScene(const std::string& sceneName) {
  // The name can come from another device through the handler set up in Awake, so it is only
  // compared with the one accepted scene and never passed on to the load.
  if (sceneName != scene::kGameName) {
    Log().Warning("Ignored a request to load scene " + sceneName + ": a table room plays only " +
                  scene::kGameName + ".");
    return;
  }
  RequestGameLoad();
}

// ---- helpers ----

NetworkService* Launcher::Net() const {
  return NetworkService::Of(GetDevice());
}

bool Launcher::HaveStake() const {
  return LoadLevel::Instance.Get(GetDevice()) != nullptr;
}

int32_t Launcher::Stake() const {
  const LoadLevel* level = LoadLevel::Instance.Get(GetDevice());
  return level ? level->startingMoney : 0;
}

int32_t Launcher::MinPlayer() const {
  // The manager's limits apply when one is linked to this launcher; the constants stand in
  // otherwise.
  return gameManager ? gameManager->MinPlayer : scene::kMinPlayer;
}

int32_t Launcher::MaxPlayer() const {
  return gameManager ? gameManager->MaxPlayer : scene::kMaxPlayer;
}

std::string Launcher::UserName() const {
  return loginManager ? loginManager->userName : std::string();
}

bool Launcher::Leaving() const {
  const LoadLevel* level = LoadLevel::Instance.Get(GetDevice());
  return level && level->IsLeaving();
}

bool Launcher::IsFull(const RoomInfo& entry) const {
  // A maxPlayers of 0 means the room sets no limit of its own, which leaves the table's. With a
  // table limit of 5, 4 players of 0 is open, 5 of 0 is full, and 3 of 3 is full by the room's own
  // limit.
  return (entry.maxPlayers > 0 && entry.playerCount >= entry.maxPlayers) ||
         entry.playerCount >= MaxPlayer();
}

bool Launcher::IsChosenStake(const WireDict& properties) const {
  const WireScalar* money = properties.Find("Money");
  // Without a chosen stake no room matches, so no rows are offered and a joined room is left
  // again.
  if (!money || !HaveStake())
    return false;
  const auto value = ParseInt32(PropertyText(*money));
  return value && *value == Stake();
}

void Launcher::OpenMenu(const char* name) {
  if (MenuManager* menus = MenuManager::Instance.Get(GetDevice()))
    menus->OpenMenu(name);
}

void Launcher::ShowError(const std::string& text) {
  if (errorText)
    errorText->text = text;
  OpenMenu("error");
}

// The caller must have made sure that the service exists and that no attempt is in flight, since
// Net() is used here without a test.
void Launcher::BeginJoin(const std::string& name) {
  // A row tapped before the matching routine has named the player would seat it nameless: the
  // seat label every device shows comes from the nickname the device joins with.
  if (const std::string userName = UserName(); !userName.empty())
    Net()->SetNickName(userName);
  attempt_ = Attempt::Joining;
  // Remembered so that OnJoinRoomFailed knows which room to rule out.
  joiningRoom_ = name;
  Net()->JoinRoom(name);
}

void Launcher::LeaveForAnotherRoom(const std::string& reason) {
  auto* net = Net();
  Log().Warning("Leaving room " + net->RoomName() + ": " + reason + ".");
  // Recorded before LeaveRoom, while RoomName() still names this room. Without the entry, matching
  // could choose it again.
  ruledOut_.insert(net->RoomName());
  // The room's own scene load may be on its way; it must not take this device to the table.
  net->automaticallySyncScene = false;
  // RequestGameLoad does nothing while this is set, so it must be cleared for the next room to
  // reach the table scene.
  gameLoadRequested_ = false;
  net->LeaveRoom();
  OpenMenu("loading");
}

void Launcher::RequestGameLoad() {
  auto* net = Net();
  if (!net || !net->InRoom() || gameLoadRequested_ || Leaving())
    return;
  // The room's load, the host's "LoadScene" and the start control all lead here; the table
  // scene is loaded once per room.
  gameLoadRequested_ = true;
  // This is the network service's own call, not the lobby's LoadLevel class.
  net->LoadLevel(scene::kGameName);
}

void Launcher::AddPlayerRow(const NetworkPlayer& player) {
  if (!playerListContent)
    return;
  platform::GameObject* row =
      GetDevice().Instantiate(playerListItemPrefab, {}, playerListContent.Get());
  if (!row)
    return;
  // Named by actor number and not by nickname, since two players may share a nickname.
  row->SetName("Player" + std::to_string(player.actorNumber));
  if (auto* item = row->GetComponent<PlayerListItem>())
    item->SetUp(player);
}

}  // namespace lobby
