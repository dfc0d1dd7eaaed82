#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/engine/Color32.h"

namespace platform::sdl {

// The front end's text: DejaVu Sans for Latin text, with each character DejaVu lacks (Bangla
// names and backend messages) taken from a Bengali font and shaped there. Sizes are canvas pixels;
// `SetScale` says how many window pixels one canvas pixel is, so text is rasterised at the size
// it is shown and measured as it will be drawn.
class SdlFonts {
 public:
  static constexpr const char* kRegularPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr const char* kBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  static constexpr const char* kBengaliPath =
      "/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf";

  SdlFonts() = default;
  ~SdlFonts();
  SdlFonts(const SdlFonts&) = delete;
  SdlFonts& operator=(const SdlFonts&) = delete;

  // Reads the font files; false with the reason in `error` when the Latin ones are missing (the
  // Bengali one is optional: without it such characters show as boxes).
  bool Load(std::string* error);
  void SetScale(float scale);
  float Scale() const { return scale_; }

  // Width and line height in canvas pixels.
  float Width(std::string_view text, int px, bool bold);
  float LineHeight(int px);
  // The text as one surface at window resolution; null for empty text or a font failure.
  SDL_Surface* Render(std::string_view text, int px, bool bold, Color32 color);
  // The text cut where the font changes: each piece and whether it comes from the Bengali font.
  std::vector<std::pair<std::string, bool>> Pieces(std::string_view text);

 private:
  struct Run {
    TTF_Font* font;
    std::string text;
  };
  TTF_Font* Font(int windowPx, bool bold, bool bengali);
  std::vector<Run> Runs(std::string_view text, int windowPx, bool bold);
  int WindowPx(int px) const;

  std::vector<uint8_t> regular_, bold_, bengali_;
  std::map<std::tuple<int, bool, bool>, TTF_Font*> fonts_;
  float scale_ = 1.0f;
  bool ownsTtf_ = false;
};

}  // namespace platform::sdl
