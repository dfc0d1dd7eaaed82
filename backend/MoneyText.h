#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

// Reading money and amounts typed by the user or written by the backend. Only ASCII digits
// count: a phone keyboard offers other scripts' digits too, and those must not slip through as
// numbers the backend reads differently.
class MoneyText {
 public:
  // A whole number of chips from the backend's decimal text: "1500", "1500.00" and "1500.0"
  // read as 1500; an optional minus sign is allowed. A non-zero fraction ("1500.50"), anything
  // that is not a plain decimal, or a value outside 32 bits reads as nothing: flooring would
  // lose money once the value is sent back as an absolute balance.
  static std::optional<int32_t> ReadBalance(std::string_view text);
  // A 32-bit integer typed by the user: white space at either end is ignored, then an optional
  // minus sign and ASCII digits, nothing else.
  static std::optional<int32_t> ReadInt32(std::string_view text);
  // A positive 32-bit integer in ASCII digits (no sign), white space at either end ignored.
  static std::optional<int32_t> ReadPositiveAmount(std::string_view text);
};

}  // namespace backend
