/*
 * Draws the game's pictures in code, so a picture id and a size are enough to get a surface. Make
 * picks a branch by id and paints shapes back to front through FillShape, which turns a signed
 * distance into coverage that Blend mixes into the pixels. Shapes are combined by arithmetic on
 * distances: max intersects, min joins, negation cuts out, and the absolute value less a width
 * gives an outline. Text and suit signs go through Label and the shared SdlFonts. Aspect and
 * NaturalHeight give proportions and default heights for the same ids without drawing.
 */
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
  // The length and digit tests come before the lookup, which keeps the index within the table:
  // "Avatar3" becomes "avatar/3", while "Avatar9" passes through unchanged and ends as an unknown
  // id in Make. The result views either the static table or the caller's own characters.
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
  // The pitch is in bytes and can exceed four times the width, so the row is found on a byte
  // pointer before stepping by whole pixels.
  auto* px = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch) + x;
  const float a = std::min(1.0f, coverage) * c.a / 255.0f;
  const float da = ((*px >> 24) & 0xFF) / 255.0f;
  // Colours are stored without alpha multiplied in, so `mix` divides by the resulting alpha,
  // guarding against zero. Opaque white at coverage 0.5 on an empty pixel gives alpha 128 and
  // stays pure white, with no dark fringe.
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
  // Distance is measured at the pixel's centre. A point on the edge gives coverage 0.5, half a
  // pixel inside gives 1 and half a pixel outside gives 0, which makes a one-pixel smooth edge.
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      Blend(s, x, y, c, 0.5f - f(x + 0.5f, y + 0.5f));
}

// Clamps the point to the rectangle shrunk by `r` and measures how far it had to move. For a 10 by
// 10 square with r = 2, the point (1, 5) clamps to (2, 5) and gives 1 - 2 = -1, one pixel inside.
// `r` must not exceed half of either side, since std::clamp needs ordered bounds.
float RoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
  const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
  return std::hypot(x - cx, y - cy) - r;
}

float Circle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

// Draws text centred on (cx, cy). The picture is already in real pixels, so the fonts' scale is
// set to 1 for this one rendering and put back before anything can return. If no text surface
// comes back, the picture is left without the label.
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

// Null means the letter is no suit, which Make uses to refuse the card.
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

// Ten is stored as the single letter T but shown as "10". An empty result marks an unknown rank.
std::string RankText(char rank) {
  if (rank == 'T')
    return "10";
  if ((rank >= '2' && rank <= '9') || rank == 'J' || rank == 'Q' || rank == 'K' || rank == 'A')
    return std::string(1, rank);
  return {};
}

constexpr Rgba kAvatarColours[8] = {{231, 76, 60},  {46, 134, 222}, {39, 174, 96}, {243, 156, 18},
                                    {142, 68, 173}, {22, 160, 133}, {211, 84, 0},  {52, 73, 94}};

// The eight player pictures: each its own background, shirt, skin and head (short hair, long
// hair, a beard, a cap, glasses, a head scarf, curls, a moustache), so seats tell apart at a
// glance even at the size of a seat.
void DrawAvatar(SDL_Surface* s, int n) {
  const float W = static_cast<float>(s->w), H = static_cast<float>(s->h);
  // One pixel is held back so the disc's smoothed edge fits within the surface.
  const float c = W / 2, cy = H / 2, R = std::min(W, H) / 2 - 1;
  const float hx = c, hy = cy - R * 0.12f, hr = R * 0.36f;  // the head
  constexpr Rgba kShirts[8] = {{255, 255, 255}, {253, 216, 53}, {236, 240, 241}, {41, 128, 185},
                               {26, 188, 156},  {241, 196, 15}, {44, 62, 80},    {231, 76, 60}};
  constexpr Rgba kSkins[3] = {{241, 194, 150}, {198, 134, 96}, {141, 85, 54}};
  constexpr Rgba kHair[4] = {{40, 30, 25}, {90, 56, 37}, {20, 20, 20}, {120, 120, 120}};
  // `n` must be 0 to 7, as it indexes the eight-entry tables. Cycles of 3 and 4 only repeat
  // together after 12, so each of the eight avatars has its own pairing of skin and hair.
  const Rgba skin = kSkins[n % 3];
  const Rgba hair = kHair[n % 4];
  // Intersects a shape with the background disc, so that hair, scarf and shirt do not spill past
  // the round edge.
  auto inDisc = [&](float x, float y, float d) { return std::max(d, Circle(x, y, c, cy, R)); };
  FillShape(s, kAvatarColours[n], [&](float x, float y) { return Circle(x, y, c, cy, R); });
  // Behind the head: long hair, or a scarf that falls to the shoulders.
  if (n == 1)
    FillShape(s, hair, [&](float x, float y) {
      return inDisc(x, y,
                    RoundRect(x, y, hx - hr * 1.3f, hy - hr * 1.2f, hx + hr * 1.3f, hy + hr * 1.9f,
                              hr * 1.1f));
    });
  if (n == 5)
    FillShape(s, {250, 250, 250}, [&](float x, float y) {
      return inDisc(x, y,
                    RoundRect(x, y, hx - hr * 1.45f, hy - hr * 1.4f, hx + hr * 1.45f, cy + R * 1.2f,
                              hr * 1.3f));
    });
  FillShape(s, kShirts[n], [&](float x, float y) {
    return inDisc(
        x, y,
        RoundRect(x, y, c - R * 0.62f, cy + R * 0.35f, c + R * 0.62f, cy + R * 1.3f, R * 0.45f));
  });
  FillShape(s, skin, [&](float x, float y) { return Circle(x, y, hx, hy, hr); });
  const float eyeY = hy - hr * 0.05f, eyeDx = hr * 0.38f;
  FillShape(s, {30, 30, 30}, [&](float x, float y) {
    return std::min(Circle(x, y, hx - eyeDx, eyeY, hr * 0.11f),
                    Circle(x, y, hx + eyeDx, eyeY, hr * 0.11f));
  });
  // A small smile under the eyes.
  FillShape(s, {120, 40, 40}, [&](float x, float y) {
    // A thin ring round a point below the head's centre; the max then keeps only the part below a
    // line, because y grows downwards, and that arc is the smile.
    const float ring = std::abs(Circle(x, y, hx, hy + hr * 0.2f, hr * 0.38f)) - hr * 0.06f;
    return std::max(ring, hy + hr * 0.42f - y);
  });
  // The hair or headwear over the top of the head.
  auto cap = [&](float over, float cut) {  // hair over the head above the line `cut`
    // `over` and `cut` are copied because they are parameters that end when `cap` returns; the
    // other names belong to DrawAvatar and outlive the call to FillShape.
    return [&, over, cut](float x, float y) {
      return std::max(Circle(x, y, hx, hy - hr * 0.12f, hr * over), y - (hy - hr * cut));
    };
  };
  switch (n) {
    case 0:
      FillShape(s, hair, cap(1.1f, 0.35f));
      break;
    case 1:
      FillShape(s, hair, cap(1.08f, 0.45f));
      break;
    case 2:  // bald, with a full beard round the chin
      FillShape(s, hair, [&](float x, float y) {
        const float beard = Circle(x, y, hx, hy + hr * 0.15f, hr * 0.98f);
        // Three limits are intersected: the beard's disc, the area below a line, and the outside
        // of a small circle round the mouth, which leaves the smile painted earlier visible.
        return std::max(
            {beard, hy + hr * 0.3f - y, -Circle(x, y, hx, hy + hr * 0.3f, hr * 0.32f) - 0.5f});
      });
      break;
    case 3:  // a cap with its peak to the right
      FillShape(s, {192, 57, 43}, [&](float x, float y) {
        const float crown =
            std::max(Circle(x, y, hx, hy - hr * 0.2f, hr * 1.05f), y - (hy - hr * 0.4f));
        const float peak =
            RoundRect(x, y, hx, hy - hr * 0.55f, hx + hr * 1.7f, hy - hr * 0.3f, hr * 0.12f);
        return std::min(crown, peak);
      });
      break;
    case 4:  // short hair and round glasses
      FillShape(s, hair, cap(1.08f, 0.5f));
      FillShape(s, {20, 20, 20}, [&](float x, float y) {
        const float l = std::abs(Circle(x, y, hx - eyeDx, eyeY, hr * 0.3f)) - hr * 0.07f;
        const float r = std::abs(Circle(x, y, hx + eyeDx, eyeY, hr * 0.3f)) - hr * 0.07f;
        const float bridge = RoundRect(x, y, hx - eyeDx + hr * 0.3f, eyeY - hr * 0.05f,
                                       hx + eyeDx - hr * 0.3f, eyeY + hr * 0.05f, 0);
        return std::min({l, r, bridge});
      });
      break;
    case 5:  // the scarf's band over the brow
      FillShape(s, {250, 250, 250}, cap(1.15f, 0.3f));
      FillShape(s, {22, 160, 133, 255}, [&](float x, float y) {
        return std::abs(Circle(x, y, hx, hy, hr * 1.02f)) - hr * 0.08f;
      });
      break;
    case 6:  // curls: a crown of small circles
      FillShape(s, hair, [&](float x, float y) {
        float d = std::max(Circle(x, y, hx, hy - hr * 0.2f, hr * 1.0f), y - (hy - hr * 0.3f));
        for (int k = 0; k < 7; ++k) {
          // The angles run from 0.95 pi to 2.06 pi. With y growing downwards, that carries the
          // curls from the left side over the top to the right.
          const float a = 3.14159265f * (0.95f + 0.185f * k);
          d = std::min(d, Circle(x, y, hx + std::cos(a) * hr * 1.0f,
                                 hy - hr * 0.15f + std::sin(a) * hr * 0.95f, hr * 0.3f));
        }
        return d;
      });
      break;
    case 7:  // a side parting and a moustache
      FillShape(s, hair, [&](float x, float y) {
        // The cut line slopes with x, so the hair reaches lower on the right than on the left.
        const float top = std::max(Circle(x, y, hx, hy - hr * 0.1f, hr * 1.08f),
                                   y - (hy - hr * 0.4f + (x - hx) * 0.25f));
        return top;
      });
      FillShape(s, hair, [&](float x, float y) {
        return RoundRect(x, y, hx - hr * 0.45f, hy + hr * 0.22f, hx + hr * 0.45f, hy + hr * 0.38f,
                         hr * 0.08f);
      });
      break;
  }
}

}  // namespace

// Gives width divided by height. Ids without a proportion of their own, unknown ones included,
// count as square.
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

// A default height; multiplied by Aspect it gives the width, so a card of 84 is 58.8 wide.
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

// Returns a new surface that the caller must free, or null when the id is unknown or SDL cannot
// create the surface. Very small sizes are raised to 2 by 2 pixels before the shapes are worked
// out.
SDL_Surface* SdlPictures::Make(std::string_view id, int w, int h, SdlFonts& fonts) {
  id = Canonical(id);
  w = std::max(w, 2);
  h = std::max(h, 2);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  auto surface = [&] {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    // Starts fully transparent, so whatever the shapes leave uncovered lets the background show
    // through.
    if (s)
      SDL_FillRect(s, nullptr, 0);
    return s;
  };
  if (id == "table") {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    // A radius of half the height makes the ends full half circles. Each inner shape reduces the
    // radius by its own inset, which keeps the borders evenly wide round the bends.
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
    // The grey shape fills the whole card, and the face or back goes on top 1.5 pixels further in,
    // leaving a thin outline.
    FillShape(s, {60, 60, 60}, [&](float x, float y) { return RoundRect(x, y, 0, 0, W, H, r); });
    if (name == "back") {
      FillShape(s, {178, 34, 52}, [&](float x, float y) {
        return RoundRect(x, y, 1.5f, 1.5f, W - 1.5f, H - 1.5f, r);
      });
      const float m = W * 0.1f;
      FillShape(s, {255, 255, 255, 90}, [&](float x, float y) {
        const float inside = RoundRect(x, y, m, m, W - m, H - m, r * 0.6f);
        // x + y is constant along a diagonal, so the remainder repeats as slanted stripes. At W =
        // 100 the period is 14 and a stripe covers remainders from 4.5 to 9.5.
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
      // A name that is not a known rank and suit gives no picture, and the surface begun above has
      // to be released first. "card/TH" passes and shows "10" with a heart.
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
      // The remainder is the angle to the nearest multiple of 60 degrees. Multiplied by the
      // distance from the centre it becomes a length, so the marks keep the same width across the
      // rim instead of fanning out.
      const float wedge = std::abs(std::remainder(a, 3.14159265f / 3)) * d - R * 0.12f;
      return std::max({d - R, R * 0.78f - d, wedge});
    });
    FillShape(s, {255, 255, 255},
              [&](float x, float y) { return std::abs(Circle(x, y, c, H / 2, R * 0.62f)) - 1.2f; });
    // "chip/" is five characters long, so only an id with something after it gets a label. Up to
    // three characters use the larger size ("chip/500"); longer ones shrink to fit ("chip/1000").
    if (id.size() > 5)
      Label(s, fonts, std::string(id.substr(5)), R * (id.size() > 8 ? 0.38f : 0.5f), true,
            {255, 255, 255}, w / 2, h / 2);
    return s;
  }
  if (id.rfind("avatar/", 0) == 0 && id.size() == 8 && id[7] >= '0' && id[7] <= '7') {
    SDL_Surface* s = surface();
    // The test above admits only the digits 0 to 7, which DrawAvatar needs for its tables.
    if (s)
      DrawAvatar(s, id[7] - '0');
    return s;
  }
  if (id == "ring") {
    SDL_Surface* s = surface();
    if (!s)
      return nullptr;
    const float c = W / 2, R = std::min(W, H) / 2 - 1;
    FillShape(s, {255, 196, 0}, [&](float x, float y) {
      // The band is centred at 0.88 R and reaches 0.1 R to each side, from 0.78 R to 0.98 R; the
      // middle stays transparent.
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
