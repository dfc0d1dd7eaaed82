#pragma once

#include <cstdint>
#include <string>

namespace bots {

// What a player sees of the table's controls: which of them a finger can reach now, and the
// labels that tell them apart.
struct TableScreen {
  bool callControls = false;  // shown while the own seat holds the turn
  bool canCall = false;
  bool canPack = false;
  bool canShow = false;
  std::string showLabel;  // "Show" or "Side Show"
  bool canSee = false;
  std::string seeLabel;  // "See" until the cards are seen
};

enum class TableAction { None, See, Call, Pack, Show };
const char* ActionName(TableAction action);

// How a bot plays. Chances are per decision, rates per second of play.
struct TablePolicy {
  double see = 0.45;          // look at the cards when the turn starts blind
  double show = 0.4;          // ask for a show when it is offered
  double sideShow = 0.5;      // ask for a side show when it is offered
  double pack = 0.12;         // pack instead of calling
  double idle = 0.02;         // let the turn timer run out
  int maxIdleInARow = 2;      // the table closes the app after too many missed turns
  double seeOutOfTurn = 0.1;  // rate of looking at the cards while another player is on turn
  double thinkMin = 0.2;      // seconds before acting on a turn
  double thinkMax = 1.0;
};

// The decision of one moment of a turn: `roll` and `roll2` are uniform in [0, 1).
TableAction ChooseTurnAction(const TablePolicy& policy, const TableScreen& screen, double roll,
                             double roll2);

}  // namespace bots
