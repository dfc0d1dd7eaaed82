/*
 * Records each address as opened or refused, as IsOpenable decides, without launching anything.
 */
#include "platform/media/HeadlessUrlOpener.h"

namespace platform {

bool HeadlessUrlOpener::Open(std::string_view url) {
  if (!IsOpenable(url)) {
    refused_.emplace_back(url);
    return false;
  }
  opened_.emplace_back(url);
  return true;
}

void HeadlessUrlOpener::Clear() {
  opened_.clear();
  refused_.clear();
}

}  // namespace platform
