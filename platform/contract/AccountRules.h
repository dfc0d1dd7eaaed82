#pragma once

#include <cstddef>
#include <cstdint>

// The account and wallet rules that the phone checks before it asks and the sandbox backend
// checks again when it answers. Both sides read them from here, so a change to one rule can
// never leave the device offering what the service refuses, or the reverse.
namespace platform::contract {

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
