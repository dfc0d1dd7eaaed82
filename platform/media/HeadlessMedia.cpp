/*
 * Creates the headless media objects, registers them as services and returns them.
 */
#include "platform/media/HeadlessMedia.h"

namespace platform {

HeadlessMedia HeadlessMedia::Install(Services& services, const Clock& clock) {
  // The audio object keeps a pointer to `clock`, which must outlive its use.
  HeadlessMedia media{std::make_shared<HeadlessAudio>(clock), std::make_shared<HeadlessUrlOpener>(),
                      std::make_shared<HeadlessClipboard>()};
  services.Set<Audio>(media.audio);
  services.Set<UrlOpener>(media.urls);
  services.Set<Clipboard>(media.clipboard);
  return media;
}

}  // namespace platform
