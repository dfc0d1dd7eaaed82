#pragma once

#include <string>

#include "platform/net/NetworkCallbacks.h"

namespace scenes {

// At the table, a link the transport could not get back (the room went on without this device)
// leaves the player at a table nobody plays with it any more. This takes the player to the main
// menu, which shows the balance the backend holds, and tells them why there in the status
// banner. It goes with its object to the menu, says it once the banner is there, and is gone.
class TableLinkLost final : public platform::net::NetworkCallbacks {
 public:
  // How long it waits on the way for the menu's banner before it gives up saying it.
  static constexpr double kWaitForMenuSeconds = 10.0;

  // Whatever the transport's reason (its own words are for the log), the player hears that the
  // table went on without them.
  void OnDisconnected(const std::string& cause) override;

 protected:
  void Update() override;

 private:
  std::string pending_;
  double since_ = -1;
};

}  // namespace scenes
