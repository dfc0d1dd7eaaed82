#pragma once

#include <string>
#include <string_view>

namespace platform::json {

// JSON string escaping for texts put together by hand.
class JsonText {
 public:
  // The characters of `text` as they must appear between the quotes of a JSON string: quote,
  // backslash and control characters escaped, everything else (including non-ASCII UTF-8 and
  // "/") unchanged. Bytes that are not valid UTF-8 become U+FFFD.
  static std::string Escape(std::string_view text);
  // Escape(text) between double quotes.
  static std::string Quote(std::string_view text);
};

}  // namespace platform::json
