#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The account and wallet rules that the phone checks before it asks and the sandbox backend
// checks again when it answers. Both sides read them from here, so a change to one rule can
// never leave the device offering what the service refuses, or the reverse.
namespace platform::contract {

namespace detail {
constexpr bool AllAsciiDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}
}  // namespace detail

// The phone number an account is known by: an optional "+" and 2 to 15 ASCII digits.
constexpr bool IsAccountPhone(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  return text.size() >= 2 && text.size() <= 15 && detail::AllAsciiDigits(text);
}

// A Bangladeshi mobile number, where money is paid out: "01", a digit 3 to 9, eight digits.
constexpr bool IsMobileNumber(std::string_view text) {
  return text.size() == 11 && detail::AllAsciiDigits(text) && text[0] == '0' && text[1] == '1' &&
         text[2] >= '3';
}

// Passwords, counted in characters (not bytes), at registration and reset.
inline constexpr std::size_t kMinPasswordCharacters = 4;

// Withdrawals: at least this much, in whole steps, with a fee of this percentage of the amount,
// truncated.
inline constexpr int32_t kMinWithdrawal = 500;
inline constexpr int32_t kWithdrawalStep = 100;
inline constexpr int32_t kWithdrawalFeePercent = 2;

// In 64 bits: twice a 32-bit amount does not fit in 32.
constexpr int64_t WithdrawalFee(int64_t amount) {
  return (kWithdrawalFeePercent * amount) / 100;
}

}  // namespace platform::contract
