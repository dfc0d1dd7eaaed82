#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "sim/FullFlowSim.h"

namespace app {

// Where the demo can be shown: a display in the environment, or none (and why not).
std::optional<std::string> NoDisplayReason();

// Plays `run` with the demo account's phone in a window, for the person at the screen, while the
// bots' phones play theirs; the table keeps to the wall clock. Runs until the window is closed or
// the phone closes itself, then winds the table down and checks the books as the headless demo
// does. No value, with `why` set, when no window can be opened; nothing has run then. With
// `watch`, a bot plays the window's phone through its buttons, as it plays the others.
std::optional<int> RunWindowDemo(sim::FullFlowRun run, std::ostream& out, std::ostream& err,
                                 std::string* why, bool watch = false);

}  // namespace app
