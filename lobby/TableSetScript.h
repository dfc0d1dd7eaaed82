#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace lobby {

// The scene's plain scene loader and the stake last chosen on it (kept for the screen; the
// table reads the stake from LoadLevel).
class TableSetScript : public platform::Component {
 public:
  // A new one takes the slot only while no live one holds it; it ends with its scene.
  static inline const platform::DeviceStatic<TableSetScript> Instance;
  int32_t chipStake = 0;

  // Plain (not networked) load of the named scene; false when there is no such scene.
  bool LoadScene(const std::string& scene_name);
  void setChipAMount(int32_t amount) { chipStake = amount; }

 protected:
  void Awake() override;
};

}  // namespace lobby
