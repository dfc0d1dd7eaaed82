#pragma once

#include <SDL.h>

#include <string_view>

#include "platform/media/sdl/SdlFonts.h"

namespace platform::sdl {

// The game's pictures, drawn by code at the size they are shown (no picture files ship):
//   "table"                      the felt table
//   "card/back", "card/<R><S>"   a card's back, or its face by rank and suit as cards are
//                                written ("card/KH", "card/TS")
//   "chip", "chip/<amount>"      a chip, plain or with its amount
//   "avatar/<0-7>", "Avatar<0-7>"  the eight player pictures
//   "ring"                       the turn timer's ring (drawn in part by fill amount)
//   "bubble"                     a seat's action bubble
// Anything else is unknown: the renderer shows a placeholder and logs the name once.
class SdlPictures {
 public:
  // A new surface (the caller frees it) of `w` x `h` window pixels, or null for an unknown id.
  static SDL_Surface* Make(std::string_view id, int w, int h, SdlFonts& fonts);
  // The width / height the picture is drawn at when nothing else says (1 for unknown ids).
  static float Aspect(std::string_view id);
  // Height in canvas pixels when a scene gives none.
  static float NaturalHeight(std::string_view id);
};

}  // namespace platform::sdl
