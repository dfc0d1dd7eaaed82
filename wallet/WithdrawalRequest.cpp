/*
 * Takes a withdrawal from the form to the backend and then brings the balance in line.
 * SendWithdrawalRequest checks the fields, works out what would be left and starts Withdraw,
 * preferably on the BalanceUpdate component so that closing the screen does not end it. On
 * acceptance Withdraw sets the login's balance to that remainder and passes it to BalanceUpdate.
 * Two guards run side by side: pending_ blocks a second press on this form, and a count per device
 * tells other screens that a withdrawal is unanswered.
 */
#include "wallet/WithdrawalRequest.h"

#include <limits>
#include <memory>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/JoinedJson.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"
#include "wallet/BalanceUpdate.h"

namespace wallet {

using backend::BackendRequest;
using backend::ScreenFeedback;

namespace {

// The device's withdrawals on their way. Counted by the routine's own frame, so one that ends
// without its answer (its object gone) is no longer counted.
struct WithdrawalsInFlight {
  int count = 0;
  // Creates the device's counter on first use, so callers always get a valid reference.
  static WithdrawalsInFlight& Of(platform::Device& device) {
    auto& services = device.GetServices();
    if (auto* state = services.Get<WithdrawalsInFlight>())
      return *state;
    services.Set<WithdrawalsInFlight>(std::make_shared<WithdrawalsInFlight>());
    return *services.Get<WithdrawalsInFlight>();
  }
};

// Adds one to the device's count for as long as it lives. As a local of the routine it is
// destroyed on every way out, including early returns, so the count cannot stay raised.
class InFlight {
 public:
  explicit InFlight(platform::Device& device) : device_(device) {
    ++WithdrawalsInFlight::Of(device_).count;
  }
  ~InFlight() { --WithdrawalsInFlight::Of(device_).count; }
  // A copy would subtract on destruction without having added, leaving the count too low.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  platform::Device& device_;
};

}  // namespace

bool WithdrawalRequest::AnyPending(platform::Device& device) {
  return WithdrawalsInFlight::Of(device).count > 0;
}

void WithdrawalRequest::OnEnable() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  // Read again at each opening, so the request carries the number of whoever is signed in now.
  userIdInput = login ? login->phoneNumber : std::string();
  if (responseText)
    responseText->gameObject().SetActive(false);
  for (auto& button : btns)
    if (button)
      button->interactable = true;
  ScreenFeedback::ButtonPress(GetDevice());
}

void WithdrawalRequest::OnDisable() {
  for (auto* field : {&operatorInput, &amountInput, &phoneInput})
    if (*field)
      (*field)->SetText(std::string());
  if (responseText)
    responseText->text.clear();
  // A routine on this component ends with it and would never clear the flag, which would block
  // later presses. A routine on another host is still running, so its flag stays up until the
  // answer arrives.
  if (pendingOnSelf_)
    pending_ = false;
}

void WithdrawalRequest::SetOperator(const std::string& operatorType) {
  if (operatorInput)
    operatorInput->SetText(operatorType);
  ScreenFeedback::ButtonPress(GetDevice());
}

bool WithdrawalRequest::IsValidPhoneNumber(std::string_view phone) {
  Log().Info("check this number " + std::string(phone));
  return platform::contract::IsMobileNumber(phone);
}

bool WithdrawalRequest::IsValidWithdrawalAmount(int32_t amount) {
  // The minimum itself is accepted. This also stops zero and negative amounts before the step
  // check, where zero would pass as a multiple.
  if (amount < kMinimumAmount) {
    Log().Info("Withdrawal amount must be greater than 500.");
    return false;
  }
  if (amount % kAmountStep != 0) {
    Log().Info("Withdrawal amount must be a round figure (e.g., 3000, 3200, 5400).");
    return false;
  }
  Log().Info("Valid withdrawal amount: " + std::to_string(amount));
  return true;
}

// Shows the reason on the form and as a red status; `logged` decides whether it also goes to the
// log.
void WithdrawalRequest::Refuse(const std::string& message, bool logged) {
  if (logged)
    Log().Info(message);
  if (responseText)
    responseText->text = message;
  ScreenFeedback::Status(GetDevice(), message, ScreenFeedback::kRed);
  ScreenFeedback::Warning(GetDevice());
}

void WithdrawalRequest::SendWithdrawalRequest() {
  if (pending_) {
    Log().Info("A withdrawal request is already on its way");
    return;
  }
  auto& device = GetDevice();
  const std::string account = ScreenFeedback::FieldText(phoneInput);
  const std::string wallet = ScreenFeedback::FieldText(operatorInput);
  if (wallet.empty())
    return Refuse("Operator field cannot be empty.", true);
  if (!IsValidPhoneNumber(account))
    return Refuse("Invalid phone number format.", true);
  const auto amount = backend::MoneyText::ReadInt32(ScreenFeedback::FieldText(amountInput));
  // An empty result means unreadable text, which is different from a typed 0; that one is refused
  // by the amount check below.
  if (!amount)
    return Refuse("Invalid amount or balance.", false);
  if (!IsValidWithdrawalAmount(*amount))
    return Refuse(
        "Withdrawal amount must be a round figure Or Withdrawal amount must be greater than 1000.",
        true);
  auto* login = backend::LoginManager::Instance.Get(device);
  const auto balance = backend::MoneyText::ReadBalance(login ? login->balance : std::string());
  if (!balance)
    return Refuse("Invalid amount or balance.", false);
  // The fee comes out of the balance on top of the amount: with 10000 held, withdrawing 5000 at 2
  // % costs 5100 and leaves 4900.
  const int64_t remainder = Remainder(*balance, *amount);
  // Set before the balance check, so after a refused press it can be negative. The lower clamp
  // keeps a very large shortfall from wrapping into a positive number when narrowed.
  currentAmount =
      static_cast<int32_t>(std::max<int64_t>(remainder, std::numeric_limits<int32_t>::min()));
  if (remainder < 0)
    return Refuse("Insufficient balance.", false);

  std::string body = backend::JoinedJson()
                         .Piece("{\"user_id\":\"")
                         .String(userIdInput)
                         .Piece("\",\"operator\":\"")
                         .String(wallet)
                         .Piece("\",\"amount\":")
                         .Integer(*amount)
                         .Piece(",\"phone\":\"")
                         .String(account)
                         .Piece("\"}")
                         .Text();
  // Raised before the routine starts, because the routine is what lowers it.
  pending_ = true;
  platform::Component* host = BalanceUpdate::Instance.Get(device);
  // The shared component is used only while it is active; otherwise the form runs the routine
  // itself, and pendingOnSelf_ records that for OnDisable.
  if (!host || !host->IsActiveAndEnabled())
    host = this;
  pendingOnSelf_ = host == this;
  // The remainder is handed over by value, so a later press that changes currentAmount cannot
  // alter what this withdrawal writes.
  host->StartCoroutine(
      Withdraw(device, platform::Ref<WithdrawalRequest>(this), std::move(body), currentAmount));
  ScreenFeedback::ButtonPress(device);
}

platform::Routine WithdrawalRequest::Withdraw(platform::Device& device,
                                              platform::Ref<WithdrawalRequest> form,
                                              std::string body, int32_t remainder) {
  // Counted until the Session holds what the answer leaves: the routine's end.
  const InFlight inFlight(device);
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(backend::ApiSettings::Url(device, "/api/withdraw/request"),
                                       std::move(body)));
  // The form may have been destroyed during the wait, so it is reached through the Ref and tested
  // first.
  if (form)
    form->pending_ = false;
  // What the user sees goes to a screen that is still open; the balance follows regardless.
  WithdrawalRequest* open = form && form->IsActiveAndEnabled() ? form.Get() : nullptr;
  auto& log = device.Log();
  auto show = [&](const std::string& text, platform::Color32 colour) {
    if (!open)
      return;
    if (open->responseText)
      open->responseText->text = text;
    ScreenFeedback::Status(device, text, colour);
  };
  // A failed request leaves the balance untouched, as does every branch below except status 200.
  if (!BackendRequest::Succeeded(response)) {
    log.Error("Error: " + response.error);
    show("Error: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  log.Info("Response: " + response.text);
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (!envelope.IsObject()) {
    log.Error("Error parsing JSON response: " + envelope.ParseError());
    show("Error: Invalid server response.", ScreenFeedback::kRed);
    co_return;
  }
  const std::string message = envelope.Message("Unknown error.");
  // Checked apart from the value so that an answer with no status ends in the error branch.
  const bool hasStatus = envelope.Root().Has("status");
  if (hasStatus && envelope.Status() == 200) {
    log.Info(message);
    show(message, ScreenFeedback::kGreen);
    // The Session follows at once, so the next press is checked against what is left.
    if (auto* login = backend::LoginManager::Instance.Get(device))
      login->balance = std::to_string(remainder);
    if (auto* writer = BalanceUpdate::Instance.Get(device)) {
      // Sends the same remainder the login has just received, so the stored balance and the local
      // one are meant to agree.
      writer->SendBalanceUpdateRequest(remainder);
    } else {
      log.Error("No balance writer on this device; the remainder " + std::to_string(remainder) +
                " was not sent");
    }
  } else if (hasStatus && envelope.Status() == 500) {
    log.Info(message);
    show(message, ScreenFeedback::kBlack);
  } else {
    log.Error("Error: " + message);
    show("Error: " + message, ScreenFeedback::kRed);
  }
}

}  // namespace wallet
