/*
 * Turns decimal text into a 32-bit integer, or into nothing when the text breaks the rules. The
 * readers differ in what they strip or refuse first, and all end in ParseSigned, which checks the
 * shape through AllDigits before it converts.
 */
#include "backend/MoneyText.h"

#include <charconv>

#include "backend/InputRules.h"

namespace backend {

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Optional minus sign and ASCII digits, within 32 bits.
std::optional<int32_t> ParseSigned(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (!AllDigits(negative ? s.substr(1) : s))
    return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone do not prove the range: "2147483648" passes AllDigits, but from_chars reports it
  // as out of range.
  if (ec != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> MoneyText::ReadBalance(std::string_view text) {
  std::string_view whole = text;
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (!fraction.empty() && !AllDigits(fraction))
      return std::nullopt;
    // Only zeros may be dropped: "1500." and "1500.00" both leave "1500", while ".00" leaves an
    // empty whole part, which ParseSigned refuses.
    if (fraction.find_first_not_of('0') != std::string_view::npos)
      return std::nullopt;
    whole = text.substr(0, dot);
  }
  return ParseSigned(whole);
}

std::optional<int32_t> MoneyText::ReadInt32(std::string_view text) {
  return ParseSigned(InputRules::Trim(text));
}

std::optional<int32_t> MoneyText::ReadPositiveAmount(std::string_view text) {
  const std::string trimmed = InputRules::Trim(text);
  if (!AllDigits(trimmed))
    return std::nullopt;
  const auto value = ParseSigned(trimmed);
  if (!value || *value <= 0)
    return std::nullopt;
  return value;
}

}  // namespace backend
