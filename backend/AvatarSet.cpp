/*
 * Draws a fixed set of cartoon avatars in code, with no image files. Each entry in the table of
 * looks is painted onto a canvas in layers, back to front, and the finished pixels move into a
 * picture. The set is made on first use and shared from then on; a separate clamp turns any avatar
 * number into an index for a list of given size.
 */
#include "backend/AvatarSet.h"

#include <algorithm>
#include <array>
#include <string>

namespace backend {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

struct Look {
  Rgb background;
  Rgb skin;
  Rgb hair;
  int hairStyle;  // 0 short, 1 long, 2 cap, 3 bald
  bool smile;
};

// The position here is the avatar number and part of the picture's id, so reordering entries
// changes what a number shows.
constexpr std::array<Look, AvatarSet::kCount> kLooks = {{
    {{231, 76, 60}, {241, 194, 150}, {60, 40, 30}, 0, true},
    {{52, 152, 219}, {198, 134, 66}, {20, 20, 20}, 1, true},
    {{46, 204, 113}, {141, 85, 36}, {15, 15, 15}, 2, false},
    {{155, 89, 182}, {255, 219, 172}, {230, 180, 60}, 1, false},
    {{241, 196, 15}, {224, 172, 105}, {90, 50, 20}, 3, true},
    {{26, 188, 156}, {241, 194, 150}, {120, 120, 120}, 0, false},
    {{230, 126, 34}, {198, 134, 66}, {40, 20, 60}, 2, true},
    {{52, 73, 94}, {255, 219, 172}, {160, 60, 30}, 1, true},
}};

class Canvas {
 public:
  // Every pixel starts with alpha 0 and Set makes it opaque, so the corners outside the background
  // disc stay transparent.
  explicit Canvas(int side) : side_(side), pixels_(static_cast<size_t>(side) * side * 4, 0) {}
  void Set(int x, int y, Rgb c) {
    // Rect relies on this test, as it does not clip its own corners; Ellipse only visits pixels on
    // the canvas.
    if (x < 0 || y < 0 || x >= side_ || y >= side_)
      return;
    const size_t i = (static_cast<size_t>(y) * side_ + x) * 4;
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
    pixels_[i + 3] = 255;
  }
  // Every pixel whose centre lies in the ellipse around (cx, cy), optionally only its upper or
  // lower part (for hair and mouths).
  void Ellipse(double cx, double cy, double rx, double ry, Rgb c, int half = 0) {
    for (int y = 0; y < side_; ++y)
      for (int x = 0; x < side_; ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy > 1.0)
          continue;
        // Rows count downwards, so a negative half keeps what lies above the centre and a positive
        // one what lies below.
        if ((half < 0 && y + 0.5 > cy) || (half > 0 && y + 0.5 < cy))
          continue;
        Set(x, y, c);
      }
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        Set(x, y, c);
  }
  // Moves the buffer out, so nothing may be drawn on the canvas afterwards.
  std::vector<uint8_t> Take() { return std::move(pixels_); }

 private:
  int side_;
  std::vector<uint8_t> pixels_;
};

std::shared_ptr<const platform::Picture> Draw(int index, const Look& look) {
  constexpr int s = AvatarSet::kSide;
  constexpr Rgb kDark{30, 30, 30};
  constexpr Rgb kWhite{250, 250, 250};
  Canvas canvas(s);
  canvas.Ellipse(s / 2.0, s / 2.0, s / 2.0, s / 2.0, look.background);
  // Shoulders, then the head.
  canvas.Ellipse(s / 2.0, s * 1.02, s * 0.36, s * 0.26, look.hair.r > 100 ? kDark : kWhite, -1);
  // Long hair goes on before the head, so the face covers the part where they overlap.
  if (look.hairStyle == 1)
    canvas.Rect(s / 2 - 17, s / 2 - 8, s / 2 + 17, s / 2 + 14, look.hair);
  canvas.Ellipse(s / 2.0, s * 0.45, s * 0.22, s * 0.26, look.skin);
  switch (look.hairStyle) {
    case 0:
    case 1:
      canvas.Ellipse(s / 2.0, s * 0.33, s * 0.23, s * 0.16, look.hair, -1);
      break;
    case 2:
      canvas.Ellipse(s / 2.0, s * 0.30, s * 0.24, s * 0.14, look.hair, -1);
      canvas.Rect(s / 2 - 2, s / 2 - 17, s / 2 + 20, s / 2 - 13, look.hair);
      break;
    default:
      break;
  }
  // Eyes and mouth.
  canvas.Ellipse(s * 0.41, s * 0.44, 2.5, 3.0, kDark);
  canvas.Ellipse(s * 0.59, s * 0.44, 2.5, 3.0, kDark);
  if (look.smile) {
    // Only the lower half of the ellipse is painted, which gives a flat-topped grin.
    canvas.Ellipse(s / 2.0, s * 0.55, s * 0.09, s * 0.06, kDark, 1);
  } else {
    canvas.Rect(s / 2 - 5, static_cast<int>(s * 0.58), s / 2 + 5, static_cast<int>(s * 0.58) + 2,
                kDark);
  }
  auto picture = std::make_shared<platform::Picture>();
  picture->id = "avatar/" + std::to_string(index);
  picture->width = s;
  picture->height = s;
  picture->pixels = canvas.Take();
  picture->pivotX = s / 2;
  picture->pivotY = s / 2;
  return picture;
}

}  // namespace

const AvatarSet::Pictures& AvatarSet::All() {
  static const Pictures pictures = [] {
    Pictures out;
    for (int i = 0; i < kCount; ++i)
      out.push_back(Draw(i, kLooks[static_cast<size_t>(i)]));
    return out;
  }();
  return pictures;
}

int32_t AvatarSet::Clamp(int64_t avatar, size_t count) {
  // With a count of 8, -3 gives 0, 5 stays 5 and 12 gives 7. The minimum is taken in 64 bits
  // before narrowing, so a huge number cannot wrap round to a small one. An empty list also gives
  // 0, which is no valid index there, so callers must check for that themselves.
  if (count == 0 || avatar < 0)
    return 0;
  return static_cast<int32_t>(std::min<int64_t>(avatar, static_cast<int64_t>(count) - 1));
}

}  // namespace backend
