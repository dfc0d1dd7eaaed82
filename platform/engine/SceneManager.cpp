/*
 * Keeps a table of scene builders and switches scenes in two steps. LoadScene only records a
 * registered index; ProcessPendingLoad later destroys the old objects, runs the builder and raises
 * the signal. MarkStartedIfDue then flags the scene as started in a later frame.
 */
#include "platform/engine/SceneManager.h"

#include "platform/engine/Device.h"

namespace platform {

void SceneManager::Register(int buildIndex, std::string name, Builder builder) {
  // Registering an index again replaces its name and builder, so indices stay unique; names are
  // not checked.
  for (auto& e : scenes_) {
    if (e.index == buildIndex) {
      e = {buildIndex, std::move(name), std::move(builder)};
      return;
    }
  }
  scenes_.push_back({buildIndex, std::move(name), std::move(builder)});
}

const SceneManager::Entry* SceneManager::FindIndex(int index) const {
  for (const auto& e : scenes_)
    if (e.index == index)
      return &e;
  return nullptr;
}

bool SceneManager::LoadScene(int buildIndex) {
  if (!FindIndex(buildIndex)) {
    device_.Log().Error("Scene with build index " + std::to_string(buildIndex) +
                        " couldn't be loaded because it is not registered");
    return false;
  }
  // A second request before the load is processed overwrites the first.
  pending_ = buildIndex;
  return true;
}

bool SceneManager::LoadScene(std::string_view name) {
  for (const auto& e : scenes_)
    if (e.name == name)
      return LoadScene(e.index);
  device_.Log().Error("Scene '" + std::string(name) +
                      "' couldn't be loaded because it is not registered");
  return false;
}

bool SceneManager::HasScene(std::string_view name) const {
  for (const auto& e : scenes_)
    if (e.name == name)
      return true;
  return false;
}

void SceneManager::ProcessPendingLoad() {
  const Entry* entry = FindIndex(pending_);
  // Cleared before the builder runs, so a load requested while building stays pending for the next
  // call.
  pending_ = -1;
  if (!entry)
    return;
  // Copies are needed because Register can reallocate scenes_ and leave entry dangling.
  const int index = entry->index;
  const std::string name = entry->name;
  Builder builder = entry->builder;  // a builder may register scenes
  started_ = false;
  loadFrame_ = device_.GetClock().FrameCount();
  device_.DestroyAllExceptPersistent();
  activeIndex_ = index;
  activeName_ = name;
  ++loadCount_;
  {
    auto scope = device_.Build();
    if (builder)
      builder(device_);
  }
  sceneLoaded_.Emit(index, name);
}

void SceneManager::MarkStartedIfDue(long long frame) {
  // A scene loaded in frame 10 counts as started from frame 11 at the earliest.
  if (!started_ && activeIndex_ >= 0 && frame > loadFrame_)
    started_ = true;
}

}  // namespace platform
