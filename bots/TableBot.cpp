/*
 * Plays the own seat by polling the table each frame. Update does nothing until the table scene is
 * active and the seat is found; from then on it takes the call controls being shown as the sign
 * that the turn is the bot's. When they appear it draws once whether to sit the turn out and how
 * long to think; when that time is up it reads a fresh TableScreen, lets ChooseTurnAction decide
 * and presses the matching button. A turn ends for the bot when the controls disappear again.
 */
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

std::string SeatSeePath(platform::Device& device) {
  table::PlayerController* seat = scenes::OwnSeat(device);
  if (!seat)
    return {};
  return seat->gameObject().Path() + "/" + paths::kSeatSee;
}

}  // namespace

TableScreen TableBot::ReadScreen(platform::Device& device) {
  // Each field starts closed, so a seatless screen makes ChooseTurnAction answer None.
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
  if (const std::string see = SeatSeePath(device); !see.empty()) {
    s.canSee = Reachable(device, see);
    s.seeLabel = Label(device, see + "/Label");
  }
  return s;
}

double TableBot::Uniform() {
  // Shifting a 64-bit draw right by 11 leaves 53 bits, which a double holds exactly; scaled by
  // 2^-53 the result is at least 0 and below 1.
  return static_cast<double>(rng_.Next() >> 11) * 0x1.0p-53;
}

bool TableBot::Press(const std::string& path, TableAction action) {
  if (GetDevice().Events().Press(path) != platform::EventSystem::Result::Done)
    return false;
  ++presses_[static_cast<int>(action)];
  return true;
}

bool TableBot::FindSeat() {
  if (seat_)
    return true;
  platform::Device& device = GetDevice();
  const int64_t frame = device.GetClock().FrameCount();
  if (frame < nextSeatLookup_)
    return false;
  // A search that misses at frame 100 holds off the next one until frame 110.
  nextSeatLookup_ = frame + 10;
  if (table::PlayerController* seat = scenes::OwnSeat(device))
    seat_ = platform::Ref<table::PlayerController>(*seat);
  return static_cast<bool>(seat_);
}

bool TableBot::ControlsShown() {
  if (!controls_)
    if (platform::GameObject* o = GetDevice().Find(paths::kCallControls))
      controls_ = platform::Ref<platform::GameObject>(*o);
  return controls_ && controls_->activeInHierarchy() && !controls_->IsDestroying();
}

std::string TableBot::SeePath() const {
  return seat_ ? seat_->gameObject().Path() + "/" + paths::kSeatSee : std::string();
}

void TableBot::Update() {
  platform::Device& device = GetDevice();
  if (device.Scenes().ActiveIndex() != paths::kBuildIndex || !FindSeat())
    return;
  const double now = device.Time();

  if (!ControlsShown()) {
    // onTurn_ is still true from the previous frame, so an idle turn is counted once, as its
    // controls go away.
    if (onTurn_ && idleTurn_)
      ++idleTurns_;
    onTurn_ = false;
    // Players glance at their cards while others play.
    if (Uniform() < policy.seeOutOfTurn * device.GetClock().DeltaTime()) {
      // The rate times the frame time is the chance per frame: 0.1 per second at 0.02 s a frame
      // gives 0.002, so the frame rate does not change how often the bot looks.
      const std::string see = SeePath();
      if (Reachable(device, see) && Label(device, see + "/Label") == "See")
        Press(see, TableAction::See);
    }
    return;
  }

  if (!onTurn_) {
    onTurn_ = true;
    acted_ = false;
    // With maxIdleInARow at 2, two idle turns running force the third to be played, which sets
    // idleRun_ back to 0.
    idleTurn_ = idleRun_ < policy.maxIdleInARow && Uniform() < policy.idle;
    idleRun_ = idleTurn_ ? idleRun_ + 1 : 0;
    actAt_ = now + policy.thinkMin + Uniform() * (policy.thinkMax - policy.thinkMin);
  }
  if (acted_ || idleTurn_ || now < actAt_)
    return;

  const TableScreen screen = ReadScreen(device);
  const TableAction action = ChooseTurnAction(policy, screen, Uniform(), Uniform());
  switch (action) {
    case TableAction::See:
      // acted_ stays false, so the same turn goes on to a further decision.
      Press(SeePath(), action);
      // A second look at the controls after seeing: the stake and the offers have changed.
      actAt_ = now + policy.thinkMin;
      return;
    case TableAction::Call:
      // A press that did not reach its button leaves acted_ false, and the next frame decides
      // again with new rolls.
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
