/*
 * Shows the receiving number of the chosen wallet and files a deposit claim against it.
 * SetOperator stores the wallet name, which then decides both the number shown and the
 * transaction-id length that is accepted. SendDepositRequest checks the fields, builds the JSON
 * body and starts SendDeposit, which posts it and reports the answer on screen. The pending_ flag
 * joins the two: it is raised before the routine starts and dropped when the answer arrives or the
 * screen closes.
 */
#include "wallet/BalanceRequest.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "platform/media/Clipboard.h"

namespace wallet {

using backend::BackendRequest;
using backend::ScreenFeedback;

namespace {

// Transaction-id length per wallet, and the message a wrong one gets.
struct TxtRule {
  size_t length;
  const char* message;
};
// Indexed directly by NumberRequest::WalletIndex, so the rows must keep that function's order, and
// each index it can return needs a row here. Index 1, for example, picks length 8 and the second
// message.
constexpr TxtRule kTxtRules[] = {
    {10, "bKash transaction ID must be 10 digits."},
    {8, "Nagad transaction ID must be 8 digits."},
    {10, "Rocket transaction ID must be 10 digits."},
};

}  // namespace

void BalanceRequest::Start() {
  // The handler holds a Ref and tests it before use, so a click that finds the component gone does
  // nothing.
  if (copyButton) {
    platform::Ref<BalanceRequest> self(this);
    copyButton->onClick.Connect(*this, [self] {
      if (self)
        self->CopyToClipboard();
    });
  }
  // The number list can arrive or change after a wallet was picked; showing the number again then
  // brings the screen up to date without another press.
  if (numberRequest) {
    platform::Ref<BalanceRequest> self(this);
    numberRequest->onNumbersChanged.Connect(*this, [self] {
      if (self)
        self->ShowOperatorNumber();
    });
  }
}

void BalanceRequest::OnEnable() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  userIdInput = login ? login->phoneNumber : std::string();
  for (auto& button : btns)
    if (button)
      button->interactable = true;
  ScreenFeedback::ButtonPress(GetDevice());
}

void BalanceRequest::OnDisable() {
  userIdInput.clear();
  operatorInput.clear();
  // The receiving number goes with the screen: the next opening shows only a fresh one.
  currentOperatirNumber.clear();
  if (debugText)
    debugText->text.clear();
  for (auto* field : {&amountInput, &TransactionID})
    if (*field)
      (*field)->SetText(std::string());
  if (responseText)
    responseText->text.clear();
  // The routine of a pending deposit ended with the screen.
  pending_ = false;
}

// The name must be stored before ShowOperatorNumber runs, because that method reads operatorInput
// rather than taking an argument.
void BalanceRequest::SetOperator(const std::string& operatorType) {
  operatorInput = operatorType;
  ShowOperatorNumber();
  Log().Info("Operator Number ########## " + operatorType);
  ScreenFeedback::ButtonPress(GetDevice());
}

// The chosen wallet's number as the latest list gives it; nothing when the list has none.
void BalanceRequest::ShowOperatorNumber() {
  // A name without a wallet index returns early, since a negative value cast to size_t would index
  // far outside BtnNumber.
  const int index = NumberRequest::WalletIndex(operatorInput);
  if (index < 0)
    return;
  currentOperatirNumber =
      numberRequest ? numberRequest->BtnNumber[static_cast<size_t>(index)] : std::string();
  if (debugText)
    debugText->text = currentOperatirNumber;
}

void BalanceRequest::CopyToClipboard() {
  auto& device = GetDevice();
  // An empty number is not copied, so the clipboard keeps what it held before.
  if (currentOperatirNumber.empty()) {
    Log().Warning("No receiving number to copy");
    return;
  }
  if (auto* clipboard = device.GetServices().Get<platform::Clipboard>())
    clipboard->SetText(currentOperatirNumber);
  Log().Info("Phone number copied to clipboard: " + userIdInput);
}

// Shared exit for each failed check in SendDepositRequest. It leaves the typed fields and pending_
// alone, so the user can correct the entry and press again.
void BalanceRequest::Refuse(const std::string& message) {
  if (responseText)
    responseText->text = message;
  ScreenFeedback::Status(GetDevice(), message, ScreenFeedback::kRed);
  ScreenFeedback::Warning(GetDevice());
}

// The checks run in a fixed order and the first failure decides the message. With wallet index 1
// and a 10-character id, the earlier checks pass, then 10 differs from 8 and that row's message is
// shown.
void BalanceRequest::SendDepositRequest() {
  if (pending_) {
    Log().Info("A deposit request is already on its way");
    return;
  }
  // Read again here instead of relying on the copy from OnEnable, so the request carries the phone
  // number the session holds at the press.
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  userIdInput = login ? login->phoneNumber : std::string();
  const std::string txt = ScreenFeedback::FieldText(TransactionID);
  if (userIdInput.empty())
    return Refuse("User phone number is not available.");
  if (operatorInput.empty())
    return Refuse("Operator field cannot be empty.");
  if (txt.empty())
    return Refuse("Transaction text field cannot be empty.");
  const auto amount =
      backend::MoneyText::ReadPositiveAmount(ScreenFeedback::FieldText(amountInput));
  if (!amount)
    return Refuse("Invalid amount.");
  // This check has to come before the table lookup below, which uses the index as it is.
  const int wallet = NumberRequest::WalletIndex(operatorInput);
  if (wallet < 0)
    return Refuse("Invalid account type.");
  const TxtRule& rule = kTxtRules[wallet];
  if (backend::InputRules::CharacterCount(txt) != rule.length)
    return Refuse(rule.message);

  const std::string body = platform::json::JsonRecord::Serialize(
      DepositRequestData{userIdInput, operatorInput, *amount, txt});
  Log().Info("Sending request with data: " + body);
  // Raised before the routine starts: if SendDeposit finished at once, setting the flag afterwards
  // would leave it up and block later presses.
  pending_ = true;
  StartCoroutine(SendDeposit(body));
  ScreenFeedback::ButtonPress(GetDevice());
}

// The body is taken by value so that the routine owns it; the caller's string is gone once
// SendDepositRequest returns.
platform::Routine BalanceRequest::SendDeposit(std::string body) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(backend::ApiSettings::Url(device, "/api/balance/request"),
                                       std::move(body)));
  // Dropped before the outcome is examined, so each exit below leaves the screen ready for another
  // press.
  pending_ = false;
  // A failed request keeps the amount and transaction id in their fields, so the user can send
  // them again without retyping.
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    if (responseText)
      responseText->text = "Error: " + response.error;
    ScreenFeedback::Status(device, "Error: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("Response: " + response.text);
  Log().Info("Response: " + response.text);
  Log().Info("Response " + response.text);
  if (responseText)
    responseText->text = response.text;
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (!envelope.IsObject()) {
    Log().Error("Error parsing JSON response: " + envelope.ParseError());
    ScreenFeedback::Status(device, "Error: Invalid server response.", ScreenFeedback::kRed);
    co_return;
  }
  // Every answer is shown: the user must know whether the deposit was filed.
  if (envelope.Status() == 200) {
    // Filed: a second press must not file the same transaction id again.
    for (auto* field : {&amountInput, &TransactionID})
      if (*field)
        (*field)->SetText(std::string());
    ScreenFeedback::Status(device, envelope.Message("Deposit request sent."),
                           ScreenFeedback::kGreen);
  } else {
    // Any status other than 200 ends here with the fields still filled, ready to be corrected.
    ScreenFeedback::Status(device, envelope.Message("Unknown error."), ScreenFeedback::kRed);
  }
}

}  // namespace wallet
