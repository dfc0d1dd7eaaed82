/*
 * Measures and draws text that mixes scripts by splitting it into runs, each drawn with one font.
 * Load reads the font files into memory and has to come first; Font then opens a size on first use
 * from those bytes and caches it. Runs picks a font for each character, and Pieces, Width and
 * Render build on its result. Callers give sizes in layout units: fonts are opened at window
 * pixels, and measurements are divided by the scale on the way back.
 */
#include "platform/media/sdl/SdlFonts.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace platform::sdl {
namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes the UTF-8 character at `at`; `length` gets its byte count (1 for a broken byte, which
// then shows as whatever the font makes of U+FFFD).
uint32_t DecodeAt(std::string_view s, size_t at, size_t& length) {
  const auto b = static_cast<unsigned char>(s[at]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // Catches a stray continuation byte (n is 0) and a sequence cut off by the end of the text,
  // before the loop below could read past it.
  if (n == 0 || at + n > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  // The lead byte gives its low bits and each following byte adds six: E0 A6 95 goes 0, 0x26,
  // 0x995.
  uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  length = static_cast<size_t>(n);
  return cp;
}

// Joiners and marks belong to the run of the letter before them, so a conjunct is shaped whole.
bool JoinsPrevious(uint32_t cp) {
  return cp == 0x200C || cp == 0x200D || (cp >= 0x0300 && cp <= 0x036F);
}

}  // namespace

SdlFonts::~SdlFonts() {
  // Open fonts have to be closed before the engine stops.
  for (auto& [key, font] : fonts_)
    TTF_CloseFont(font);
  if (ownsTtf_)
    TTF_Quit();
}

bool SdlFonts::Load(std::string* error) {
  // The font engine counts its users: each set of fonts starts it and stops it once.
  if (!ownsTtf_) {
    if (TTF_Init() != 0) {
      if (error)
        *error = std::string("cannot start the font engine: ") + TTF_GetError();
      return false;
    }
    // Set before the files are read, so a Load repeated after a missing file does not start the
    // engine twice.
    ownsTtf_ = true;
  }
  regular_ = ReadFile(kRegularPath);
  bold_ = ReadFile(kBoldPath);
  bengali_ = ReadFile(kBengaliPath);
  // A missing Bengali file is no error: Font and Runs then fall back to the other fonts.
  if (regular_.empty() || bold_.empty()) {
    if (error)
      *error = std::string("font missing: ") + kRegularPath + " (package fonts-dejavu-core)";
    return false;
  }
  return true;
}

void SdlFonts::SetScale(float scale) {
  // The floor keeps the divisions by scale_ in Width and LineHeight away from zero. Cached fonts
  // stay valid because their key holds window pixels, not the scale.
  scale_ = scale > 0.05f ? scale : 0.05f;
}

int SdlFonts::WindowPx(int px) const {
  return std::max(4, static_cast<int>(std::lround(static_cast<float>(px) * scale_)));
}

TTF_Font* SdlFonts::Font(int windowPx, bool bold, bool bengali) {
  if (bengali && bengali_.empty())
    bengali = false;
  auto key = std::make_tuple(windowPx, bengali ? false : bold, bengali);
  if (auto it = fonts_.find(key); it != fonts_.end())
    return it->second;
  const auto& bytes = bengali ? bengali_ : bold ? bold_ : regular_;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 hands rw over to SDL_ttf, which frees it with the font. The font keeps reading from the
  // byte vector, which must stay unchanged while it is open.
  TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, windowPx) : nullptr;
  if (font && bengali) {
    // Shaping needs the script; without HarfBuzz this fails and the glyphs come unshaped.
    TTF_SetFontScriptName(font, "Beng");
    TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
    if (bold)
      TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  }
  // A failed open is cached as null too, so it is not tried again on each call.
  fonts_[key] = font;
  return font;
}

std::vector<SdlFonts::Run> SdlFonts::Runs(std::string_view text, int windowPx, bool bold) {
  std::vector<Run> runs;
  TTF_Font* latin = Font(windowPx, bold, false);
  TTF_Font* bengali = bengali_.empty() ? nullptr : Font(windowPx, bold, true);
  if (!latin)
    return runs;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 1;
    const uint32_t cp = DecodeAt(text, at, length);
    TTF_Font* font = latin;
    if (JoinsPrevious(cp) && !runs.empty()) {
      font = runs.back().font;
    } else if (bengali && !TTF_GlyphIsProvided32(latin, cp) && TTF_GlyphIsProvided32(bengali, cp)) {
      font = bengali;
    }
    if (runs.empty() || runs.back().font != font)
      runs.push_back({font, {}});
    runs.back().text.append(text.substr(at, length));
    at += length;
  }
  return runs;
}

std::vector<std::pair<std::string, bool>> SdlFonts::Pieces(std::string_view text) {
  std::vector<std::pair<std::string, bool>> out;
  const int px = WindowPx(22);
  TTF_Font* latin = Font(px, false, false);
  // Comparing pointers is enough, since Font returns the same cached font for the same key.
  for (Run& run : Runs(text, px, false))
    out.emplace_back(std::move(run.text), run.font != latin);
  return out;
}

// Sums the runs at window size, then converts back: 150 pixels at scale 1.5 give 100. A run that
// cannot be measured adds nothing.
float SdlFonts::Width(std::string_view text, int px, bool bold) {
  int total = 0;
  for (const Run& run : Runs(text, WindowPx(px), bold)) {
    int w = 0, h = 0;
    if (TTF_SizeUTF8(run.font, run.text.c_str(), &w, &h) == 0)
      total += w;
  }
  return static_cast<float>(total) / scale_;
}

float SdlFonts::LineHeight(int px) {
  TTF_Font* font = Font(WindowPx(px), false, false);
  int h = font ? TTF_FontLineSkip(font) : WindowPx(px);
  return static_cast<float>(h) / scale_;
}

// Works in two passes: the first renders each run and finds the total size, the second copies the
// runs side by side. The result is in window pixels and belongs to the caller; it is null when
// there is nothing to draw.
SDL_Surface* SdlFonts::Render(std::string_view text, int px, bool bold, Color32 color) {
  const int windowPx = WindowPx(px);
  std::vector<Run> runs = Runs(text, windowPx, bold);
  if (runs.empty())
    return nullptr;
  const SDL_Color c{color.r, color.g, color.b, color.a};
  std::vector<SDL_Surface*> parts;
  int width = 0, ascent = 0, descent = 0;
  for (const Run& run : runs) {
    SDL_Surface* s = TTF_RenderUTF8_Blended(run.font, run.text.c_str(), c);
    // Failed runs are kept as null so that parts and runs share the same index.
    parts.push_back(s);
    if (!s)
      continue;
    width += s->w;
    ascent = std::max(ascent, TTF_FontAscent(run.font));
    descent = std::max(descent, s->h - TTF_FontAscent(run.font));
  }
  SDL_Surface* out = nullptr;
  if (width > 0) {
    out = SDL_CreateRGBSurfaceWithFormat(0, width, ascent + descent, 32, SDL_PIXELFORMAT_ARGB8888);
  }
  int x = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    SDL_Surface* s = parts[i];
    if (!s)
      continue;
    if (out) {
      // Runs from different fonts share one baseline.
      SDL_Rect at{x, ascent - TTF_FontAscent(runs[i].font), s->w, s->h};
      // Without blending, the run's pixels are copied with their alpha as they are, instead of
      // being mixed with the empty target.
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(s, nullptr, out, &at);
    }
    x += s->w;
    // Reached even when out could not be created, so no part leaks.
    SDL_FreeSurface(s);
  }
  return out;
}

}  // namespace platform::sdl
