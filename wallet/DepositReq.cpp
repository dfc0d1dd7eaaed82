/*
 * Posts a deposit claim from three input fields and the phone number copied at start. SendDepoReq
 * checks the amount, joins the body and raises pending_; SendDeposit posts it, drops the flag and
 * reports the result. Closing the form drops the flag too, so a reopened form can send again.
 */
#include "wallet/DepositReq.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/JoinedJson.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;
using backend::ScreenFeedback;

void DepositReq::Start() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  phoneNum = login ? login->phoneNumber : std::string();
}

void DepositReq::OnDisable() {
  pending_ = false;  // its routine ended with the form
}

// The wallet name is kept only in the input field. SendDepoReq reads it back from there, so the
// field's text at the moment of the press is what gets sent.
void DepositReq::SetACC(const std::string& operatorType) {
  if (accTypeInputField)
    accTypeInputField->SetText(operatorType);
}

void DepositReq::SendDepoReq() {
  if (pending_) {
    Log().Info("A deposit request is already on its way");
    return;
  }
  auto& device = GetDevice();
  // A positive whole number in ASCII digits that fits 32 bits: a minus sign, an overlong
  // number or another script's digits would reach the backend as something else.
  const auto amount =
      backend::MoneyText::ReadPositiveAmount(ScreenFeedback::FieldText(amountInputField));
  if (!amount) {
    Log().Error("Invalid amount.");
    ScreenFeedback::Status(device, "Invalid amount.", ScreenFeedback::kRed);
    ScreenFeedback::Warning(device);
    return;
  }
  // The literal pieces carry the quotes around the text values, while the amount stays a bare JSON
  // number: 500 gives "amount": 500. When adding a field, keep the quotes balanced across
  // neighbouring pieces.
  const std::string body = backend::JoinedJson()
                               .Piece("{\"user_phone\": \"")
                               .String(phoneNum)
                               .Piece("\", \"accType\": \"")
                               .String(ScreenFeedback::FieldText(accTypeInputField))
                               .Piece("\", \"amount\": ")
                               .Integer(*amount)
                               .Piece(", \"txt\": \"")
                               .String(ScreenFeedback::FieldText(txtInputField))
                               .Piece("\"}")
                               .Text();
  // Set before the routine starts, since SendDeposit clears it and a later assignment could undo
  // that.
  pending_ = true;
  StartCoroutine(SendDeposit(body));
}

platform::Routine DepositReq::SendDeposit(std::string body) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(backend::ApiSettings::Url(device, "//api/balance/request"),
                                       std::move(body)));
  // Cleared ahead of the checks, so a failed request also allows another press; its typed values
  // stay in the fields.
  pending_ = false;
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    ScreenFeedback::Status(device, "Error: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("Response: " + response.text);
  // Success is decided by searching the raw text, not by parsing it. Both fragments must occur
  // exactly as written, including the single space after each colon.
  if (response.text.find("\"status\": 200") != std::string::npos &&
      response.text.find("\"message\": \"Data successfully saved\"") != std::string::npos) {
    Log().Info("Deposit request successful!");
    // Filed: a second press must not file the same transaction id again.
    for (auto* field : {&amountInputField, &txtInputField})
      if (*field)
        (*field)->SetText(std::string());
    ScreenFeedback::Status(device, "Deposit request successful!", ScreenFeedback::kGreen);
  } else {
    Log().Error("Deposit request failed. Check the response for details.");
    ScreenFeedback::Status(device, "Deposit request failed. Check the response for details.",
                           ScreenFeedback::kRed);
  }
}

}  // namespace wallet
