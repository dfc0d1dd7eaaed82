/*
 * Creates the headless audio, the URL opener and the clipboard and registers each under its
 * interface type; the clock goes to the audio alone.
 */
#include "platform/media/SystemMedia.h"

#include <memory>

#include "platform/media/HeadlessAudio.h"
#include "platform/media/SystemClipboard.h"
#include "platform/media/SystemUrlOpener.h"

namespace platform {

void SystemMedia::Install(Services& services, const Clock& clock) {
  services.Set<Audio>(std::make_shared<HeadlessAudio>(clock));
  services.Set<UrlOpener>(std::make_shared<SystemUrlOpener>());
  services.Set<Clipboard>(std::make_shared<SystemClipboard>());
}

}  // namespace platform
