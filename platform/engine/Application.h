#pragma once

#include <string>

namespace platform {

class Device;

// The app as the operating system sees it: version, pause and quit notifications, quitting,
// and the screen-sleep setting.
class Application {
 public:
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;

  explicit Application(Device& device) : device_(device) {}

  static std::string Version();
  // Tells every live component that the app went to the background (true) or came back.
  void Pause(bool paused);
  bool IsPaused() const { return paused_; }
  // Runs the quit notifications once and marks the app as ending; the frame loop stops on it.
  void Quit();
  bool QuitRequested() const { return quitRequested_; }

  int SleepTimeout() const { return sleepTimeout_; }
  void SetSleepTimeout(int value) { sleepTimeout_ = value; }

 private:
  Device& device_;
  bool paused_ = false;
  bool quitRequested_ = false;
  int sleepTimeout_ = kSystemSetting;
};

}  // namespace platform
