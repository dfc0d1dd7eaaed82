#pragma once

#include "platform/engine/Color32.h"

namespace platform::sdl {

// Text the player can read: a colour a screen asks for (the pure green of a success, the pure red
// of an error) is drawn in the nearest shade that stands out from its background by at least
// the ratio of ordinary readable text. The widget keeps the colour it was given.
class Contrast {
 public:
  static constexpr float kReadable = 4.5f;
  // The lightest background a label is drawn on (cards and strips are lighter still, so a colour
  // readable here is readable on them too).
  static constexpr Color32 kLabelBackground{233, 238, 245, 255};

  // Relative luminance of a colour, 0 (black) to 1 (white).
  static float Luminance(Color32 c);
  // (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
  static float Ratio(Color32 a, Color32 b);
  // `text` itself when it is readable on `background`, else the same hue darkened until it is.
  static Color32 Readable(Color32 text, Color32 background = kLabelBackground);
};

}  // namespace platform::sdl
