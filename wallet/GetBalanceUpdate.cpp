/*
 * Keeps the session's balance and the on-screen text in step with the backend by polling on a
 * timer. Each poll takes a mark from BalanceWrites, asks for the balance and applies the answer
 * only if that mark is still current. A failed poll does not stop the timer, so a later one can
 * replace an error text.
 */
#include "wallet/GetBalanceUpdate.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/BalanceWrites.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ResponseEnvelope.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;

void GetBalanceUpdate::Start() {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  phoneInput = login ? login->phoneNumber : std::string();
  // The repeating call first fires after a full interval, so this one fills the screen at once:
  // polls start at 0, 7 and 14 seconds.
  GetBalance();
  InvokeRepeating("GetBalance", kPollSeconds, kPollSeconds, [this] { GetBalance(); });
}

void GetBalanceUpdate::GetBalance() {
  if (phoneInput.empty()) {
    if (balanceText)
      balanceText->text = "Phone number cannot be empty.";
    return;
  }
  StartCoroutine(Poll(phoneInput));
}

platform::Routine GetBalanceUpdate::Poll(std::string phone) {
  auto& device = GetDevice();
  // Must be taken before the request leaves; a mark taken after the wait would miss a write begun
  // meanwhile.
  const auto mark = backend::BalanceWrites::Take(device);
  auto response = co_await BackendRequest::Send(
      device,
      BackendRequest::PhoneGet(backend::ApiSettings::Url(device, "/api/balance/"), phone, true));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    if (balanceText)
      balanceText->text = "Error: " + response.error;
    co_return;
  }
  Log().Info("Response: " + response.text);
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (!envelope.IsObject())
    co_return;
  if (envelope.Status() != 200) {
    Log().Error("Failed to get balance: " + envelope.Message());
    if (balanceText)
      balanceText->text = "Failed to get balance.";
    co_return;
  }
  const std::string text = envelope["balance"].Text();
  const auto chips = backend::MoneyText::ReadBalance(text);
  // An unreadable balance leaves both the session copy and the shown text as they were.
  if (!chips) {
    Log().Error("Unreadable balance: " + text);
    co_return;
  }
  // A write of the device's own balance since this poll left makes the answer stale.
  if (!backend::BalanceWrites::StillCurrent(device, mark)) {
    Log().Info("Balance poll skipped: a newer balance is being written");
    co_return;
  }
  // Written from the parsed number rather than the received text, so the session and the screen
  // get the same plain digits.
  const std::string balance = std::to_string(*chips);
  if (auto* login = backend::LoginManager::Instance.Get(device))
    login->balance = balance;
  Log().Info("Balance: " + balance);
  if (balanceText)
    balanceText->text = "Balance: " + balance;
}

}  // namespace wallet
