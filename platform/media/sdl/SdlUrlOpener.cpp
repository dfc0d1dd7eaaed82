/*
 * Passes an address to SDL only once IsOpenable accepts it; false means refused or failed.
 */
#include "platform/media/sdl/SdlUrlOpener.h"

#include <SDL.h>

#include <string>

namespace platform::sdl {

bool SdlUrlOpener::Open(std::string_view url) {
  if (!IsOpenable(url))
    return false;
  return SDL_OpenURL(std::string(url).c_str()) == 0;
}

}  // namespace platform::sdl
