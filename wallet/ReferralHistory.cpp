/*
 * Shows the list of referred users whenever the screen is enabled. The signed-in phone number is
 * checked, a routine asks the backend for the list, and HistoryRows turns the answer into rows.
 * Rows are touched only after an answer with status 200, so an error leaves the earlier ones in
 * place.
 */
#include "wallet/ReferralHistory.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonValue.h"
#include "wallet/HistoryRows.h"

namespace wallet {

using backend::BackendRequest;
using platform::http::HttpResult;

void ReferralHistory::OnEnable() {
  GetReferralHistory();
  backend::ScreenFeedback::ButtonPress(GetDevice());
}

void ReferralHistory::GetReferralHistory() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  const std::string phone = login ? login->phoneNumber : std::string();
  // Without a login the phone is empty and no request is made.
  if (phone.empty() || !HistoryRows::IsPrefixedPhone(phone)) {
    Log().Error("Invalid phone number!" + phone);
    return;
  }
  StartCoroutine(Fetch(phone));
}

// The phone is taken by value because the routine outlives the caller's local string.
platform::Routine ReferralHistory::Fetch(std::string phone) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device,
      BackendRequest::PhoneGet(backend::ApiSettings::Url(device, "/api/user/referral/"), phone));
  if (response.result == HttpResult::Success) {
    Log().Info("Response: " + response.text);
    const auto envelope = backend::ResponseEnvelope::Read(response.text);
    // A successful transfer is not enough: the body must also carry its own status of 200.
    if (envelope.IsObject() && envelope.Root().Has("status") && envelope.StatusText() == "200") {
      const auto list = envelope["referrallist"];
      // The count only: the entries are other users' names and phone numbers.
      Log().Info("Referral List: " + std::to_string(list.Size()) + " entries");
      DisplayHistory(list);
    } else {
      Log().Error("Unexpected response format or missing status.");
    }
    co_return;
  }
  // This result ends quietly; the other failures go on to have their body read for a status.
  if (response.result == HttpResult::DataProcessingError)
    co_return;
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (envelope.IsObject() && envelope.StatusText() == "500") {
    Log().Error("Referral not found: " + envelope["message"].Text());
  } else {
    Log().Error("Unknown error occurred: " + response.error);
  }
}

void ReferralHistory::DisplayHistory(const platform::json::JsonValue& history) {
  // The keys follow the label order, so here "OperatorText" shows the referred user's name and
  // "BalanceText" the phone.
  HistoryRows::Display(GetDevice(), historyContainer, historyEntryPrefab, history,
                       {"id", "name", "phone", "status"});
}

}  // namespace wallet
