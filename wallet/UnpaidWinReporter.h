#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/BackendRequest.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace wallet {

// A pot the host could not pay: its winner left the table (or lost its link) between the
// result and the payout.
struct UnpaidWin {
  std::string phone;   // the winner's phone where the table knows it, else empty
  std::string name;    // the winner's nickname
  int32_t amount = 0;  // the pot less the house cut
  std::string table;   // the room's name
};

// Files every unpaid pot with the backend, from the host's device, so the operator can settle
// it by hand. The record never moves a balance by itself. A backend that does not keep such
// records answers 404: the host then logs that the pot was not stored, and its own log line
// (written before the request goes out) is what is left of it.
class UnpaidWinReporter : public platform::Component {
 public:
  static inline const platform::DeviceStatic<UnpaidWinReporter> instance;  // first wins
  std::string apiUrl;  // ApiBaseUrl + the record's path; the setting's value when left empty

  void ReportUnpaidWin(const UnpaidWin& win);
  // The form, in the order the backend reads it; `reporter` is the host's own phone.
  static std::vector<backend::FormField> Fields(const UnpaidWin& win, const std::string& reporter);

 protected:
  void Awake() override;

 private:
  static constexpr int kAttempts = 3;
  static constexpr double kRetrySeconds = 2.0;

  platform::Routine Report(std::vector<backend::FormField> fields, std::string what);
};

}  // namespace wallet
