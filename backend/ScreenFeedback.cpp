/*
 * Passes an account screen's messages and sound cues to the banner and audio controller of the
 * given device, looking each up anew on every call.
 */
#include "backend/ScreenFeedback.h"

#include "platform/engine/Device.h"
#include "ui/AudioController.h"
#include "ui/LogInStatuts.h"

namespace backend {

void ScreenFeedback::Status(platform::Device& device, std::string_view text,
                            platform::Color32 colour) {
  if (auto* banner = ui::LogInStatuts::instance.Get(device)) {
    banner->ShowLog(text, colour);
  } else {
    // The warning leaves out the text, so the log shows that a message was lost but not which.
    device.Log().Warning("No status banner to show a message on");
  }
}

void ScreenFeedback::ButtonPress(platform::Device& device) {
  if (auto* audio = ui::AudioController::instance.Get(device))
    audio->ButtonPressSound();
}

void ScreenFeedback::Warning(platform::Device& device) {
  if (auto* audio = ui::AudioController::instance.Get(device))
    audio->PlayWarningSound();
}

}  // namespace backend
