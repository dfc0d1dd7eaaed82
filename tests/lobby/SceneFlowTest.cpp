/*
 * Plays whole journeys with one or more phones on a shared hub: from a stake button through
 * matchmaking to a table, then home or on to another table. A button press records the chosen
 * stake and starts the scene change, and the stake in force decides which room the phone accepts.
 * Leaving takes time, so many tests press again, or change scene, while a leave or join is still
 * open and then run long enough for a stray second action to show. Scene load counts and log
 * counts tell one action from two. The rest covers signing out, the developer balance tools and
 * the stake holder that outlives scene loads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LobbyFixture.h"
#include "lobby/BMenu.h"
#include "lobby/ExitBtn.h"
#include "lobby/Launcher.h"
#include "lobby/LogInGameBtn.h"
#include "lobby/SwitchRoom.h"
#include "lobby/TableSetScript.h"
#include "wallet/DeveloperTools.h"

namespace lobby::testing {
namespace {

using platform::DeviceLog;
using platform::EventSystem;
using Scene = scenes::MatchmakingScene;

// Looks the button up afresh each time, so the phone must be on the main menu. The reference
// should not be kept across a scene load, which replaces the buttons; TableButton works the same
// way at the table.
LogInGameBtn& MenuButton(Device& d, int stake) {
  return *d.Find(MenuStake(stake))->GetComponent<LogInGameBtn>();
}
SwitchRoom& TableButton(Device& d, int stake) {
  return *d.Find(TableStake(stake))->GetComponent<SwitchRoom>();
}
backend::LoginManager& Session(Device& d) {
  return *backend::LoginManager::Instance.Get(d);
}

// ---- stake buttons ----

TEST_F(LobbyTest, StakeButtonNeedsTwiceTheStake) {
  struct Case {
    const char* balance;
    int stake;
    bool clickable;
  };
  // The limit is inclusive: stake 100 needs 200, so "200" passes and "199" does not. "1999.99" is
  // not rounded up to 2000, and text that is not a number counts as too little.
  const std::vector<Case> cases = {
      {"199", 100, false},  {"200", 100, true},       {"19", 10, false},
      {"2000", 1000, true}, {"1999.99", 1000, false}, {"not a number", 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.balance) + " at " + std::to_string(c.stake));
    // The number of phones so far goes into the name, so each case adds a phone with a name of its
    // own.
    Device& d = AddPhone(std::string("p") + std::to_string(phones.size()), c.balance);
    EXPECT_EQ(MenuButton(d, c.stake).button->interactable, c.clickable);
    EXPECT_EQ(MenuButton(d, c.stake).TargetBalance, 2 * c.stake);
  }
}

TEST_F(LobbyTest, UnclickableStakeButtonChangesNothing) {
  Device& d = AddPhone("a", "199");
  // Set to something other than the button's 100, so that an unwanted write by the button would
  // show.
  Level(d).startingMoney = 50;
  EXPECT_EQ(d.Events().Press(MenuStake(100)), EventSystem::Result::NotInteractable);
  // A direct call skips the event system's check, so the handler itself has to refuse.
  MenuButton(d, 100).OnClick();  // reached some other way: still nothing
  Run(0.5);
  EXPECT_EQ(Level(d).startingMoney, 50);
  EXPECT_EQ(TableSetScript::Instance.Get(d)->chipStake, 0);
  EXPECT_EQ(d.Scenes().ActiveIndex(), scene::kMainMenu);
}

TEST_F(LobbyTest, ClickableStakeButtonOpensMatchmakingAtItsStake) {
  Device& d = AddPhone("a", "200");
  Press(d, MenuStake(100));
  Run(0.2);
  EXPECT_EQ(d.Scenes().ActiveIndex(), scene::kMatchmaking);
  EXPECT_EQ(Level(d).startingMoney, 100);
  ASSERT_TRUE(Until([&] { return Net(d).InRoom(); }));
  EXPECT_EQ(MoneyOf(d), "100");
}

TEST_F(LobbyTest, StakeZeroNeverLoadsAScene) {
  Device& d = AddPhone("a", "1000");
  GameObject& extra = d.CreateObject("Zero", d.Find(kMenuStakes));
  // The stake is left at its default. Twice zero is zero, so the button is clickable with any
  // balance, and the refusal has to come from the click handler.
  auto& zero = extra.AddComponent<LogInGameBtn>();
  zero.button = &extra.AddComponent<platform::Button>();
  zero.scene_name = scene::kMatchmakingName;
  Run(0.2);
  ASSERT_TRUE(zero.button->interactable);
  zero.OnClick();
  Run(0.5);
  EXPECT_EQ(d.Scenes().ActiveIndex(), scene::kMainMenu);
  EXPECT_EQ(Loads(d, scene::kMatchmaking), 0);
}

TEST_F(LobbyTest, StakeButtonLooksAgainASecondAfterTheMenuOpens) {
  Device& d = AddPhone("a", "");
  EXPECT_FALSE(MenuButton(d, 100).button->interactable);
  GameObject* stakes = d.Find(kMenuStakes);
  // Hiding and showing the stakes is what starts a new look at the balance. The button does not
  // follow the balance by itself: 0.9 s after the stakes return it is still off, and by 1.1 s it
  // is on.
  stakes->SetActive(false);  // another panel of the menu covers the stakes for a while
  Run(0.5);
  Session(d).balance = "500";  // meanwhile the balance poll has answered
  stakes->SetActive(true);
  Run(0.9);
  EXPECT_FALSE(MenuButton(d, 100).button->interactable);
  Run(0.2);
  EXPECT_TRUE(MenuButton(d, 100).button->interactable);
}

// ---- matchmaking on the hub ----

TEST_F(LobbyTest, PlayersOfOneStakeMeetAndOthersDoNot) {
  // On instant links and on slow, jittery ones.
  for (const platform::net::LinkLatency latency :
       {platform::net::LinkLatency{}, platform::net::LinkLatency{0.08, 0.08, 0.05}}) {
    SCOPED_TRACE(latency.up);
    // Keeps the names apart between the rounds: the tag is 0 in the first and 3 in the second.
    const std::string tag = std::to_string(phones.size());
    Device& a = AddPhone("a" + tag, "1000", latency);
    Device& b = AddPhone("b" + tag, "1000", latency);
    Device& c = AddPhone("c" + tag, "1000", latency);
    SitAt(a, 100);
    SitAt(b, 100);
    SitAt(c, 500);
    EXPECT_EQ(RoomOf(a), RoomOf(b));
    EXPECT_NE(RoomOf(a), RoomOf(c));
    EXPECT_EQ(MoneyOf(b), "100");
    EXPECT_EQ(MoneyOf(c), "500");
    // Gives late messages, such as the host's own scene request, time to arrive; a repeated load
    // would then push a count to 2.
    Run(1);
    for (Device* d : {&a, &b, &c})
      EXPECT_EQ(Loads(*d, scene::kGame), 1) << d->Name();
    EXPECT_EQ(hub.Core().ActorsIn(RoomOf(a)).size(), 2u);
    // Empties the tables, so that phones of the next round cannot be matched into a room left over
    // from this one.
    for (Device* d : {&a, &b, &c})
      Net(*d).Disconnect();
    Run(1);
  }
}

TEST_F(LobbyTest, ATableOfAnotherStakeIsLeftBeforeItsSceneLoads) {
  Device& host = AddPhone("host", "5000");
  SitAt(host, 1000);
  Device& b = AddPhone("b");
  Press(b, MenuStake(100));
  // Stops in the lobby, before the phone's own matching has picked a room, so that the join below
  // is its first.
  ASSERT_TRUE(Until([&] { return Net(b).InLobby(); }));
  // A row of the 1000 table reached anyway (an old list, a stale tap): the room's own scene
  // load arrives with the entry and must not take the phone to that table.
  platform::net::RoomInfo entry;
  // Only the name is filled in, so the phone has to judge the room by what it finds after
  // entering.
  entry.name = RoomOf(host);
  Launcher::Instance.Get(b)->JoinRoom(entry);
  // Being in a room is not enough here, as the phone may be in the 1000 room for a moment. The
  // stake of 100 shows that it has left and been matched again.
  ASSERT_TRUE(Until([&] { return Net(b).InRoom() && MoneyOf(b) == "100"; }));
  Run(1);
  EXPECT_EQ(b.Scenes().ActiveIndex(), scene::kGame);
  EXPECT_EQ(Loads(b, scene::kGame), 1);
  EXPECT_NE(RoomOf(b), RoomOf(host));
  EXPECT_EQ(hub.Core().ActorsIn(RoomOf(host)).size(), 1u);
}

TEST_F(LobbyTest, NewHostOnTheMatchmakingSceneShowsTheStartButton) {
  // Phones without the table scene stay on the room panel once seated.
  Device& a = AddPhone("a", "1000", {}, false);
  Device& b = AddPhone("b", "1000", {}, false);
  Device& c = AddPhone("c", "1000", {}, false);
  // Seated one after another, so that a is the host and b is next in line when a leaves.
  for (Device* d : {&a, &b, &c}) {
    Press(*d, MenuStake(100));
    ASSERT_TRUE(Until([&] { return Net(*d).InRoom(); }));
    Run(0.2);
  }
  ASSERT_EQ(RoomOf(a), RoomOf(c));
  ASSERT_TRUE(Net(a).IsMasterClient());
  Launcher::Instance.Get(a)->LeaveRoom();
  ASSERT_TRUE(Until([&] { return Net(b).IsMasterClient(); }));
  Run(0.2);
  EXPECT_TRUE(Shown(b, Scene::kStartGameButton));
  EXPECT_FALSE(Shown(c, Scene::kStartGameButton));
  // The start control is for the host once the room holds enough players, and stays.
  EXPECT_TRUE(Shown(b, Scene::kStartGame));
  EXPECT_FALSE(Shown(c, Scene::kStartGame));
}

TEST_F(LobbyTest, FullRoomsAreSkippedForAFreshOne) {
  std::vector<Device*> table;
  // Fills one table to its limit, so the next phone of the same stake has to open a second room.
  for (int i = 0; i < scene::kMaxPlayer; ++i) {
    table.push_back(&AddPhone("p" + std::to_string(i)));
    SitAt(*table.back(), 100);
  }
  ASSERT_EQ(hub.Core().ActorsIn(RoomOf(*table[0])).size(), 6u);
  Device& late = AddPhone("late");
  SitAt(late, 100);
  EXPECT_NE(RoomOf(late), RoomOf(*table[0]));
  EXPECT_EQ(MoneyOf(late), "100");
}

// ---- the back key ----

TEST_F(LobbyTest, BackKeyAtTheTableLeavesThenLoadsTheMainMenuAtOnce) {
  Device& a = AddPhone("a");
  Device& b = AddPhone("b");
  SitAt(a, 100);
  SitAt(b, 100);
  // The 5 s given to Until only bound the wait; the real limit is the 0.5 s measured from this
  // moment.
  const double pressed = Now();
  Back(b);
  // The menu follows as soon as the service has taken the seat away: no empty table meanwhile.
  ASSERT_TRUE(Until([&] { return b.Scenes().ActiveIndex() == scene::kMainMenu; }, 5));
  EXPECT_LT(Now() - pressed, 0.5);
  EXPECT_FALSE(Net(b).InRoom());
  EXPECT_EQ(hub.Core().ActorsIn(RoomOf(a)).size(), 1u) << "the others see the player leave";
  Run(0.2);
  EXPECT_FALSE(Net(b).IsConnectedAndReady()) << "disconnected once out of the room";
  EXPECT_EQ(Logged(b, DeviceLog::Level::Warning, "Leaving the current room..."), 1);
}

TEST_F(LobbyTest, RepeatedBackPressesMakeOneLeave) {
  Device& a = AddPhone("a");
  SitAt(a, 100);
  Back(a);
  // One frame starts the leave without finishing it, so the next two presses fall in the middle of
  // it.
  a.Step();
  Back(a);
  Press(a, "TableCanvas/Switch/" + scenes::StakeButtonName(500));  // and a switch, too
  ASSERT_TRUE(Until([&] { return a.Scenes().ActiveIndex() == scene::kMainMenu; }, 5));
  // Straight back into matchmaking: nothing of the earlier presses may disturb it.
  Run(0.1);
  Press(a, MenuStake(50));
  // Long enough for the new matching and for the 3 s a table switch takes, so a switch still
  // pending from the earlier press would pull the phone away and show.
  Run(8);
  EXPECT_EQ(a.Scenes().ActiveIndex(), scene::kGame);
  EXPECT_TRUE(Net(a).InRoom());
  EXPECT_EQ(MoneyOf(a), "50");
  EXPECT_EQ(Loads(a, scene::kMainMenu), 2);  // the first and the one after the table
  EXPECT_EQ(Logged(a, DeviceLog::Level::Warning, "Leaving the current room..."), 1);
}

TEST_F(LobbyTest, BackKeyOnMatchmakingBeforeARoomLoadsTheMenuAtOnce) {
  Device& a = AddPhone("a");
  Press(a, MenuStake(100));
  // Well short of the 3 s wait, so the phone has asked for no room yet and there is nothing to
  // leave.
  Run(0.5);
  ASSERT_EQ(a.Scenes().ActiveIndex(), scene::kMatchmaking);
  Back(a);
  a.Step();
  a.Step();
  EXPECT_EQ(a.Scenes().ActiveIndex(), scene::kMainMenu);
  EXPECT_EQ(Logged(a, DeviceLog::Level::Warning, "Not in a room to leave."), 1);
}

TEST_F(LobbyTest, BackKeyWhileAJoinIsUnderWayLeavesNoGhostAtTheTable) {
  Device& host = AddPhone("host");
  SitAt(host, 100);
  // With 0.3 s each way, the answer to a join is about 0.6 s off, which leaves a gap to press the
  // back key in.
  Device& slow = AddPhone("slow", "1000", {0.3, 0.3, 0});
  Press(slow, MenuStake(100));
  ASSERT_TRUE(Until([&] {
    return Launcher::Instance.Get(slow) && Launcher::Instance.Get(slow)->AttemptInFlight();
  }));
  Back(slow);
  Run(3);
  EXPECT_EQ(slow.Scenes().ActiveIndex(), scene::kMainMenu);
  // The seat may be granted after the key press, so the phone has to give it up again. Only actor
  // 1, the host, may remain once everything has arrived.
  EXPECT_EQ(hub.Core().ActorsIn(RoomOf(host)), (std::vector<platform::net::ActorNumber>{1}));
  EXPECT_FALSE(Net(slow).InRoom());
}

TEST_F(LobbyTest, BackKeyOnTheMainMenuSignsOutOnce) {
  Device& a = AddPhone("a");
  Back(a);
  Run(0.1);
  Back(a);
  Run(0.1);
  // The exit button shares the open sign-out with the back key, so three tries within 0.2 s still
  // make one request.
  a.Find("MenuCanvas")->AddComponent<ExitBtn>().OnClick();
  Run(0.2);
  EXPECT_EQ(Wiring(a).signOuts, 1) << "one request while the first is unanswered";
  // The app stays open until the sign-out is answered.
  EXPECT_FALSE(a.App().QuitRequested());
  Run(0.5);
  EXPECT_TRUE(a.App().QuitRequested());
  // Quitting tells the backend once more on its own (the sign-out component's quit handler).
  EXPECT_EQ(Wiring(a).signOuts, 2);
  EXPECT_EQ(Logged(a, DeviceLog::Level::Info, "Load Preves scenes"), 1);
}

TEST_F(LobbyTest, BackKeyAndExitWorkAgainAfterASignOutFailedOnTheNetwork) {
  Device& a = AddPhone("a");
  Wiring(a).signOutUnreachable = true;
  Back(a);
  // Long enough for the request to fail. After that it no longer counts as open, and the next
  // press may send a new one.
  Run(1.0);
  ASSERT_EQ(Wiring(a).signOuts, 1);
  EXPECT_FALSE(a.App().QuitRequested());
  EXPECT_EQ(Logged(a, DeviceLog::Level::Error, "Signout Failed: Cannot resolve host"), 1);
  Back(a);
  Run(1.0);
  EXPECT_EQ(Wiring(a).signOuts, 2) << "the back key tries again";
  Wiring(a).signOutUnreachable = false;
  a.Find("MenuCanvas")->AddComponent<ExitBtn>().OnClick();
  Run(0.1);
  EXPECT_EQ(Wiring(a).signOuts, 3) << "and so does the exit button";
  Run(1.0);
  EXPECT_TRUE(a.App().QuitRequested());
}

TEST_F(LobbyTest, BackKeyOnTheSignInSceneQuits) {
  Device& a = AddPhone("a");
  a.Scenes().LoadScene(scene::kSignIn);
  Run(0.1);
  Back(a);
  Run(0.1);
  EXPECT_TRUE(a.App().QuitRequested());
  // From this scene the key quits directly, with no sign-out first.
  EXPECT_EQ(Wiring(a).signOuts, 0);
}

// ---- switching tables ----

TEST_F(LobbyTest, SwitchTableFrom100To500) {
  Device& a = AddPhone("a");
  Device& b = AddPhone("b");
  SitAt(a, 100);
  SitAt(b, 100);
  const std::string first = RoomOf(b);
  // Kept across scene loads, so its disappearance can only come from the switch itself and not
  // from a scene being unloaded.
  GameObject& seating = b.CreateObject(scene::kRoomManagerObject);
  b.DontDestroyOnLoad(seating);
  // The reference turns false once the object is destroyed, so it can still be tested afterwards.
  platform::Ref<GameObject> roomManager(seating);
  const double pressed = Now();
  Press(b, TableStake(500));
  // The checks follow the switch in time: at 1.5 s the room manager is still there, at 2.5 s it is
  // gone while the stake is still 100, and at about 3 s matchmaking opens with 500.
  Run(1.5);
  EXPECT_TRUE(roomManager) << "the room manager goes 2 s after the press";
  // Until the phone is out, the table it sits at still charges its own stake.
  Run(1.0);
  EXPECT_FALSE(roomManager);
  EXPECT_EQ(Level(b).startingMoney, 100);
  ASSERT_TRUE(Until([&] { return b.Scenes().ActiveIndex() == scene::kMatchmaking; }, 2));
  EXPECT_NEAR(Now() - pressed, 3.0, 0.1);
  EXPECT_EQ(Level(b).startingMoney, 500);
  EXPECT_EQ(Logged(b, DeviceLog::Level::Info, "Switching Scenes "), 1);
  ASSERT_TRUE(Until([&] { return b.Scenes().ActiveIndex() == scene::kGame && Net(b).InRoom(); }));
  EXPECT_EQ(MoneyOf(b), "500");
  EXPECT_NE(RoomOf(b), first);
  EXPECT_EQ(hub.Core().ActorsIn(RoomOf(a)).size(), 1u);
}

TEST_F(LobbyTest, SecondSwitchWithinASecondIsRefusedAndTheFirstStakeStands) {
  Device& a = AddPhone("a", "5000");
  SitAt(a, 100);
  Run(0.5);
  const int matchmakingLoads = Loads(a, scene::kMatchmaking);
  Press(a, TableStake(500));
  // Short enough that the first leave is still going on when the second press comes.
  Run(0.6);
  // The buttons stay clickable while the leave goes on; the press itself is refused.
  Press(a, TableStake(1000));
  EXPECT_EQ(Logged(a, DeviceLog::Level::Info, "Already leaving the room."), 1);
  // The refused press must not write its own stake; otherwise the switch under way would end at a
  // 1000 table.
  EXPECT_EQ(TableSetScript::Instance.Get(a)->chipStake, 500);
  ASSERT_TRUE(Until([&] { return a.Scenes().ActiveIndex() == scene::kGame && Net(a).InRoom(); }));
  // Longer than the 3 s of a switch, so a second one started by mistake would show in the counts
  // below.
  Run(4);
  EXPECT_EQ(Loads(a, scene::kMatchmaking), matchmakingLoads + 1);
  EXPECT_EQ(Logged(a, DeviceLog::Level::Info, "Switching Scenes "), 1);
  EXPECT_EQ(Logged(a, DeviceLog::Level::Warning, "Leaving the current room..."), 1);
  EXPECT_EQ(Level(a).startingMoney, 500);
  EXPECT_EQ(MoneyOf(a), "500");
}

TEST_F(LobbyTest, SwitchEndsWhenTheTableSendsThePlayerHomeFirst) {
  Device& a = AddPhone("a");
  SitAt(a, 100);
  Press(a, TableStake(500));
  // Halfway through the 3 s of the switch, so its last step is still to come when the main menu
  // loads.
  Run(1.5);
  a.Scenes().LoadScene(scene::kMainMenu);  // the table sends a player without chips home
  Run(4);
  EXPECT_EQ(a.Scenes().ActiveIndex(), scene::kMainMenu);
  EXPECT_EQ(Loads(a, scene::kMatchmaking), 1) << "only the way to the first table";
  EXPECT_FALSE(Level(a).IsLeaving());
  // The new stake takes effect only when a switch completes, so this one leaves the old value in
  // place.
  EXPECT_EQ(Level(a).startingMoney, 100);
  // And the back key works again: the leave that was cut short holds nothing.
  Press(a, MenuStake(50));
  Run(0.2);
  Back(a);
  Run(0.2);
  EXPECT_EQ(a.Scenes().ActiveIndex(), scene::kMainMenu);
}

TEST_F(LobbyTest, SwitchTableThatIsNotClickableChangesNothing) {
  // Stake 100 needs 200 and stake 500 needs 1000, so 300 is enough for the first table only.
  Device& a = AddPhone("a", "300");  // covers 100, not 500
  SitAt(a, 100);
  Run(0.5);
  ASSERT_FALSE(TableButton(a, 500).button->interactable);
  TableButton(a, 500).OnClick();
  // Outlasts the 3 s a switch would take, so even a late scene change would be noticed.
  Run(4);
  EXPECT_EQ(Level(a).startingMoney, 100);
  EXPECT_EQ(TableSetScript::Instance.Get(a)->chipStake, 0);
  EXPECT_EQ(a.Scenes().ActiveIndex(), scene::kGame);
  EXPECT_TRUE(Net(a).InRoom());
}

// ---- developer balance tools ----

TEST_F(LobbyTest, BalanceToolsStayOffUnlessTurnedOn) {
  Device& a = AddPhone("a");
  std::vector<int32_t> sent;
  const auto install = [&](bool on) {
    wallet::DeveloperTools tools;
    tools.balanceTools = on;
    // Records the amount instead of sending it, so the test sees which tools fired and in what
    // order.
    tools.sendBalance = [&sent](Device&, int32_t amount) {
      sent.push_back(amount);
      return true;
    };
    wallet::DeveloperTools::Install(a, std::move(tools));
  };
  auto& menu = a.Find("MenuCanvas")->AddComponent<BMenu>();
  menu.amount = 777;

  install(false);
  a.GetInput().PressKey(platform::KeyCode::I);
  Run(0.1);
  menu.LoadScene(scene::kMainMenuName);
  Run(0.1);
  EXPECT_TRUE(sent.empty());
  // The first load is the phone's arrival on the menu, the second is the one just asked for.
  EXPECT_EQ(Loads(a, scene::kMainMenu), 2) << "BMenu still loads its scene";

  install(true);
  a.GetInput().PressKey(platform::KeyCode::I);
  Run(0.1);
  // The scene load above replaced the canvas together with the earlier component, so a new one is
  // needed.
  auto& again = a.Find("MenuCanvas")->AddComponent<BMenu>();
  again.amount = 777;
  again.LoadScene(scene::kMainMenuName);
  Run(0.1);
  // The key press sends 30000 and comes first; the 777 is the amount set on the menu component.
  EXPECT_EQ(sent, (std::vector<int32_t>{30000, 777}));
}

TEST_F(LobbyTest, NoDeveloperToolsMeansNoBalanceUpdate) {
  Device& a = AddPhone("a");
  // Nothing was installed on this phone, so the tools count as off and a send reports false.
  EXPECT_FALSE(wallet::DeveloperTools::BalanceToolsOn(a));
  EXPECT_FALSE(wallet::DeveloperTools::SendBalance(a, 5));
}

// ---- the persistent stake holder ----

TEST_F(LobbyTest, FirstLoadLevelStaysForTheWholeRun) {
  Device& a = AddPhone("a");
  LoadLevel* first = LoadLevel::Instance.Get(a);
  first->startingMoney = 42;
  // The newcomer has to give way: the instance is still the first object, only one is left, and
  // the stake of 42 has not been reset.
  a.Scenes().LoadScene(scene::kMatchmaking);  // brings its own copy
  Run(0.2);
  EXPECT_EQ(LoadLevel::Instance.Get(a), first);
  EXPECT_EQ(a.FindObjectsOfType<LoadLevel>().size(), 1u);
  EXPECT_EQ(Level(a).startingMoney, 42);
  EXPECT_EQ(a.App().SleepTimeout(), platform::Application::kNeverSleep);
}

}  // namespace
}  // namespace lobby::testing
