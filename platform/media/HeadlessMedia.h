#pragma once

#include <memory>

#include "platform/engine/Clock.h"
#include "platform/engine/Services.h"
#include "platform/media/HeadlessAudio.h"
#include "platform/media/HeadlessClipboard.h"
#include "platform/media/HeadlessUrlOpener.h"

namespace platform {

// The media services of a headless device, registered under their interfaces (Audio, UrlOpener,
// Clipboard) and kept here in their concrete forms so tests and bots can look at what was heard,
// opened and copied.
struct HeadlessMedia {
  std::shared_ptr<HeadlessAudio> audio;
  std::shared_ptr<HeadlessUrlOpener> urls;
  std::shared_ptr<HeadlessClipboard> clipboard;

  static HeadlessMedia Install(Services& services, const Clock& clock);
};

}  // namespace platform
