#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace lobby {

// The chosen stake, carried from the main menu to the table, and the back action. One per
// device for the whole run: the first one created keeps its object across scene changes and a
// later copy removes its own object.
//
// Leaving a table (back to the main menu, or to another table) is one routine at a time,
// run here so it outlives the scene it started in. It ends with the scene change it causes,
// or with any load of the sign-in scene or the main menu, so nothing of it is left to
// disconnect the next matchmaking or to load the main menu again later.
class LoadLevel : public platform::Component {
 public:
  static inline const platform::DeviceStatic<LoadLevel> Instance;  // first wins, persistent
  int32_t startingMoney = 0;                                       // the table stake

  // The back key's action, by the active scene: quit on the sign-in scene, sign out on the main
  // menu, leave for the main menu from matchmaking and the table.
  void LoadPreviews();
  void ExitRoomAndReturnToLobby();
  // The main menu's way out: sign out, and quit once the backend confirms. One at a time.
  void SignOutAndQuit();
  int GetCurrentSceneIndex() const;

  // Leaves the room and loads `sceneName` (the matchmaking scene) to match on `stake`, about
  // three seconds later. The stake takes effect when the new scene loads: until the device is
  // out of the room, the table it still sits at keeps charging its own stake. False, changing
  // nothing, while another leave is under way or when the device is not in a room.
  bool SwitchTable(int32_t stake, std::string sceneName,
                   platform::Ref<platform::GameObject> deactivPanel);

  // True from the start of a leave until the scene change that ends it.
  bool IsLeaving() const { return leaveTarget_ >= 0; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  platform::Routine LeaveAndReturn();
  platform::Routine LeaveAndSwitch(int32_t stake, std::string sceneName,
                                   platform::Ref<platform::GameObject> deactivPanel);
  // Leaves the room (at once, or once the own pot has been paid) and marks a leave towards
  // `target` as under way.
  void BeginLeave(int target);
  platform::Routine AwaitPayoutThenLeave();
  void EndLeave();
  void OnSceneLoaded(int index);

  bool duplicate_ = false;
  bool heldForPayout_ = false;  // the leave waits for the own pot before leaving the room
  int leaveTarget_ = -1;        // the build index the leave under way ends in
  uint64_t leaveRoutine_ = 0;
};

}  // namespace lobby
