#pragma once

#include <string>
#include <vector>

#include "platform/engine/Color32.h"
#include "platform/engine/Component.h"
#include "platform/engine/Signal.h"

namespace platform {

// A label with mark-up: <color=#RRGGBB>, <color=#RRGGBBAA> or <color=name> (black, blue, green,
// orange, purple, red, white, yellow), <b>, <u>, and <link="id"> (or <link=id>), each closed by
// its </tag>; <noparse>...</noparse> shows what it encloses as written. A quoted link id ends at
// the first '">' and writes a '"' of its own as '""'. Anything that is not one of these tags is
// shown as written. Tapping a character inside a link raises onLinkClicked with the link's id.
//
// The text is parsed once per change of `text` or `color`, in time linear in its length; the
// spans, the plain text and tap lookups all read that one result.
class RichText : public Component {
 public:
  struct Span {
    std::string text;
    Color32 color;
    bool bold = false;
    bool underline = false;
    std::string link{};  // empty outside links
    bool operator==(const Span&) const = default;
  };

  std::string text;
  Color32 color = Color32::Black();
  Signal<const std::string&> onLinkClicked;

  // The parse of the current text; the reference holds until the text or colour changes and
  // the label is read again.
  const std::vector<Span>& Spans() const;
  std::string PlainText() const;
  std::vector<std::string> LinkIds() const;
  // Link id at a character of the plain text, or empty.
  std::string LinkAtCharacter(int index) const;
  // Taps a character; true when it hit a link (and onLinkClicked was raised).
  bool TapCharacter(int index);

  static std::vector<Span> Parse(const std::string& markup, Color32 baseColor);

 private:
  // The parse of `parsedText_` in `parsedColor_`; redone only when either differs.
  mutable std::string parsedText_;
  mutable Color32 parsedColor_{};
  mutable bool parsed_ = false;
  mutable std::vector<Span> spans_;
};

}  // namespace platform
