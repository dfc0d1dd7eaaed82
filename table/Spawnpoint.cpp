/*
 * Refreshes the position's record of its seat from its object's first child, for SpawnManager to
 * read.
 */
#include "table/Spawnpoint.h"

#include "platform/engine/GameObject.h"
#include "table/PlayerController.h"

namespace table {

void Spawnpoint::SetMyChild() {
  if (gameObject().ChildCount() == 0)
    return;
  auto* seat = gameObject().GetChild(0)->GetComponent<PlayerController>();
  myPlayer = seat ? platform::Ref<PlayerController>(*seat) : platform::Ref<PlayerController>();
}

}  // namespace table
