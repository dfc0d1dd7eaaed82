#pragma once

#include <array>
#include <cstdint>

#include "bots/TablePolicy.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Random.h"
#include "platform/engine/Ref.h"

namespace table {
class PlayerController;
}

namespace bots {

// Plays the own seat at the table of its device the way a person would: it reads the table's
// controls and labels and presses buttons through the event system, nothing else. Put it on an
// object that survives scene loads; it waits quietly wherever no table is shown.
class TableBot : public platform::Component {
 public:
  explicit TableBot(TablePolicy policy = {}, uint64_t seed = 1) : policy(policy), rng_(seed) {}

  TablePolicy policy;

  // Presses that reached their button, by action.
  int Presses(TableAction action) const { return presses_[static_cast<int>(action)]; }
  // Turns the bot let run out on purpose.
  int IdleTurns() const { return idleTurns_; }

  // The controls as they stand on the device now.
  static TableScreen ReadScreen(platform::Device& device);

 protected:
  void Update() override;

 private:
  double Uniform();
  bool Press(const std::string& path, TableAction action);
  // The own seat and the call controls, looked up again only once they have gone: a bot looks
  // at the screen every frame, and finding them afresh each time would cost more than the
  // whole table's frame.
  bool FindSeat();
  bool ControlsShown();
  std::string SeePath() const;

  platform::SeededRandom rng_;
  std::array<int, 5> presses_{};
  int idleTurns_ = 0;
  int idleRun_ = 0;
  bool onTurn_ = false;    // the controls were shown at the last frame
  bool acted_ = false;     // this turn's action has been pressed
  bool idleTurn_ = false;  // this turn is left to the timer
  double actAt_ = 0;
  platform::Ref<table::PlayerController> seat_;
  platform::Ref<platform::GameObject> controls_;
  int64_t nextSeatLookup_ = 0;  // frame of the next search while seatless
};

}  // namespace bots
