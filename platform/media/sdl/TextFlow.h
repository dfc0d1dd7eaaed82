#pragma once

#include <string>
#include <vector>

#include "platform/engine/RichText.h"
#include "platform/media/sdl/SdlFonts.h"

namespace platform::sdl {

// Rich-text spans broken into lines that fit a width: words move whole to the next line, and a
// word wider than the line is cut between characters. Positions are canvas pixels from the top
// left of the text's box; `firstByte` is where a piece starts in the plain text, which is how
// the rich-text label numbers its characters for link taps.
class TextFlow {
 public:
  struct Piece {
    std::string text;
    RichText::Span style;  // text unused
    size_t firstByte = 0;
    float x = 0, y = 0, width = 0;
  };

  TextFlow(SdlFonts& fonts, const std::vector<RichText::Span>& spans, int px, float maxWidth);

  const std::vector<Piece>& Pieces() const { return pieces_; }
  float Width() const { return width_; }
  float Height() const { return lines_ * lineHeight_; }
  float LineHeight() const { return lineHeight_; }
  int Px() const { return px_; }
  // Byte of the plain text under a point of the box, or -1.
  int ByteAt(float x, float y) const;
  // Left edge of the character at `byte`, for locating a tap.
  bool PointOf(size_t byte, float& x, float& y) const;

 private:
  SdlFonts& fonts_;
  std::vector<Piece> pieces_;
  int px_;
  float lineHeight_;
  float width_ = 0;
  int lines_ = 0;
};

}  // namespace platform::sdl
