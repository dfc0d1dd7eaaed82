/*
 * Creates the audio, link-opening and clipboard services and registers each under its interface,
 * handing the audio object back in its concrete type.
 */
#include "platform/media/sdl/SdlMedia.h"

#include "platform/media/sdl/SdlClipboard.h"
#include "platform/media/sdl/SdlUrlOpener.h"

namespace platform::sdl {

std::shared_ptr<SdlAudio> SdlMedia::Install(Services& services, const Clock& clock) {
  auto audio = std::make_shared<SdlAudio>(clock);
  services.Set<Audio>(audio);
  services.Set<UrlOpener>(std::make_shared<SdlUrlOpener>());
  services.Set<Clipboard>(std::make_shared<SdlClipboard>());
  return audio;
}

}  // namespace platform::sdl
