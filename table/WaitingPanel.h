#pragma once

#include "platform/engine/Component.h"

namespace table {

// The panel shown while the table waits for players; only its visibility is used.
class WaitingPanel : public platform::Component {};

// Marker on the call button, by which the round controller finds the call controls.
class callbtn : public platform::Component {};

}  // namespace table
