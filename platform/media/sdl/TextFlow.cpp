/*
 * Breaks styled text into positioned pieces once, in the constructor, then answers lookups between
 * points and bytes from those pieces. Each piece keeps its offset in the joined text of all spans,
 * so a byte found by ByteAt can be handed to PointOf. Both measure with the fonts used for the
 * layout, so the SdlFonts passed in must outlive this object.
 */
#include "platform/media/sdl/TextFlow.h"

#include <algorithm>

namespace platform::sdl {
namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so cuts fall between characters. From the end of the
// text it returns s.size() + 1, which stops the cutting loop below.
size_t NextChar(const std::string& s, size_t at) {
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
    ++at;
  return at;
}

}  // namespace

TextFlow::TextFlow(SdlFonts& fonts, const std::vector<RichText::Span>& spans, int px,
                   float maxWidth)
    : fonts_(fonts), px_(px), lineHeight_(fonts.LineHeight(px)) {
  float x = 0;
  int line = 0;
  bool any = false;
  size_t byte = 0;
  auto place = [&](const RichText::Span& span, std::string word, size_t first) {
    float w = fonts_.Width(word, px_, span.bold);
    if (x > 0 && x + w > maxWidth) {
      // Spaces at the end of a line take no room.
      std::string trimmed = word;
      while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
      if (x + fonts_.Width(trimmed, px_, span.bold) > maxWidth) {
        ++line;
        x = 0;
      }
    }
    // A word wider than a whole line is cut where it no longer fits.
    while (x == 0 && w > maxWidth && word.size() > 1) {
      // One character is taken even if it alone is too wide, so each pass shortens the word or
      // leaves the loop.
      size_t cut = NextChar(word, 0);
      for (size_t next = NextChar(word, cut); next <= word.size(); next = NextChar(word, next)) {
        if (fonts_.Width(word.substr(0, next), px_, span.bold) > maxWidth)
          break;
        cut = next;
        if (next == word.size())
          break;
      }
      if (cut >= word.size())
        break;
      Piece p{word.substr(0, cut), span, first, 0, line * lineHeight_, 0};
      p.width = fonts_.Width(p.text, px_, span.bold);
      width_ = std::max(width_, p.width);
      pieces_.push_back(std::move(p));
      first += cut;
      word = word.substr(cut);
      w = fonts_.Width(word, px_, span.bold);
      ++line;
    }
    Piece p{word, span, first, x, line * lineHeight_, w};
    pieces_.push_back(std::move(p));
    x += w;
    any = true;
    float visible = x;
    // x keeps the space so the next word starts after it, but the reported width leaves it out.
    if (!word.empty() && word.back() == ' ')
      visible -= fonts_.Width(" ", px_, span.bold);
    width_ = std::max(width_, visible);
  };
  for (const RichText::Span& span : spans) {
    size_t at = 0;
    while (at < span.text.size()) {
      if (span.text[at] == '\n') {
        ++line;
        x = 0;
        ++at;
        continue;
      }
      size_t end = at;
      while (end < span.text.size() && span.text[end] != ' ' && span.text[end] != '\n')
        ++end;
      while (end < span.text.size() && span.text[end] == ' ')
        ++end;
      place(span, span.text.substr(at, end - at), byte + at);
      at = end;
    }
    byte += span.text.size();
  }
  // A trailing newline adds a line, so "a\n" counts two, while newlines alone count none.
  lines_ = any ? line + 1 : 0;
}

int TextFlow::ByteAt(float x, float y) const {
  for (const Piece& p : pieces_) {
    if (y < p.y || y >= p.y + lineHeight_ || x < p.x || x >= p.x + p.width)
      continue;
    size_t at = 0;
    while (at < p.text.size()) {
      size_t next = NextChar(p.text, at);
      if (p.x + fonts_.Width(p.text.substr(0, next), px_, p.style.bold) > x)
        return static_cast<int>(p.firstByte + at);
      at = next;
    }
    return static_cast<int>(p.firstByte + p.text.size() - 1);
  }
  return -1;
}

// Newlines belong to no piece, so their bytes return false, as do bytes past the end, with x and y
// untouched.
bool TextFlow::PointOf(size_t byte, float& x, float& y) const {
  for (const Piece& p : pieces_) {
    if (byte < p.firstByte || byte >= p.firstByte + p.text.size())
      continue;
    x = p.x + fonts_.Width(p.text.substr(0, byte - p.firstByte), px_, p.style.bold);
    y = p.y;
    return true;
  }
  return false;
}

}  // namespace platform::sdl
