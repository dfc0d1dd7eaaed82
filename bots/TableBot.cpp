#include "bots/TableBot.h"

#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Text.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "table/PlayerController.h"

namespace bots {
namespace {

namespace paths = scenes::GamePaths;

// True when a finger could press the button at `path` now.
bool Reachable(platform::Device& device, const std::string& path) {
  platform::GameObject* o = device.Find(path);
  if (!o || o->IsDestroying() || !o->activeInHierarchy())
    return false;
  auto* button = o->GetComponent<platform::Button>();
  return button && button->enabled() && button->interactable;
}

std::string Label(platform::Device& device, const std::string& path) {
  platform::GameObject* o = device.Find(path);
  auto* text = o ? o->GetComponent<platform::Text>() : nullptr;
  return text ? text->text : std::string();
}

std::string SeePath(platform::Device& device) {
  table::PlayerController* seat = scenes::OwnSeat(device);
  if (!seat)
    return {};
  return seat->gameObject().Path() + "/" + paths::kSeatSee;
}

}  // namespace

TableScreen TableBot::ReadScreen(platform::Device& device) {
  TableScreen s;
  // Until the player has a seat, nothing on the table is the player's to press.
  if (!scenes::OwnSeat(device))
    return s;
  if (platform::GameObject* controls = device.Find(paths::kCallControls))
    s.callControls = controls->activeInHierarchy() && !controls->IsDestroying();
  s.canCall = Reachable(device, paths::kCall);
  s.canPack = Reachable(device, paths::kPack);
  s.canShow = Reachable(device, paths::kShow);
  s.showLabel = Label(device, paths::kShowLabel);
  if (const std::string see = SeePath(device); !see.empty()) {
    s.canSee = Reachable(device, see);
    s.seeLabel = Label(device, see + "/Label");
  }
  return s;
}

double TableBot::Uniform() {
  return static_cast<double>(rng_.Next() >> 11) * 0x1.0p-53;
}

bool TableBot::Press(const std::string& path, TableAction action) {
  if (GetDevice().Events().Press(path) != platform::EventSystem::Result::Done)
    return false;
  ++presses_[static_cast<int>(action)];
  return true;
}

void TableBot::Update() {
  platform::Device& device = GetDevice();
  if (device.Scenes().ActiveIndex() != paths::kBuildIndex)
    return;
  const TableScreen screen = ReadScreen(device);
  const double now = device.Time();

  if (!screen.callControls) {
    if (onTurn_ && idleTurn_)
      ++idleTurns_;
    onTurn_ = false;
    // Players glance at their cards while others play.
    if (screen.canSee && screen.seeLabel == "See" &&
        Uniform() < policy.seeOutOfTurn * device.GetClock().DeltaTime())
      Press(SeePath(device), TableAction::See);
    return;
  }

  if (!onTurn_) {
    onTurn_ = true;
    acted_ = false;
    idleTurn_ = idleRun_ < policy.maxIdleInARow && Uniform() < policy.idle;
    idleRun_ = idleTurn_ ? idleRun_ + 1 : 0;
    actAt_ = now + policy.thinkMin + Uniform() * (policy.thinkMax - policy.thinkMin);
  }
  if (acted_ || idleTurn_ || now < actAt_)
    return;

  const TableAction action = ChooseTurnAction(policy, screen, Uniform(), Uniform());
  switch (action) {
    case TableAction::See:
      Press(SeePath(device), action);
      // A second look at the controls after seeing: the stake and the offers have changed.
      actAt_ = now + policy.thinkMin;
      return;
    case TableAction::Call:
      acted_ = Press(paths::kCall, action);
      return;
    case TableAction::Pack:
      acted_ = Press(paths::kPack, action);
      return;
    case TableAction::Show:
      acted_ = Press(paths::kShow, action);
      return;
    case TableAction::None:
      return;
  }
}

}  // namespace bots
