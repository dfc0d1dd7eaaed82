/*
 * Files a pot that could not be paid out as a form post to the backend. ReportUnpaidWin first logs
 * the details, then starts a routine that sends the form, trying again when the connection fails,
 * and logs how it ended. The same description is used in both log lines, so they can be matched.
 */
#include "wallet/UnpaidWinReporter.h"

#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "platform/contract/UnpaidWin.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;
namespace contract = platform::contract;

void UnpaidWinReporter::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

std::vector<backend::FormField> UnpaidWinReporter::Fields(const UnpaidWin& win,
                                                          const std::string& reporter) {
  // Values pair with kUnpaidWinFields by position. The assert below catches a differing count but
  // not a changed order, so both lists must be edited together.
  const std::string values[] = {win.phone, win.name, std::to_string(win.amount), win.table,
                                reporter};
  static_assert(std::size(values) == std::size(contract::kUnpaidWinFields));
  std::vector<backend::FormField> fields;
  for (size_t i = 0; i < std::size(values); ++i)
    fields.emplace_back(std::string(contract::kUnpaidWinFields[i]), values[i]);
  return fields;
}

void UnpaidWinReporter::ReportUnpaidWin(const UnpaidWin& win) {
  if (win.amount <= 0)
    return;  // nothing is owed
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  const std::string reporter = login ? login->phoneNumber : std::string();
  // With amount 1200, no name, no phone and table "A" this reads "1200 for no named winner (phone
  // unknown) at A".
  const std::string what = std::to_string(win.amount) + " for " +
                           (win.name.empty() ? std::string("no named winner") : win.name) + " (" +
                           (win.phone.empty() ? std::string("phone unknown") : win.phone) +
                           ") at " + win.table;
  // Written before anything can fail, so the pot is on the host's log whatever the backend does.
  Log().Warning("Unpaid win: " + what);
  StartCoroutine(Report(Fields(win, reporter), what));
}

platform::Routine UnpaidWinReporter::Report(std::vector<backend::FormField> fields,
                                            std::string what) {
  auto& device = GetDevice();
  const std::string url =
      apiUrl.empty() ? backend::ApiSettings::Url(device, contract::kUnpaidWinPath) : apiUrl;
  // A record that could not reach the backend is tried again a few times: it is money owed.
  platform::http::HttpResponse response;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The first try goes out at once, the second after 2 seconds and the third after 4 more.
    if (attempt > 0)
      co_await platform::WaitForSecondsRealtime{kRetrySeconds * attempt};
    // The fields are not moved into the request, since a later try needs them again.
    response = co_await BackendRequest::Send(device, BackendRequest::FormPost(url, fields));
    // Only a failed connection is retried. Any other result, even an error, ends the loop, so an
    // answered record is not posted twice.
    if (response.result != platform::http::HttpResult::ConnectionError)
      break;
  }
  if (BackendRequest::Succeeded(response)) {
    Log().Info("Unpaid win recorded: " + what);
  } else if (response.responseCode == 404) {
    Log().Warning("Unpaid win not stored (the backend keeps no unpaid wins): " + what);
  } else {
    Log().Error("Unpaid win not stored: " + what + ": " + response.error);
  }
}

}  // namespace wallet
