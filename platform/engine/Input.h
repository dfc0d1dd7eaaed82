#pragma once

#include <set>

namespace platform {

// Keys the game reads. Escape is the phone's back key.
enum class KeyCode { Escape, I, Return, Space, Backspace };

// Key presses, frame by frame: a press made now is seen as "down" during the next frame only.
class Input {
 public:
  bool GetKeyDown(KeyCode key) const { return down_.count(key) > 0; }
  void PressKey(KeyCode key) { pending_.insert(key); }

  void BeginFrame() {
    down_ = std::move(pending_);
    pending_.clear();
  }
  void EndFrame() { down_.clear(); }

 private:
  std::set<KeyCode> down_;
  std::set<KeyCode> pending_;
};

}  // namespace platform
