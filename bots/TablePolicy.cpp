/*
 * Turns a snapshot of the controls and two rolls into one action; it keeps no state, so equal
 * inputs give equal choices.
 */
#include "bots/TablePolicy.h"

namespace bots {

const char* ActionName(TableAction action) {
  switch (action) {
    case TableAction::None:
      return "none";
    case TableAction::See:
      return "see";
    case TableAction::Call:
      return "call";
    case TableAction::Pack:
      return "pack";
    case TableAction::Show:
      return "show";
  }
  return "none";
}

TableAction ChooseTurnAction(const TablePolicy& policy, const TableScreen& screen, double roll,
                             double roll2) {
  if (!screen.callControls)
    return TableAction::None;
  if (screen.canSee && screen.seeLabel == "See" && roll < policy.see)
    return TableAction::See;
  if (screen.canShow) {
    const double chance = screen.showLabel == "Show" ? policy.show : policy.sideShow;
    if (roll2 < chance)
      return TableAction::Show;
  }
  // Show and pack share roll2 from opposite ends: with show 0.4 and pack 0.12, below 0.4 shows,
  // above 0.88 packs, and between them the bot calls.
  if (screen.canPack && roll2 > 1.0 - policy.pack)
    return TableAction::Pack;
  if (screen.canCall)
    return TableAction::Call;
  return screen.canPack ? TableAction::Pack : TableAction::None;
}

}  // namespace bots
