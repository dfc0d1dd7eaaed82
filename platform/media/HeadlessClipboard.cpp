/*
 * Keeps copied text in memory and counts every copy, repeats included.
 */
#include "platform/media/HeadlessClipboard.h"

namespace platform {

bool HeadlessClipboard::SetText(std::string_view text) {
  text_.assign(text);
  ++copies_;
  return true;
}

}  // namespace platform
