#include "platform/media/sdl/SdlClipboard.h"

#include <SDL.h>

#include <string>

namespace platform::sdl {

bool SdlClipboard::SetText(std::string_view text) {
  // SDL takes a C string: text holding a NUL would be cut short, so it is refused instead.
  if (text.find('\0') != std::string_view::npos)
    return false;
  return SDL_SetClipboardText(std::string(text).c_str()) == 0;
}

std::string SdlClipboard::GetText() {
  char* text = SDL_GetClipboardText();
  if (!text)
    return {};
  std::string out(text);
  SDL_free(text);
  if (out.size() > kMaxPaste)
    out.resize(kMaxPaste);
  return out;
}

}  // namespace platform::sdl
