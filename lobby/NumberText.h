#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lobby {

// A 32-bit signed integer written in decimal: an optional sign and digits, with surrounding
// blanks allowed. "500.0", "5e2", "" and values out of range are not integers.
std::optional<int32_t> ParseInt32(std::string_view text);

// The backend's balance text as whole chips: an integer, or a decimal whose fraction is dropped
// ("250.75" is 250). Anything else has no value.
std::optional<int32_t> ParseBalance(std::string_view text);

}  // namespace lobby
