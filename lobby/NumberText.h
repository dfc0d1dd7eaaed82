#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lobby {

// A 32-bit signed integer written in decimal: an optional sign and digits, with surrounding
// blanks allowed. "500.0", "5e2", "" and values out of range are not integers.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace lobby
