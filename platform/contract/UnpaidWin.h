#pragma once

#include <string_view>

// A pot the host could not pay because its winner left (or lost the link) between the result
// and the payout. The host files it so the operator can settle it by hand; it never changes a
// balance by itself. It is an addition to the backend's contract: a backend without it answers
// 404, which the host logs, and the pot is still on the host's own log line.
namespace platform::contract {

inline constexpr std::string_view kUnpaidWinPath = "/api/win/unpaid";

// Form fields, in this order. "phone" is the winner's phone where the table knows it (empty
// otherwise), "name" the winner's nickname, "amount" the pot less the house cut in decimal,
// "table" the room's name, "reporter" the host's own phone.
inline constexpr std::string_view kUnpaidWinFields[] = {"phone", "name", "amount", "table",
                                                        "reporter"};

// The sandbox's answer when the record is stored.
inline constexpr std::string_view kUnpaidWinRecorded = "Unpaid win recorded.";

}  // namespace platform::contract
