#include "bots/AppBot.h"

#include <string>

#include "bots/TableBot.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/GameObject.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "scenes/MainMenuScene.h"
#include "scenes/MenuStakeControls.h"
#include "scenes/SignInScene.h"

namespace bots {
namespace {

using platform::EventSystem;

bool Shown(platform::Device& device, const std::string& path) {
  platform::GameObject* o = device.Find(path);
  return o && !o->IsDestroying() && o->activeInHierarchy();
}

// True when a finger could press the button at `path` now.
bool Reachable(platform::Device& device, const std::string& path) {
  if (!Shown(device, path))
    return false;
  auto* button = device.Find(path)->GetComponent<platform::Button>();
  return button && button->enabled() && button->interactable;
}

std::string MenuStakePath(int32_t stake) {
  return std::string(scenes::MainMenuScene::kStakeButtons) + "/" + scenes::StakeButtonName(stake);
}

}  // namespace

const char* AppBot::StageName(Stage stage) {
  switch (stage) {
    case Stage::SignIn:
      return "sign-in";
    case Stage::MainMenu:
      return "main-menu";
    case Stage::Matchmaking:
      return "matchmaking";
    case Stage::Table:
      return "table";
    case Stage::Idle:
      return "idle";
    case Stage::Broke:
      return "broke";
    case Stage::Failed:
      return "failed";
  }
  return "?";
}

TableBot* AppBot::Table() const {
  return table_.Get();
}

void AppBot::Awake() {
  GetDevice().DontDestroyOnLoad(gameObject());
  table_ = gameObject().AddComponent<TableBot>(plan_.policy, seed_);
}

void AppBot::SwitchTable(int32_t stake) {
  wantsStake_ = stake;
  wantsLeave_ = false;
  if (stage_ == Stage::Idle || stage_ == Stage::Broke)
    stage_ = Stage::MainMenu;
}

void AppBot::LeaveTable() {
  wantsLeave_ = true;
  wantsStake_ = 0;
}

bool AppBot::Ready() {
  auto& d = GetDevice();
  if (!d.Scenes().IsSceneStarted() || d.Scenes().IsLoadPending())
    return false;
  if (d.Scenes().ActiveIndex() != scene_) {
    scene_ = d.Scenes().ActiveIndex();
    sceneSince_ = d.Time();
    nextStepAt_ = d.Time() + plan_.thinkSeconds;
    typed_ = false;
    pressedLeave_ = false;
    return false;
  }
  return d.Time() >= nextStepAt_;
}

void AppBot::Update() {
  if (stage_ == Stage::Failed || !Ready())
    return;
  switch (scene_) {
    case lobby::scene::kSignIn:
      OnSignIn();
      break;
    case lobby::scene::kMainMenu:
      OnMainMenu();
      break;
    case lobby::scene::kMatchmaking:
      OnMatchmaking();
      break;
    case lobby::scene::kGame:
      OnTable();
      break;
    default:
      break;
  }
}

void AppBot::OnSignIn() {
  using scenes::SignInScene;
  auto& d = GetDevice();
  stage_ = Stage::SignIn;
  auto& events = d.Events();
  if (!typed_) {
    if (events.Type(SignInScene::kPhone, plan_.phone) != EventSystem::Result::Done ||
        events.Type(SignInScene::kPassword, plan_.password) != EventSystem::Result::Done)
      return;
    typed_ = true;
  }
  // A refused or failed sign-in shows the retry panel; a person closes it and tries again.
  if (Reachable(d, SignInScene::kRetryClose))
    events.Press(SignInScene::kRetryClose);
  const bool due = signInPresses_ == 0 || d.Time() - sceneSince_ >= plan_.signInPatience;
  if (!due)
    return;
  if (signInPresses_ >= plan_.signInAttempts) {
    stage_ = Stage::Failed;
    d.Log().Warning("Bot gave up signing in as " + plan_.phone);
    return;
  }
  if (events.Press(SignInScene::kSignIn) == EventSystem::Result::Done) {
    ++signInPresses_;
    sceneSince_ = d.Time();
  }
}

void AppBot::OnMainMenu() {
  auto& d = GetDevice();
  if (wantsLeave_) {
    wantsLeave_ = false;
    stage_ = Stage::Idle;
  }
  if (wantsStake_ != 0) {
    plan_.stake = wantsStake_;
    wantsStake_ = 0;
  }
  if (stage_ == Stage::Idle || stage_ == Stage::Broke)
    return;
  stage_ = Stage::MainMenu;
  // The stake buttons open a second after the menu shows, once they have read the balance.
  if (d.Time() - sceneSince_ < 1.5)
    return;
  if (d.Events().Press(MenuStakePath(plan_.stake)) == EventSystem::Result::Done) {
    ++stakePresses_;
    nextStepAt_ = d.Time() + 2.0;  // the matchmaking scene is on its way
    return;
  }
  // The chosen stake is out of reach: the best one the balance still covers, else nothing.
  for (auto it = lobby::scene::kTableStakes.rbegin(); it != lobby::scene::kTableStakes.rend(); ++it)
    if (*it < plan_.stake && Reachable(d, MenuStakePath(*it))) {
      plan_.stake = *it;
      return;
    }
  stage_ = Stage::Broke;
}

void AppBot::OnMatchmaking() {
  auto& d = GetDevice();
  stage_ = Stage::Matchmaking;
  // Stuck: a person gives up and goes back to the menu, which offers the stake again.
  if (d.Time() - sceneSince_ >= plan_.matchmakingPatience) {
    d.Log().Warning("Bot found no table in " + std::to_string(plan_.matchmakingPatience) + " s");
    d.GetInput().PressKey(platform::KeyCode::Escape);
    sceneSince_ = d.Time();
  }
}

bool AppBot::PressSwitchButton(int32_t stake) {
  auto& d = GetDevice();
  const std::string path =
      std::string(scenes::GamePaths::kSwitchTable) + "/" + scenes::StakeButtonName(stake);
  return Reachable(d, path) && d.Events().Press(path) == EventSystem::Result::Done;
}

void AppBot::OnTable() {
  auto& d = GetDevice();
  if (stage_ != Stage::Table) {
    stage_ = Stage::Table;
    ++tablesReached_;
  }
  if (pressedLeave_) {
    // A switch pressed on a table whose link has gone has no room to leave, so nothing moves;
    // a leave that has not taken the phone off the table well after the longest payout wait
    // is given up for the exit button, as a person would.
    if (d.Time() - leavePressedAt_ > kLeaveGivenUpSeconds &&
        scenes::PressExit(d) == EventSystem::Result::Done) {
      d.Log().Warning("Bot's leave did not take it off the table; pressing Exit");
      leavePressedAt_ = d.Time();
    }
    return;  // the leave is under way
  }
  if (wantsStake_ != 0) {
    if (PressSwitchButton(wantsStake_)) {
      ++switchPresses_;
      plan_.stake = wantsStake_;
      wantsStake_ = 0;
      pressedLeave_ = true;
      leavePressedAt_ = d.Time();
      return;
    }
    // The button opens a moment after the table shows; closed after that, the balance does not
    // cover the stake, and the main menu (which keeps the wish) offers the best one it does.
    if (d.Time() - sceneSince_ < 1.0)
      return;
    d.Log().Warning("Bot found the switch to " + std::to_string(wantsStake_) +
                    " closed; going round by the main menu");
    if (scenes::PressExit(d) == EventSystem::Result::Done) {
      ++switchesByMenu_;
      pressedLeave_ = true;
      leavePressedAt_ = d.Time();
    }
    return;
  }
  if (wantsLeave_ && scenes::PressExit(d) == EventSystem::Result::Done) {
    pressedLeave_ = true;
    leavePressedAt_ = d.Time();
  }
}

}  // namespace bots
