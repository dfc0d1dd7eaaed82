/*
 * Drives one simulated phone through matchmaking while the test itself plays the room service. A
 * test queues service messages, steps the device so that it takes them, then checks the requests
 * sent back, the open menu, the log and the scene loads. The usual order is to enter the lobby,
 * deliver a room list, run past the 3 s wait and answer the request that follows. The stake of 500
 * set during setup decides which rooms count as a match. The last tests need no phone on the
 * scene: they check the menu switching and the integer parsing on their own.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LobbyFixture.h"
#include "lobby/Launcher.h"
#include "lobby/MenuManager.h"
#include "lobby/NumberText.h"
#include "lobby/RoomListItem.h"
#include "platform/net/RoomTransport.h"

namespace lobby::testing {
namespace {

using platform::DeviceLog;
using platform::net::ClientMessage;
using platform::net::RoomInfo;
using platform::net::ServiceMessage;
using platform::net::WireDict;
using platform::net::WireScalar;
using Scene = scenes::MatchmakingScene;

// The room service as a script: what the device sends is kept, what the test pushes arrives in
// the device's next frame. Lets a test hand the device room lists no real service would make
// (a removed entry that kept its properties, more players than the maximum).
class ScriptedService : public platform::net::RoomTransport {
 public:
  // Requests stay in the order sent, so front() is the first one and back() the latest. Nothing is
  // answered until the test pushes a reply, which lets a join stay open for as long as a test
  // needs.
  void Send(ClientMessage message) override { sent.push_back(std::move(message)); }
  // Hands over one message per call in the order pushed; on an empty queue it returns false and
  // leaves out untouched.
  bool Receive(ServiceMessage& out) override {
    if (inbox.empty())
      return false;
    out = std::move(inbox.front());
    inbox.pop_front();
    return true;
  }
  std::vector<ClientMessage> sent;
  std::deque<ServiceMessage> inbox;
};

// The tests fill this by position, so the order of the fields matters: {"D", "500", 1, 6, true} is
// a room with one of six seats taken that is marked as removed. The defaults describe an open room
// with a free seat.
struct RoomSpec {
  std::string name;
  // When empty, the room has no "Money" property at all, which is a different case from an
  // unusable value. The scalar type lets a case send the integer 500 as well as the text "500".
  std::optional<WireScalar> money;
  int32_t players = 1;
  int32_t max = 6;
  bool removed = false;
  bool gameStarted = false;
};

// The scene is fixed to "Game" here, so a table with another scene can be made only through
// Seat().
RoomInfo Entry(const RoomSpec& room) {
  RoomInfo info;
  info.name = room.name;
  if (room.money)
    info.properties.Set("Money", *room.money);
  info.properties.Set("Scene", std::string("Game"));
  info.properties.Set("GameStarted", room.gameStarted);
  info.playerCount = room.players;
  info.maxPlayers = room.max;
  info.removed = room.removed;
  return info;
}

// One phone on the matchmaking scene at stake 500, talking to the script.
class MatchmakingTest : public ::testing::Test {
 protected:
  // The service pointer does not own its target: the transport is moved into the network service,
  // and the pointer only keeps it within the test's reach.
  struct Rig {
    Device device;
    PhoneWiring wiring;
    ScriptedService* service = nullptr;
  };

  // A fresh phone (each case of a table gets its own).
  void SetUp() override {
    // The framework runs this once before the test body, and the table-driven tests call it again
    // for each case. Replacing the rig gives the case an empty request record and a launcher that
    // has ruled out no rooms.
    rig = std::make_unique<Rig>();
    rig->wiring.Wire(device(), "5000", "rahim");
    auto transport = std::make_unique<ScriptedService>();
    // Taken before the move below, because the unique_ptr is empty afterwards.
    rig->service = transport.get();
    NetworkService::Install(device(), std::move(transport));
    // The stake holder must exist before the stake can be written to it, and the stake must be in
    // place before the matchmaking scene starts working with it.
    scenes::AddLoadLevel(device());
    device().Step();
    Level(device()).startingMoney = 500;
    device().Scenes().LoadScene(Scene::kBuildIndex);
    // After these two frames the scene is up, the connect request has gone out and the loading
    // panel is open; the first test relies on this without stepping again.
    device().Step();
    device().Step();
  }

  // This only queues the message; the device reacts once the test steps or runs it.
  void Push(ServiceMessage m) { rig->service->inbox.push_back(std::move(m)); }
  void Step() { device().Step(); }
  void Run(double s) { device().RunFor(s); }
  // Connected and in the lobby, with the list not yet delivered.
  void IntoLobby() {
    // Each message gets its own frame, so the device has dealt with the connection before it hears
    // that it is in the lobby.
    Push(platform::net::ConnectedToMaster{});
    Step();
    Push(platform::net::JoinedLobby{});
    Step();
  }
  // Delivers the list and runs one frame. The 3 s wait before matching counts from here.
  void List(const std::vector<RoomSpec>& rooms) {
    auto list = std::make_shared<std::vector<RoomInfo>>();
    for (const auto& r : rooms)
      list->push_back(Entry(r));
    Push(platform::net::RoomListUpdate{list});
    Step();
  }
  // Room requests sent so far: "join NAME", "create NAME", "leave".
  std::vector<std::string> Requests() const {
    // Connect, nickname and lobby messages are left out, so a test can compare the whole result
    // with the room requests it expects.
    std::vector<std::string> out;
    for (const auto& m : rig->service->sent) {
      if (const auto* j = std::get_if<platform::net::JoinRoomRequest>(&m))
        out.push_back("join " + j->name);
      else if (const auto* c = std::get_if<platform::net::CreateRoomRequest>(&m))
        out.push_back("create " + c->name);
      else if (std::holds_alternative<platform::net::LeaveRoomRequest>(m))
        out.push_back("leave");
    }
    return out;
  }
  const platform::net::CreateRoomRequest* LastCreate() const {
    // Searches from the newest message back, so after a retry this is the latest create request;
    // null means none was sent.
    for (auto it = rig->service->sent.rbegin(); it != rig->service->sent.rend(); ++it)
      if (const auto* c = std::get_if<platform::net::CreateRoomRequest>(&*it))
        return c;
    return nullptr;
  }
  std::string OpenMenu() {
    return std::string(MenuManager::Instance.Get(device())->OpenMenuName());
  }
  Launcher& TheLauncher() { return *Launcher::Instance.Get(device()); }
  // The service seats this device in `name` (actor 2, the host is actor 1).
  void Seat(const std::string& name, WireScalar money, std::string sceneName = "Game",
            int players = 2) {
    // This device takes the highest actor number. With players = 2 the room holds host1 as actor 1
    // and rahim as actor 2; with players = 7 the phone is actor 7 while the maximum stays 6, which
    // gives an overfull table.
    platform::net::JoinedRoom joined;
    joined.name = name;
    joined.localActor = players;
    joined.masterActor = 1;
    joined.options.maxPlayers = 6;
    joined.options.customProperties.Set("Money", money);
    joined.options.customProperties.Set("Scene", sceneName);
    joined.options.customProperties.Set("GameStarted", false);
    for (int a = 1; a <= players; ++a)
      joined.players.push_back({a, a == players ? "rahim" : "host" + std::to_string(a)});
    Push(std::move(joined));
    Step();
  }

  Device& device() { return rig->device; }
  // Keyed by scene index. Indexing a scene that was never loaded yields 0, so tests can compare
  // against 0 directly.
  std::map<int, int>& loads() { return rig->wiring.loads; }

  std::unique_ptr<Rig> rig;
};

TEST_F(MatchmakingTest, ConnectsOnEntryAndShowsTheTitleOnceInTheLobby) {
  // Setup has already run the frames in which the scene connects, so the request must be there
  // before this test steps.
  ASSERT_FALSE(rig->service->sent.empty());
  EXPECT_TRUE(std::holds_alternative<platform::net::ConnectRequest>(rig->service->sent.front()));
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Info, "Connecting to Master"), 1);
  EXPECT_EQ(OpenMenu(), "loading");
  IntoLobby();
  // Either sign will do, since the lobby request need not be the last message the phone has sent
  // by now.
  EXPECT_TRUE(std::holds_alternative<platform::net::JoinLobbyRequest>(rig->service->sent.back()) ||
              Net(device()).InLobby());
  EXPECT_EQ(OpenMenu(), "title");
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Info, "Joined Lobby"), 1);
}

// Which room a stake of 500 picks from a list, 3 s after the list arrives.
TEST_F(MatchmakingTest, PicksTheFirstOpenRoomOfTheChosenStake) {
  struct Case {
    const char* what;
    std::vector<RoomSpec> rooms;
    std::string expected;  // "join NAME", or "create" for a new room
  };
  // Where a case has several rooms, the unsuitable ones come first, so that a wrong pick shows.
  // With a maximum of 0 the limit is the table's six seats: A with 6 players counts as full and B
  // with 5 is still open.
  const std::vector<Case> cases = {
      {"empty list", {}, "create"},
      {"other stakes only",
       {{"A", std::string("100")}, {"B", std::string("1000")}, {"C", std::string("50")}},
       "create"},
      {"full room skipped for the next match",
       {{"A", std::string("500"), 6, 6}, {"B", std::string("500"), 2, 6}},
       "join B"},
      {"a room listing more players than its maximum is full",
       {{"A", std::string("500"), 7, 6}},
       "create"},
      {"a room with no maximum is full once a table's seats are taken",
       {{"A", std::string("500"), 6, 0}, {"B", std::string("500"), 5, 0}},
       "join B"},
      {"two matching rooms: the first in list order",
       {{"A", std::string("100")}, {"B", std::string("500"), 1}, {"C", std::string("500"), 5}},
       "join B"},
      {"a table in play is joined", {{"A", std::string("500"), 3, 6, false, true}}, "join A"},
      {"\"500.0\" never matches", {{"A", std::string("500.0")}}, "create"},
      {"an integer property reads as its decimal text", {{"A", int32_t{500}}}, "join A"},
      {"a room without \"Money\" is skipped",
       {{"A", std::nullopt}, {"B", std::string("500")}},
       "join B"},
      {"a removed entry is a room that has gone",
       {{"A", std::string("500"), 1, 6, true}, {"B", std::string("500")}},
       "join B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    IntoLobby();
    List(c.rooms);
    // The two runs put the checks on either side of the wait: nothing may be sent by 2.9 s, and
    // exactly one request must be out by 3.1 s.
    Run(2.9);
    EXPECT_TRUE(Requests().empty()) << "nothing before the 3 s wait is over";
    Run(0.2);
    const auto sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    if (c.expected == "create") {
      // rfind with position 0 can match only at the start, so this is a prefix test; the number
      // after the prefix differs from room to room.
      EXPECT_EQ(sent[0].rfind("create MyRoom ", 0), 0u) << sent[0];
    } else {
      EXPECT_EQ(sent[0], c.expected);
    }
    if (c.expected != "create") {
      EXPECT_EQ(OpenMenu(), "loading");
    }
  }
}

TEST_F(MatchmakingTest, CreatedRoomCarriesTheStakeAsText) {
  IntoLobby();
  List({});
  Run(3.1);
  const auto* create = LastCreate();
  ASSERT_NE(create, nullptr);
  // stoi throws if no digits follow the prefix, so a badly formed name fails the test here. The
  // number must lie between 10 and 9998, both included.
  const int number = std::stoi(create->name.substr(std::string("MyRoom ").size()));
  EXPECT_GE(number, 10);
  EXPECT_LE(number, 9998);
  EXPECT_EQ(create->options.maxPlayers, 6);
  EXPECT_TRUE(create->options.isVisible);
  EXPECT_TRUE(create->options.isOpen);
  // The stake is held as the integer 500, but the room has to carry the text "500".
  EXPECT_EQ(*create->options.customProperties.Find("Money"), WireScalar(std::string("500")));
  EXPECT_EQ(*create->options.customProperties.Find("Scene"), WireScalar(std::string("Game")));
  EXPECT_EQ(*create->options.customProperties.Find("GameStarted"), WireScalar(false));
  // These are the properties a room shows to phones in the lobby. Without "Money" among them,
  // other phones could not find the room by its stake. The vectors are compared in order.
  EXPECT_EQ(create->options.lobbyProperties,
            (std::vector<std::string>{"Money", "Scene", "GameStarted"}));
  EXPECT_EQ(Net(device()).NickName(), "rahim");
}

TEST_F(MatchmakingTest, RowsOfferOnlyTablesOfTheChosenStake) {
  IntoLobby();
  List({{"A", std::string("100")},
        {"B", std::string("500")},
        {"C", std::string("500.0")},
        {"D", std::string("500"), 1, 6, true},
        {"E", std::string("500")}});
  // A has another stake, the text of C is not an integer and D is gone, so B and E remain, in list
  // order.
  GameObject* list = device().Find(Scene::kRoomList);
  std::vector<std::string> rows;
  for (size_t i = 0; i < list->ChildCount(); ++i)
    rows.push_back(list->GetChild(i)->GetComponent<RoomListItem>()->info.name);
  EXPECT_EQ(rows, (std::vector<std::string>{"B", "E"}));
  // An empty update leaves the rows as they are.
  List({});
  Step();
  // A row being destroyed can still be a child for a while. Counting only those not marked for it
  // means that a list cleared by the empty update would show up here.
  size_t live = 0;
  for (size_t i = 0; i < list->ChildCount(); ++i)
    live += !list->GetChild(i)->IsDestroying();
  EXPECT_EQ(live, 2u);
}

// Each update starts its own wait. With the first list at 0 s and the second at 1 s, the waits end
// at about 3 s and 4 s: the first sends "join A", the second finds that request open and must send
// nothing.
TEST_F(MatchmakingTest, TwoUpdatesASecondApartMakeOneAttempt) {
  IntoLobby();
  List({{"A", std::string("500")}});
  Run(1.0);
  List({{"A", std::string("500")}, {"B", std::string("500")}});
  Run(2.1);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"join A"}));
  Run(1.0);  // the second update's wait is over while the first join is still unanswered
  EXPECT_EQ(Requests(), (std::vector<std::string>{"join A"}));
  // The log line proves that the second routine ran to its end and stepped back, rather than never
  // having run.
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Info,
                   "Matching skipped: a room request is already under way."),
            1);
}

// A refusal leads to the next attempt in the same frame, without another 3 s wait. The refused
// room is ruled out, so A is followed by B, and once both are out a new room is created.
TEST_F(MatchmakingTest, RefusedJoinMatchesAgainWithoutThatRoom) {
  IntoLobby();
  List({{"A", std::string("500")}, {"B", std::string("500")}});
  Run(3.1);
  Push(platform::net::JoinRoomFailed{"Room A is full."});
  Step();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"join A", "join B"}));
  Push(platform::net::JoinRoomFailed{"Room B does not exist."});
  Step();
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].rfind("create MyRoom ", 0), 0u);
  EXPECT_EQ(OpenMenu(), "loading");
  EXPECT_EQ(TheLauncher().RuledOut(), (std::set<std::string>{"A", "B"}));
}

TEST_F(MatchmakingTest, TakenRoomNameIsRetriedABoundedNumberOfTimes) {
  IntoLobby();
  List({});
  Run(3.1);
  // The first create request has already gone out, so the loop starts at 1: with a limit of N, N -
  // 1 refusals bring the total to N requests.
  for (int i = 1; i < Launcher::kMaxCreateAttempts; ++i) {
    Push(platform::net::CreateRoomFailed{"A room named X already exists."});
    Step();
  }
  EXPECT_EQ(Requests().size(), static_cast<size_t>(Launcher::kMaxCreateAttempts));
  // This refusal uses up the limit. No further request may follow, and the error panel opens
  // instead of the loading one.
  Push(platform::net::CreateRoomFailed{"A room named X already exists."});
  Step();
  EXPECT_EQ(Requests().size(), static_cast<size_t>(Launcher::kMaxCreateAttempts));
  EXPECT_EQ(OpenMenu(), "error");
  EXPECT_EQ(TextAt(device(), Scene::kErrorText),
            "Room Creation Failed: A room named X already exists.");
  // Each refusal is logged, including those that led to a retry, so the count equals the number of
  // attempts.
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Error,
                   "Room Creation Failed: A room named X already exists."),
            Launcher::kMaxCreateAttempts);
}

TEST_F(MatchmakingTest, LostConnectionShowsTheFailure) {
  IntoLobby();
  List({{"A", std::string("500")}});
  Run(3.1);
  Push(platform::net::Disconnected{"The server went away."});
  Step();
  // The lost connection must not set off a new attempt: the join from before it is still the only
  // request.
  ASSERT_EQ(Requests(), (std::vector<std::string>{"join A"}));
  EXPECT_EQ(OpenMenu(), "error");
  EXPECT_EQ(TextAt(device(), Scene::kErrorText), "Connection Lost: The server went away.");
  // The open join can no longer be answered, so it must not go on blocking later attempts.
  EXPECT_FALSE(TheLauncher().AttemptInFlight());
  // A list-update routine still waiting then finds no connection and says so.
  List({{"A", std::string("500")}});
  Run(3.1);
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Error,
                   "Not connected to the networking service. Please check your connection."),
            1);
}

TEST_F(MatchmakingTest, EnteringATableOfTheStakeLoadsTheGameOnce) {
  IntoLobby();
  List({{"A", std::string("500")}});
  Run(3.1);
  Seat("A", std::string("500"));
  Run(0.5);
  EXPECT_EQ(device().Scenes().ActiveIndex(), scene::kGame);
  // The host's own "LoadScene" for this device(), arriving after the device() is there.
  auto call = std::make_shared<platform::net::RemoteCall>();
  // Addressed the way the host would do it: to the matchmaking scene's view, for actor 2 only,
  // sent by actor 1 with the master flag set.
  call->viewId = scene::kMatchmakingViewId;
  call->name = "LoadScene";
  call->args = {std::string("Game")};
  call->target = platform::net::RpcTarget::Player;
  call->targetActor = 2;
  call->senderActor = 1;
  call->senderIsMaster = true;
  Push(platform::net::RemoteCallArrived{call});
  Run(0.5);
  // Entering the room has already loaded the table. A second load would throw away the running
  // table scene and start it again.
  EXPECT_EQ(loads()[scene::kGame], 1);
}

TEST_F(MatchmakingTest, HostsLoadSceneRequestLoadsOnlyTheTable) {
  IntoLobby();
  List({{"A", std::string("500")}});
  Run(3.1);
  // Stay on the room panel: the table scene is missing on this phone.
  device().Scenes().Register(scene::kGame, "Game-unused", nullptr);
  // The parameter does not get in the way of scene::kMatchmakingViewId: a name before :: is looked
  // up only among namespaces and types, so the namespace is still found.
  auto call = [](std::string scene) {
    auto c = std::make_shared<platform::net::RemoteCall>();
    c->viewId = scene::kMatchmakingViewId;
    c->name = "LoadScene";
    c->args = {std::move(scene)};
    c->target = platform::net::RpcTarget::Player;
    c->targetActor = 2;
    c->senderActor = 1;
    c->senderIsMaster = true;
    return c;
  };
  Seat("A", std::string("500"));
  Push(platform::net::RemoteCallArrived{call("MainMenu")});
  // The first frame delivers the call; the second gives a load that was wrongly accepted time to
  // show up in the counts.
  Step();
  Step();
  EXPECT_EQ(loads()[scene::kMainMenu], 0);
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Warning,
                   "Ignored a request to load scene MainMenu: a table room plays only Game."),
            1);
}

// A room that is not a table of the chosen stake is left again, and never loads its scene.
TEST_F(MatchmakingTest, LeavesARoomThatIsNotATableOfTheStake) {
  struct Case {
    const char* what;
    WireScalar money;
    std::string scene;
    int players;
  };
  // Each case breaks one condition and keeps the other two: 10000 instead of 500, "MainMenu"
  // instead of "Game", or 7 players where a table seats six.
  const std::vector<Case> cases = {
      {"another stake", std::string("10000"), "Game", 2},
      {"another scene", std::string("500"), "MainMenu", 2},
      {"more players than a table seats", std::string("500"), "Game", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    IntoLobby();
    // Goes straight to the launcher, because matching by list would not choose the room of the
    // first case. In the other two the entry looks suitable, so the mismatch appears only once the
    // phone is seated.
    TheLauncher().JoinRoom(Entry({"X", c.money}));
    Seat("X", c.money, c.scene, c.players);
    Run(0.5);
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back(), "leave");
    EXPECT_EQ(device().Scenes().ActiveIndex(), Scene::kBuildIndex);
    EXPECT_EQ(loads()[scene::kGame], 0);
    EXPECT_EQ(loads()[scene::kMainMenu], 0);
    // With scene syncing left on, the host's scene could still pull the phone along while it is
    // leaving.
    EXPECT_FALSE(Net(device()).automaticallySyncScene);
    // Ruled out, so that the next matching does not bring the phone back to the same room.
    EXPECT_TRUE(TheLauncher().RuledOut().count("X"));
    EXPECT_EQ(OpenMenu(), "loading");
  }
}

TEST_F(MatchmakingTest, OneJoinAtATimeFromTheRows) {
  IntoLobby();
  List({{"A", std::string("500")}, {"B", std::string("500")}});
  GameObject* list = device().Find(Scene::kRoomList);
  ASSERT_EQ(list->ChildCount(), 2u);
  // A row's object carries the name of its room, which is why it can be pressed by path.
  ASSERT_EQ(device().Events().Press(std::string(Scene::kRoomList) + "/A"),
            platform::EventSystem::Result::Done);
  // The title panel has gone for the loading one; a row still reached (a late tap) does nothing.
  EXPECT_EQ(device().Events().Press(std::string(Scene::kRoomList) + "/B"),
            platform::EventSystem::Result::Inactive);
  // Calling the handler directly skips the event system's check for inactive objects, so the
  // launcher's own guard has to refuse the second join.
  list->GetChild(1)->GetComponent<RoomListItem>()->OnClick();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"join A"}));
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Info, "JoinRoom ========================"), 1);
  Run(3.1);  // the list's own matching finds the attempt under way
  EXPECT_EQ(Requests(), (std::vector<std::string>{"join A"}));
}

TEST_F(MatchmakingTest, RowTappedBeforeTheMatchingJoinsWithTheSessionName) {
  IntoLobby();
  // The session name is already "rahim" at this point, but the phone has not passed it on yet.
  EXPECT_EQ(Net(device()).NickName(), "") << "the lobby names the player from the empty field";
  List({{"A", std::string("500")}});
  // At once, well inside the 3 s before the matching routine names the player.
  ASSERT_EQ(device().Events().Press(std::string(Scene::kRoomList) + "/A"),
            platform::EventSystem::Result::Done);
  EXPECT_EQ(Net(device()).NickName(), "rahim");
  // The service hears the name before the join, so the seat it makes carries it.
  std::string nameAtJoin = "<never named>";
  bool joined = false;
  for (const auto& m : rig->service->sent) {
    // Each name sent before the join replaces the last one, so an earlier empty name does not
    // count. Names sent after the join are ignored, as they would come too late for the seat.
    if (const auto* n = std::get_if<platform::net::SetNicknameRequest>(&m); n && !joined)
      nameAtJoin = n->nickname;
    if (std::holds_alternative<platform::net::JoinRoomRequest>(m))
      joined = true;
  }
  ASSERT_TRUE(joined);
  EXPECT_EQ(nameAtJoin, "rahim");
}

TEST_F(MatchmakingTest, PlayerRowsFollowTheRoom) {
  // Without a table scene the phone stays on the room panel, where the player rows can be watched.
  device().Scenes().Register(scene::kGame, "Game-unused", nullptr);
  IntoLobby();
  TheLauncher().JoinRoom(Entry({"A", std::string("500")}));
  Seat("A", std::string("500"));
  EXPECT_EQ(TextAt(device(), Scene::kRoomName), "A");
  EXPECT_EQ(OpenMenu(), "room");
  GameObject* list = device().Find(Scene::kPlayerList);
  // Rows are found by actor number and not by position, so they stay reachable when others go. A
  // missing row reads as "<missing>".
  const auto row = [&](int actor) {
    return TextAt(device(),
                  std::string(Scene::kPlayerList) + "/Player" + std::to_string(actor) + "/Label");
  };
  ASSERT_EQ(list->ChildCount(), 2u);
  EXPECT_EQ(row(1), "host1Randdklfjklg");
  EXPECT_EQ(row(2), "rahimRanddklfjklg");
  Push(platform::net::PlayerEntered{{3, "karim"}});
  Step();
  EXPECT_EQ(Logged(device(), DeviceLog::Level::Info, "Start Room =============="), 1);
  ASSERT_EQ(list->ChildCount(), 3u);
  EXPECT_EQ(row(3), "karimRanddklfjklg");
  Push(platform::net::PlayerLeft{1});
  Step();
  // The removed row leaves the list only after a further frame. The remaining players keep their
  // actor numbers, so actor 3 is still found as Player3 although only two rows are left.
  Step();
  ASSERT_EQ(list->ChildCount(), 2u);
  EXPECT_EQ(row(1), "<missing>");
  EXPECT_EQ(row(3), "karimRanddklfjklg");
  Push(platform::net::LeftRoom{});
  Step();
  Step();
  EXPECT_EQ(list->ChildCount(), 0u);
}

TEST(MenuManagerTest, OneMenuOpenAtATime) {
  Device d;
  GameObject& root = d.CreateObject("Canvas");
  auto& menus = root.AddComponent<MenuManager>();
  std::vector<Menu*> panels;
  for (const char* name : {"loading", "title", "error", "room"}) {
    auto& m = d.CreateObject(name, &root).AddComponent<Menu>();
    m.menuName = name;
    // All panels start out closed, so an open one later can only be the work of the menu manager.
    m.gameObject().SetActive(false);
    menus.menus.emplace_back(m);
    panels.push_back(&m);
  }
  menus.OpenMenu("title");
  EXPECT_EQ(menus.OpenMenuName(), "title");
  EXPECT_FALSE(panels[0]->gameObject().activeSelf());
  menus.OpenMenu(*panels[3]);
  EXPECT_EQ(menus.OpenMenuName(), "room");
  EXPECT_FALSE(panels[1]->open);
  // An unknown name still closes the open panel and opens none, which leaves the open menu's name
  // empty.
  menus.OpenMenu("nothing");
  EXPECT_EQ(menus.OpenMenuName(), "");
  EXPECT_FALSE(panels[3]->gameObject().activeSelf());
  menus.OpenMenu("error");
  menus.CloseMenu(*panels[2]);
  EXPECT_EQ(menus.OpenMenuName(), "");
}

TEST(NumberTextTest, Integers) {
  EXPECT_EQ(ParseInt32("500"), 500);
  EXPECT_EQ(ParseInt32(" -7 "), -7);
  EXPECT_EQ(ParseInt32("+12"), 12);
  // The whole text must be one decimal integer with at most one sign; spaces around it are
  // allowed, as " -7 " shows. 2147483648 is one more than the largest 32-bit value and must be
  // refused, not wrapped round.
  for (const char* bad : {"500.0", "", "5e2", "++1", "2147483648", "12a", "0x10"})
    EXPECT_FALSE(ParseInt32(bad)) << bad;
}

}  // namespace
}  // namespace lobby::testing
