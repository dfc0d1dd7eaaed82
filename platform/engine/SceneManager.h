#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Signal.h"

namespace platform {

class Device;

// Scenes by build index and name. A load is carried out at the end of the frame in which it was
// asked for: every object not marked to survive is destroyed, the scene's builder creates the new
// objects, then SceneLoaded is raised.
class SceneManager {
 public:
  using Builder = std::function<void(Device&)>;

  explicit SceneManager(Device& device) : device_(device) {}

  void Register(int buildIndex, std::string name, Builder builder);
  bool LoadScene(int buildIndex);
  bool LoadScene(std::string_view name);
  bool HasScene(std::string_view name) const;

  int ActiveIndex() const { return activeIndex_; }
  const std::string& ActiveName() const { return activeName_; }
  bool IsLoadPending() const { return pending_ >= 0; }
  // True once the active scene's objects have had their first frame (their Start ran).
  bool IsSceneStarted() const { return started_; }
  int LoadCount() const { return loadCount_; }

  // Raised after the new scene's objects exist: (build index, name).
  Signal<int, const std::string&>& SceneLoaded() { return sceneLoaded_; }

  // Called by the device at the end of a frame / after the Start pass.
  void ProcessPendingLoad();
  void MarkStartedIfDue(long long frame);

 private:
  struct Entry {
    int index;
    std::string name;
    Builder builder;
  };
  const Entry* FindIndex(int index) const;

  Device& device_;
  std::vector<Entry> scenes_;
  int activeIndex_ = -1;
  std::string activeName_;
  int pending_ = -1;
  bool started_ = false;
  long long loadFrame_ = 0;
  int loadCount_ = 0;
  Signal<int, const std::string&> sceneLoaded_;
};

}  // namespace platform
