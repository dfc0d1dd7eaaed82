/*
 * Claims the device's slot if it is free and loads scenes by name.
 */
#include "lobby/TableSetScript.h"

#include "platform/engine/Device.h"

namespace lobby {

void TableSetScript::Awake() {
  Instance.SetIfEmpty(GetDevice(), this);
}

bool TableSetScript::LoadScene(const std::string& scene_name) {
  return GetDevice().Scenes().LoadScene(scene_name);
}

}  // namespace lobby
