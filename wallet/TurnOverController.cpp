/*
 * Reports a player's win to the backend under the signed-in phone number. The amount is passed on
 * as the text it came in, and PostReport sends it and logs the answer.
 */
#include "wallet/TurnOverController.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "wallet/ReportPoster.h"

namespace wallet {

void TurnOverController::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void TurnOverController::OnDestroy() {
  instance.ClearIf(GetDevice(), this);
}

void TurnOverController::SubmitWinAmount(const std::string& WinAmount) {
  std::string phone;
  if (auto* login = backend::LoginManager::Instance.Get(GetDevice()))
    phone = login->phoneNumber;
  // With nobody signed in the phone is empty too, so the win is logged as an error and not sent.
  if (phone.empty() || WinAmount.empty()) {
    Log().Error("Phone or Win Amount cannot be empty.");
    return;
  }
  PostReport(
      *this,
      backend::BackendRequest::FormPost(backend::ApiSettings::Url(GetDevice(), "/api/win/amount"),
                                        {{"phone", phone}, {"winamount", WinAmount}}),
      "Win amount");
}

}  // namespace wallet
