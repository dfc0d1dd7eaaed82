#include "platform/media/sdl/SdlPictures.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::sdl {
namespace {

// The name labels give an avatar ("Avatar3") is the avatar picture.
std::string_view Canonical(std::string_view id) {
  static constexpr std::string_view kAvatars[] = {"avatar/0", "avatar/1", "avatar/2", "avatar/3",
                                                  "avatar/4", "avatar/5", "avatar/6", "avatar/7"};
  if (id.size() == 7 && id.rfind("Avatar", 0) == 0 && id[6] >= '0' && id[6] <= '7')
    return kAvatars[id[6] - '0'];
  return id;
}

struct Rgba {
  uint8_t r, g, b, a = 255;
};

// Coverage-weighted blending onto an ARGB8888 surface, so edges come out smooth.
void Blend(SDL_Surface* s, int x, int y, Rgba c, float coverage) {
  if (x < 0 || y < 0 || x >= s->w || y >= s->h || coverage <= 0)
    return;
  auto* px = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch) + x;
  const float a = std::min(1.0f, coverage) * c.a / 255.0f;
  const float da = ((*px >> 24) & 0xFF) / 255.0f;
  const float oa = a + da * (1 - a);
  auto mix = [&](int shift, uint8_t v) {
    const float d = ((*px >> shift) & 0xFF) / 255.0f;
    const float o = oa > 0 ? (v / 255.0f * a + d * da * (1 - a)) / oa : 0;
    return static_cast<uint32_t>(std::lround(o * 255)) << shift;
  };
  *px = (static_cast<uint32_t>(std::lround(oa * 255)) << 24) | mix(16, c.r) | mix(8, c.g) |
        mix(0, c.b);
}

// Fills the points whose signed distance `f` (in pixels, negative inside) says so.
template <class F>
void FillShape(SDL_Surface* s, Rgba c, F&& f) {
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      Blend(s, x, y, c, 0.5f - f(x + 0.5f, y + 0.5f));
}

float RoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
  const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
  return std::hypot(x - cx, y - cy) - r;
}

float Circle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

void Label(SDL_Surface* s, SdlFonts& fonts, const std::string& text, float px, bool bold, Rgba c,
           int cx, int cy) {
  const float scale = fonts.Scale();
  fonts.SetScale(1.0f);
  SDL_Surface* t =
      fonts.Render(text, std::max(6, static_cast<int>(px)), bold, Color32{c.r, c.g, c.b, c.a});
  fonts.SetScale(scale);
  if (!t)
    return;
  SDL_Rect at{cx - t->w / 2, cy - t->h / 2, t->w, t->h};
  SDL_SetSurfaceBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(t, nullptr, s, &at);
  SDL_FreeSurface(t);
}

const char* SuitGlyph(char suit) {
  switch (suit) {
    case 'H':
      return "\u2665";
    case 'D':
      return "\u2666";
    case 'C':
      return "\u2663";
    case 'S':
      return "\u2660";
  }
  return nullptr;
}

std::string RankText(char rank) {
  if (rank == 'T')
    return "10";
  if ((rank >= '2' && rank <= '9') || rank == 'J' || rank == 'Q' || rank == 'K' || rank == 'A')
    return std::string(1, rank);
  return {};
}

constexpr Rgba kAvatarColours[8] = {{231, 76, 60},  {46, 134, 222}, {39, 174, 96}, {243, 156, 18},
                                    {142, 68, 173}, {22, 160, 133}, {211, 84, 0},  {52, 73, 94}};

}  // namespace

float SdlPictures::Aspect(std::string_view id) {
  id = Canonical(id);
  if (id.rfind("card/", 0) == 0)
    return 0.7f;
  if (id == "table")
    return 2.0f;
  if (id == "bubble")
    return 2.2f;
  return 1.0f;
}

float SdlPictures::NaturalHeight(std::string_view id) {
  id = Canonical(id);
  if (id == "table")
    return 160;
  if (id.rfind("card/", 0) == 0)
    return 84;
  if (id == "bubble")
    return 40;
  if (id.rfind("chip", 0) == 0)
    return 48;
  return 88;
}

SDL_Surface* SdlPictures::Make(std::string_view id, int w, int h, SdlFonts& fonts) {
  id = Canonical(id);
  w = std::max(w, 2);
  h = std::max(h, 2);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  auto surface = [&] {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s)
      SDL_FillRect(s, nullptr, 0);
    return s;
  };
  if (id == "table") {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float r = H / 2;
    FillShape(s, {92, 54, 28}, [&](float x, float y) { return RoundRect(x, y, 0, 0, W, H, r); });
    const float m = H * 0.06f;
    FillShape(s, {24, 110, 62},
              [&](float x, float y) { return RoundRect(x, y, m, m, W - m, H - m, r - m); });
    FillShape(s, {255, 255, 255, 40}, [&](float x, float y) {
      return std::abs(RoundRect(x, y, 3 * m, 3 * m, W - 3 * m, H - 3 * m, r - 3 * m)) - 1.5f;
    });
    return s;
  }
  if (id.rfind("card/", 0) == 0) {
    std::string_view name = id.substr(5);
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float r = W * 0.09f;
    FillShape(s, {60, 60, 60}, [&](float x, float y) { return RoundRect(x, y, 0, 0, W, H, r); });
    if (name == "back") {
      FillShape(s, {178, 34, 52}, [&](float x, float y) {
        return RoundRect(x, y, 1.5f, 1.5f, W - 1.5f, H - 1.5f, r);
      });
      const float m = W * 0.1f;
      FillShape(s, {255, 255, 255, 90}, [&](float x, float y) {
        const float inside = RoundRect(x, y, m, m, W - m, H - m, r * 0.6f);
        const float stripes = std::abs(std::fmod(x + y, W * 0.14f) - W * 0.07f) - W * 0.025f;
        return std::max(inside, stripes);
      });
      return s;
    }
    FillShape(s, {250, 250, 246},
              [&](float x, float y) { return RoundRect(x, y, 1.5f, 1.5f, W - 1.5f, H - 1.5f, r); });
    const char* suit = name.size() == 2 ? SuitGlyph(name[1]) : nullptr;
    const std::string rank = name.size() == 2 ? RankText(name[0]) : std::string();
    if (!suit || rank.empty()) {
      SDL_FreeSurface(s);
      return nullptr;
    }
    const Rgba ink = (name[1] == 'H' || name[1] == 'D') ? Rgba{200, 30, 40} : Rgba{25, 25, 25};
    Label(s, fonts, rank, H * 0.2f, true, ink, static_cast<int>(W * 0.24f),
          static_cast<int>(H * 0.14f));
    Label(s, fonts, suit, H * 0.16f, false, ink, static_cast<int>(W * 0.24f),
          static_cast<int>(H * 0.3f));
    Label(s, fonts, suit, H * 0.45f, false, ink, w / 2, static_cast<int>(H * 0.62f));
    return s;
  }
  if (id == "chip" || id.rfind("chip/", 0) == 0) {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float c = W / 2, R = std::min(W, H) / 2 - 1;
    FillShape(s, {200, 40, 50}, [&](float x, float y) { return Circle(x, y, c, H / 2, R); });
    // Edge marks: six light wedges round the rim.
    FillShape(s, {255, 255, 255}, [&](float x, float y) {
      const float d = std::hypot(x - c, y - H / 2);
      const float a = std::atan2(y - H / 2, x - c);
      const float wedge = std::abs(std::remainder(a, 3.14159265f / 3)) * d - R * 0.12f;
      return std::max({d - R, R * 0.78f - d, wedge});
    });
    FillShape(s, {255, 255, 255},
              [&](float x, float y) { return std::abs(Circle(x, y, c, H / 2, R * 0.62f)) - 1.2f; });
    if (id.size() > 5)
      Label(s, fonts, std::string(id.substr(5)), R * (id.size() > 8 ? 0.38f : 0.5f), true,
            {255, 255, 255}, w / 2, h / 2);
    return s;
  }
  if (id.rfind("avatar/", 0) == 0 && id.size() == 8 && id[7] >= '0' && id[7] <= '7') {
    const int n = id[7] - '0';
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float c = W / 2, R = std::min(W, H) / 2 - 1;
    const Rgba bg = kAvatarColours[n];
    FillShape(s, bg, [&](float x, float y) { return Circle(x, y, c, H / 2, R); });
    // Head and shoulders, with a per-avatar hair band and its number's accent.
    const Rgba skin = n % 2 ? Rgba{241, 194, 150} : Rgba{198, 134, 96};
    FillShape(s, {255, 255, 255, 230}, [&](float x, float y) {
      const float body = RoundRect(x, y, c - R * 0.62f, H / 2 + R * 0.35f, c + R * 0.62f,
                                   H / 2 + R * 1.3f, R * 0.45f);
      return std::max(body, Circle(x, y, c, H / 2, R));
    });
    FillShape(s, skin,
              [&](float x, float y) { return Circle(x, y, c, H / 2 - R * 0.12f, R * 0.36f); });
    FillShape(s, {40, 30, 25}, [&](float x, float y) {
      const float hair = Circle(x, y, c, H / 2 - R * 0.22f, R * (0.36f + 0.02f * n));
      return std::max(hair, y - (H / 2 - R * (0.22f + 0.03f * (n % 3))));
    });
    return s;
  }
  if (id == "ring") {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float c = W / 2, R = std::min(W, H) / 2 - 1;
    FillShape(s, {255, 196, 0}, [&](float x, float y) {
      return std::abs(Circle(x, y, c, H / 2, R * 0.88f)) - R * 0.1f;
    });
    return s;
  }
  if (id == "bubble") {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    FillShape(s, {255, 255, 255, 235},
              [&](float x, float y) { return RoundRect(x, y, 1, 1, W - 1, H - 1, H / 2 - 1); });
    return s;
  }
  return nullptr;
}

}  // namespace platform::sdl
