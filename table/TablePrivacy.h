#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace table {

// What the table's screen shows of a private table: that the table is one, and that this
// device has checked the deal just played against the seeds revealed after it. The dealing code
// of private tables sets them; the screen only reads them. On the table object, one per scene.
class TablePrivacy : public platform::Component {
 public:
  static inline const platform::DeviceStatic<TablePrivacy> current;  // latest wins

  bool isPrivate = false;
  // True once the deal just played checked out; false again when the next deal starts.
  bool dealVerified = false;
  // The deal just played did not check out against what was revealed: the player is warned.
  bool dealFailed = false;
  // The hands the dealer has shown this device in private deal `shownDeal` (the two of a show
  // or of a side show it is in), by seat id, three card names each. The other seats' cards on a
  // private table stay face down in the seat records, so a revealed hand is read from here.
  int32_t shownDeal = 0;
  std::map<int32_t, std::vector<std::string>> shownHands;

 protected:
  void Awake() override { current.Set(GetDevice(), this); }
};

}  // namespace table
