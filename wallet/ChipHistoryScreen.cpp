/*
 * Runs the fetch-and-show cycle of a history screen, leaving the path, list key, row keys and
 * phone check to virtual methods of the subclass. Opening the screen copies the session phone,
 * checks it and starts Fetch, which hands the list to HistoryRows. Closing it clears the
 * container, so the next opening does not add rows to old ones.
 */
#include "wallet/ChipHistoryScreen.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;
using backend::ScreenFeedback;

void ChipHistoryScreen::OnEnable() {
  FetchDepositHistory();
  ScreenFeedback::ButtonPress(GetDevice());
}

void ChipHistoryScreen::OnDisable() {
  ScreenFeedback::ButtonPress(GetDevice());
  HistoryRows::Clear(GetDevice(), historyContainer);
}

void ChipHistoryScreen::FetchDepositHistory() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  phoneInput = login ? login->phoneNumber : std::string();
  // The subclass decides which phones are valid; a refused one sends no request.
  if (phoneInput.empty() || !IsValidPhone(phoneInput)) {
    Log().Error("Invalid phone number!");
    return;
  }
  StartCoroutine(Fetch(phoneInput));
}

platform::Routine ChipHistoryScreen::Fetch(std::string phone) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::PhoneGet(backend::ApiSettings::Url(device, PathPrefix()), phone));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    ScreenFeedback::Status(device, "Error: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("Response: " + response.text);
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  // The list is looked up only in a JSON object whose status is 200.
  if (envelope.IsObject() && envelope.Status() == 200)
    DisplayHistory(envelope[ListKey()]);
}

void ChipHistoryScreen::DisplayHistory(const platform::json::JsonValue& history) {
  HistoryRows::Display(GetDevice(), historyContainer, historyEntryPrefab, history, RowKeys());
}

}  // namespace wallet
