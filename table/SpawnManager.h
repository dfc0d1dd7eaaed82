#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"

namespace platform {
class GameObject;
}

namespace table {

class PlayerController;
class Spawnpoint;

// The table's seat positions: every device seats its own player at position 0 and the others
// after it by ascending seat id, and the turn search walks these positions.
class SpawnManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<SpawnManager> Instance;  // the latest wins
  std::vector<platform::Ref<Spawnpoint>> spawnpoints;

  platform::GameObject* GetSpawnpoint();
  void SetPlayersPose();
  // The seat at position i that can take the turn (in the deal, not packed, not on turn).
  PlayerController* CheckPlayerStatus(int i);
  // The seat at position i that may be asked for a show or side show (same rule).
  PlayerController* CheckSideShowPlayerStatus(int i);
  // The position where this seat sits, or -1.
  int PositionOf(const PlayerController& seat) const;
  int Count() const { return static_cast<int>(spawnpoints.size()); }

 protected:
  void Awake() override;
};

}  // namespace table
