/*
 * Builds the game table's scene in code and offers a few helpers for finding seats and leaving.
 * Build makes the objects first and then wires them together: panels and buttons under the canvas,
 * then the table object, whose round controller is given references to those panels and to the
 * waiting room. Button handlers look up the controller or level loader at the moment of the press,
 * so they hold no pointer to either. RegisterGameScene only hands Build to the device's scene
 * list, along with the player templates.
 */
#include "scenes/GameScene.h"

#include <algorithm>
#include <memory>

#include "cards/CardDatabase.h"
#include "cards/CardDatabaseManager.h"
#include "cards/CardDisplay.h"
#include "cards/GameManager.h"
#include "cards/PlayerCardRank.h"
#include "lobby/LoadLevel.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Image.h"
#include "platform/engine/Panel.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkView.h"
#include "scenes/MenuStakeControls.h"
#include "scenes/PlayerControllerTemplate.h"
#include "scenes/TableLinkLost.h"
#include "table/Billboard.h"
#include "table/CardManager.h"
#include "table/CardTurnManager.h"
#include "table/MasterClientManager.h"
#include "table/PlayerController.h"
#include "table/PotKeeper.h"
#include "table/ShowBtn.h"
#include "table/ShowHandler.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowHandler.h"
#include "table/SideShowPanel.h"
#include "table/SpawnManager.h"
#include "table/Spawnpoint.h"
#include "table/TableMessageCatalogue.h"
#include "table/TablePrivacy.h"
#include "table/WaitingPanel.h"
#include "table/WaitingRoom.h"
#include "table/WiningPanel.h"
#include "table/chipPanel.h"
#include "ui/AudioController.h"
#include "ui/CueClips.h"
#include "wallet/WalletObjects.h"

namespace scenes {

using platform::Device;
using platform::GameObject;
using platform::Ref;
using table::TableMessageCatalogue;

namespace {

// Heights of the pot and of the results, below their resting place at the top edge: the pot in
// the lower middle of the felt, the results of a deal over its upper half.
constexpr float kFeltMiddle = -300;
// Shared by the win panel, the side-show announcement, the settling notice and the message panel,
// which all rest at this one spot.
constexpr float kFeltResults = -64;
constexpr float kFeltPrivateMark = -170;

// Creates the object under `parent` and sets its active state at once; panels that wait for their
// moment are made with false.
GameObject& Child(Device& d, GameObject& parent, const char* name, bool active = true) {
  GameObject& object = d.CreateObject(name, &parent);
  object.SetActive(active);
  return object;
}

platform::Text& Label(Device& d, GameObject& parent, const char* name, const char* text = "") {
  auto& label = Child(d, parent, name).AddComponent<platform::Text>();
  label.text = text;
  return label;
}

// The caption is a child object named "Label". Build finds the Show button's text by that name, so
// the two must change together.
platform::Button& MakeButton(Device& d, GameObject& parent, const char* name, const char* caption) {
  GameObject& object = Child(d, parent, name);
  auto& button = object.AddComponent<platform::Button>();
  Label(d, object, "Label", caption);
  return button;
}

// Presses go to whichever round controller the device has when the press happens.
void Bind(Device& d, platform::Button& button, void (table::CardTurnManager::*action)()) {
  // The handler outlives this call, so it keeps the device's address and not the reference
  // parameter. With no round controller at the time, a press does nothing.
  Device* device = &d;
  button.onClick.Connect(button, [device, action] {
    if (auto* manager = table::CardTurnManager::turnManager.Get(*device))
      (manager->*action)();
  });
}

// One player's side of the side-show announcement: a name, a result line and three card visuals,
// each with its own name label. The returned struct only refers to these objects; they belong to
// the scene under `panel`.
table::SideShowPlayerInfo MakePlayerBlock(Device& d, GameObject& panel, const char* name) {
  GameObject& block = Child(d, panel, name);
  table::SideShowPlayerInfo info;
  info.playerName = Label(d, block, "Name");
  info.winnderText = Label(d, block, "Result");
  for (const char* card : {"Card0", "Card1", "Card2"}) {
    GameObject& visual = Child(d, block, card);
    auto& display = visual.AddComponent<cards::CardDisplay>();
    display.cardNameText = Label(d, visual, "Name");
    info.cardImg.emplace_back(display);
  }
  return info;
}

// Order matters in here: the panels come before the table object because its components are given
// references to them, and the waiting room is linked to the manager once both exist.
void Build(Device& d) {
  wallet::EnsureWalletObjects(d);
  // Held until Build returns, so everything created below falls within this scope.
  auto scope = d.Build();

  GameObject& audioObject = d.CreateObject("AudioController");
  ui::CueClips::Assign(audioObject.AddComponent<ui::AudioController>());
  d.CreateObject("LinkLost").AddComponent<TableLinkLost>();

  GameObject& game = d.CreateObject("GameManager");
  auto& gameManager = game.AddComponent<cards::GameManager>();
  // One pack, shared by the game manager here and the card database manager at the end, so both
  // work from the same cards.
  auto pack = std::make_shared<cards::CardDatabase>(cards::CardDatabase::Standard());
  gameManager.cardDatabase = pack;
  gameManager.cardPrefab = PlayerControllerTemplate::kCardVisual;
  // The table size and the player limit come from the same constant as the loop over seat
  // positions, which keeps a position for every player allowed.
  gameManager.tableSize = GamePaths::kSeatPositions;
  gameManager.MinPlayer = 2;
  gameManager.MaxPlayer = GamePaths::kSeatPositions;

  // Seat positions round the table.
  GameObject& spawnObject = d.CreateObject(GamePaths::kSpawnManager);
  auto& spawns = spawnObject.AddComponent<table::SpawnManager>();
  for (int k = 0; k < GamePaths::kSeatPositions; ++k) {
    GameObject& point = Child(d, spawnObject, ("Seat" + std::to_string(k)).c_str());
    // Positions lie 10 apart on one line: Seat0 at x = 0, Seat1 at 10, Seat4 at 40.
    point.SetPosition({static_cast<float>(k) * 10.0f, 0, 0});
    spawns.spawnpoints.emplace_back(point.AddComponent<table::Spawnpoint>());
  }

  GameObject& canvas = d.CreateObject("Canvas");

  GameObject& waiting = Child(d, canvas, "WaitingPanel");
  auto& waitingPanel = waiting.AddComponent<table::WaitingPanel>();
  Label(d, waiting, "Label", "Waiting for players");

  GameObject& pot = Child(d, canvas, "TotalChips");
  // In the middle of the felt; the results of a deal stack under it.
  pot.SetPosition({0, kFeltMiddle, 0});
  pot.AddComponent<table::TotolChips>().totalChipsTxt = Label(d, pot, "Label", "0");

  // The local player's call controls.
  GameObject& controls = Child(d, canvas, "CallControls");
  controls.AddComponent<platform::Panel>();
  platform::Button& call = MakeButton(d, controls, "Call", "Chaal");
  call.gameObject().AddComponent<table::callbtn>();
  // The trailing underscore keeps this button apart from `pack`, the card database above.
  platform::Button& pack_ = MakeButton(d, controls, "Pack", "Pack");
  platform::Button& show = MakeButton(d, controls, "Show", "Show");
  auto& showBtn = show.gameObject().AddComponent<table::ShowBtn>();
  // MakeButton has just made this child, so the lookup finds it and the result is used without a
  // check.
  showBtn._showText = show.gameObject().FindChild("Label")->GetComponent<platform::Text>();
  Bind(d, call, &table::CardTurnManager::PlayerCall);
  Bind(d, pack_, &table::CardTurnManager::PlayerFold);
  Bind(d, show, &table::CardTurnManager::PlayerShowDown);

  // PressExit reaches this button and the question below through path constants in GamePaths, so
  // the object names given here have to agree with those constants.
  platform::Button& exit = MakeButton(d, canvas, "Exit", "Exit");
  exit.gameObject().SetPosition({-564, 322, 0});  // the top left corner, away from the play
  // Kept by the handlers below, so the device has to outlive these buttons.
  Device* device = &d;
  // Shared by the exit button, when there is nothing to ask, and by the question's Leave button.
  // Without a level loader it does nothing.
  auto leave = [device] {
    if (auto* level = lobby::LoadLevel::Instance.Get(*device)) {
      level->LoadPreviews();
      device->Log().Info("Load Preves scenes");
    }
  };
  // Leaving mid-deal gives up what the seat has staked: the player is asked first.
  GameObject& confirm = Child(d, canvas, "ExitConfirm", false);
  confirm.AddComponent<platform::Panel>();
  // References rather than raw pointers go into the handlers, which test them again at each press.
  Ref<platform::Text> question(Label(d, confirm, "Message"));
  platform::Button& leaveButton = MakeButton(d, confirm, "Leave", "Leave");
  // The back button of a dialog: the front end shows the question over the table.
  platform::Button& stayButton = MakeButton(d, confirm, "Back", "Stay");
  Ref<GameObject> confirmRef(confirm);
  exit.onClick.Connect(exit, [device, leave, confirmRef, question] {
    auto* manager = table::CardTurnManager::turnManager.Get(*device);
    auto* seat = OwnSeat(*device);
    // The question is asked only while a deal is in play and the device's own seat has put
    // something in: a stake of 0, or no seat at all, leaves at once. Each pointer is tested before
    // it is used, so the order of the conditions matters.
    if (manager && seat && manager->DealInPlay() && seat->stakedThisDeal > 0 && confirmRef) {
      // The amount is written at each press, before the panel shows, because the stake can differ
      // from one press to the next.
      if (question)
        question.Get()->text = ExitQuestion(seat->stakedThisDeal);
      confirmRef.Get()->SetActive(true);
      return;
    }
    leave();
  });
  leaveButton.onClick.Connect(leaveButton, [leave, confirmRef] {
    // The question is closed before leaving, so it does not stay open if there is no level loader
    // to act.
    if (confirmRef)
      confirmRef.Get()->SetActive(false);
    leave();
  });
  stayButton.onClick.Connect(stayButton, [confirmRef] {
    if (confirmRef)
      confirmRef.Get()->SetActive(false);
  });
  // The switch-table buttons, one per stake, in a column down the top right corner, mirroring
  // the exit button: the bottom edge belongs to the player's own call bar.
  AddSwitchTableControls(d, canvas, nullptr);
  // The column starts level with the exit button and steps down by 48: the first three stakes land
  // at 322, 274 and 226.
  float y = 322;
  for (int32_t stake : lobby::scene::kTableStakes) {
    // Buttons are found by the name derived from the stake. One that is not found leaves a gap,
    // since `y` moves on regardless and the others keep their places.
    if (GameObject* button = canvas.FindChild(StakeButtonName(stake)))
      button->SetPosition({564, y, 0});
    y -= 48;
  }

  // Result panels.
  GameObject& win = Child(d, canvas, "WinPanel", false);
  win.SetPosition({0, kFeltResults, 0});
  auto& winPanel = win.AddComponent<table::WiningPanel>();
  GameObject& winner = Child(d, win, "Winner");
  winPanel.winnerPlayer = Label(d, winner, "Label");

  GameObject& request = Child(d, canvas, "SideShowPanel");
  auto& sideShowPanel = request.AddComponent<table::SideShowPanel>();
  sideShowPanel.countdownText = Label(d, request, "Countdown");
  sideShowPanel.userNameText = Label(d, request, "UserName");
  sideShowPanel.acceptButton = MakeButton(d, request, "Accept", "Accept");
  sideShowPanel.rejectButton = MakeButton(d, request, "Reject", "Deny");

  GameObject& announce = Child(d, canvas, "SideShowAnouncePanel", false);
  announce.SetPosition({0, kFeltResults, 0});
  auto& announcePanel = announce.AddComponent<table::SideShowAnouncePanel>();
  // The blocks are told apart by their place in PlayerInfo, so the order of these two calls
  // decides which is index 0 and which is 1.
  announcePanel.PlayerInfo.push_back(MakePlayerBlock(d, announce, "Player0"));
  announcePanel.PlayerInfo.push_back(MakePlayerBlock(d, announce, "Player1"));

  // A private table says so, and that its last deal checked out; the front end fills it in
  // from the table's privacy state and leaves it off an ordinary table.
  GameObject& privateMark = Child(d, canvas, "PrivateMark");
  // At -170 the mark sits between the results at -64 and the pot at -300.
  privateMark.SetPosition({0, kFeltPrivateMark, 0});
  Label(d, privateMark, "Label");

  // Filled in by the front end while a show or side show is being settled, where its result
  // will show.
  GameObject& asked = Child(d, canvas, "ShowAsked");
  asked.SetPosition({0, kFeltResults, 0});
  Label(d, asked, "Label");

  GameObject& message = Child(d, canvas, "SideShowWiningPanel");
  message.SetPosition({0, kFeltResults, 0});
  auto& messagePanel = message.AddComponent<table::SideShowWiningPanel>();
  messagePanel.msg = Label(d, message, "Message");

  // The table object: round controller, rank store, show and side-show handlers.
  GameObject& tableObject = d.CreateObject(GamePaths::kTable);
  // The rank store below sends and receives through this same view, so the view is added first.
  auto& tableView = tableObject.AddComponent<platform::net::NetworkView>();
  tableView.SetSceneViewID(GamePaths::kTableViewId);
  auto& manager = tableObject.AddComponent<table::CardTurnManager>();
  auto& store = tableObject.AddComponent<cards::PlayerCardRank>();
  store.ConnectView(tableView, TableMessageCatalogue::Get("UpdateCardRanksRPC"),
                    TableMessageCatalogue::Get("ClearAllListRPC"));
  // The store is given the manager as a plain Component, so the reference is converted explicitly.
  store.ctManager = Ref<platform::Component>(manager);
  // Records are kept only for seats at this table.
  store.seatFilter = [device](int32_t seatId) {
    // Both lists are looked up afresh on each call, since seats come and go after the scene is
    // built. A seat counts if it is in either the waiting room's list or the round controller's.
    auto* room = table::WaitingRoom::instance.Get(*device);
    auto* turn = table::CardTurnManager::turnManager.Get(*device);
    if (room)
      for (const auto& seat : room->pController)
        if (seat && seat->SeatId() == seatId)
          return true;
    if (turn)
      for (const auto& seat : turn->playerControllers)
        if (seat && seat->SeatId() == seatId)
          return true;
    // In neither list, or with neither object present, the seat is not of this table.
    return false;
  };
  auto& showHandler = tableObject.AddComponent<table::ShowHandler>();
  auto& sideShow = tableObject.AddComponent<table::SideShowHandler>();
  // The show and side-show handlers share one request panel, and below also one message panel and
  // one announcement panel, so whichever of them acts uses the same objects on screen.
  for (auto* handlerPanels : {&showHandler.sideShowPanel, &sideShow.sideShowPanel})
    *handlerPanels = Ref<table::SideShowPanel>(sideShowPanel);
  showHandler.sideShowWinningPanel = sideShow.sideShowWinningPanel = messagePanel;
  showHandler.sideShowAnnouncePanel = sideShow.sideShowAnnouncePanel = announcePanel;
  // The link back: of the two handlers sharing this panel, the side-show handler is the one the
  // panel knows.
  sideShowPanel._sideShowHandler = sideShow;
  tableObject.AddComponent<table::MasterClientManager>();
  tableObject.AddComponent<table::TablePrivacy>();
  tableObject.AddComponent<table::PotKeeper>();
  tableObject.AddComponent<table::PlayerDisconnectHandler>();

  // From here on the round controller gets everything it drives. Any field left out would stay
  // unset, as nothing else in Build fills it.
  manager.chipTemplate = PlayerControllerTemplate::kChipToken;
  manager.totalChipPanel = pot;
  manager.winPanel = winPanel;
  manager.waitingPanel = waitingPanel;
  manager.m_showBtn = showBtn;
  // This is the whole group of call controls, despite the field's name; the single Call button
  // goes into callButton on the next line.
  manager._callbtn = controls;
  manager.callButton = call.gameObject();
  manager.packButton = pack_.gameObject();
  // These three take the panel objects themselves, whereas winPanel and waitingPanel above take
  // the components on them.
  manager.sideShowResultPanel = announce;
  manager.sideShowRequestPanel = request;
  manager.sideShowMessagePanel = message;

  GameObject& waitingObject = d.CreateObject(GamePaths::kWaitingRoom);
  waitingObject.AddComponent<platform::net::NetworkView>().SetSceneViewID(
      GamePaths::kWaitingRoomViewId);
  // Made after the manager, so the link is set here and not with the others above.
  manager.waitingRoom = waitingObject.AddComponent<table::WaitingRoom>();

  GameObject& dealer = d.CreateObject(GamePaths::kDealer);
  dealer.AddComponent<platform::net::NetworkView>().SetSceneViewID(GamePaths::kDealerViewId);
  dealer.AddComponent<table::CardManager>();

  GameObject& database = d.CreateObject(GamePaths::kCardDatabase);
  auto& databaseView = database.AddComponent<platform::net::NetworkView>();
  databaseView.SetSceneViewID(GamePaths::kCardDatabaseViewId);
  auto& databaseManager = database.AddComponent<cards::CardDatabaseManager>();
  // The same shared pack the game manager holds, not a second copy.
  databaseManager.cardDatabase = pack;
  databaseManager.ConnectView(databaseView, TableMessageCatalogue::Get("ReceiveCardDatabase"));
}

}  // namespace

// Nothing is built yet: the scene list keeps the address of Build, and the templates that the
// scene refers to by name are registered beside it.
void RegisterGameScene(Device& device) {
  device.Scenes().Register(GamePaths::kBuildIndex, GamePaths::kSceneName, &Build);
  PlayerControllerTemplate::Register(device);
}

// The first seat that is this device's own and not on its way out. Null when there is none, as
// before a seat is taken, so callers must check. The pointer is not owned; look it up again rather
// than keep it.
table::PlayerController* OwnSeat(Device& device) {
  for (auto* seat : device.FindObjectsOfType<table::PlayerController>(true))
    if (seat->isMine && !seat->IsDestroying())
      return seat;
  return nullptr;
}

// A stake of 200 gives "Leave the table? Your stake of 200 stays in the pot."
std::string ExitQuestion(int32_t staked) {
  return "Leave the table? Your stake of " + std::to_string(staked) + " stays in the pot.";
}

// Leaves the table in one call, answering the question if it comes up. It relies on the exit
// button's handler having run by the time Press returns, since the panel's state is read straight
// after.
platform::EventSystem::Result PressExit(Device& device) {
  const auto pressed = device.Events().Press(GamePaths::kExit);
  // The exit button could not be pressed: the caller gets that result, and the question is not
  // touched.
  if (pressed != platform::EventSystem::Result::Done)
    return pressed;
  GameObject* confirm = device.Find(GamePaths::kExitConfirm);
  // No question is showing, so the exit press has already asked to leave and its result stands.
  if (!confirm || !confirm->activeInHierarchy())
    return pressed;
  // The question is open; the result is now that of its Leave button.
  return device.Events().Press(GamePaths::kExitLeave);
}

// The table's seats in rising order of SeatId, so ids 7, 3 and 5 come back as 3, 5, 7 whatever
// order the device lists them in. The pointers are not owned and hold only as long as the seats
// do.
std::vector<table::PlayerController*> Seats(Device& device) {
  auto seats = device.FindObjectsOfType<table::PlayerController>(true);
  // Seats being destroyed may still be listed by the device, so they are dropped before the sort.
  std::erase_if(seats, [](auto* s) { return s->IsDestroying(); });
  std::sort(seats.begin(), seats.end(), [](auto* a, auto* b) { return a->SeatId() < b->SeatId(); });
  return seats;
}

}  // namespace scenes
