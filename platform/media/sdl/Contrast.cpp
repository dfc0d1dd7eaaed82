#include "platform/media/sdl/Contrast.h"

#include <algorithm>
#include <cmath>

namespace platform::sdl {
namespace {

float Linear(uint8_t channel) {
  const float c = channel / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float Contrast::Luminance(Color32 c) {
  return 0.2126f * Linear(c.r) + 0.7152f * Linear(c.g) + 0.0722f * Linear(c.b);
}

float Contrast::Ratio(Color32 a, Color32 b) {
  const float la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color32 Contrast::Readable(Color32 text, Color32 background) {
  if (Ratio(text, background) >= kReadable)
    return text;
  // Darker in small steps keeps the hue (a green stays a green); black is always readable on
  // the light backgrounds labels sit on.
  for (int k = 99; k >= 0; --k) {
    const float f = k / 100.0f;
    const Color32 c{static_cast<uint8_t>(std::lround(text.r * f)),
                    static_cast<uint8_t>(std::lround(text.g * f)),
                    static_cast<uint8_t>(std::lround(text.b * f)), text.a};
    if (Ratio(c, background) >= kReadable)
      return c;
  }
  return {0, 0, 0, text.a};
}

}  // namespace platform::sdl
