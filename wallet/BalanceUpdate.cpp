#include "wallet/BalanceUpdate.h"

#include <algorithm>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/BalanceWrites.h"
#include "backend/JoinedJson.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ScreenFeedback.h"
#include "backend/UserDetailsFetch.h"
#include "platform/engine/Device.h"
#include "wallet/DeveloperTools.h"

namespace wallet {

using backend::BackendRequest;

namespace {

std::string FormatSeconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds)) + " s";
}

}  // namespace

void BalanceUpdate::Awake() {
  Instance.SetIfEmpty(GetDevice(), this);
  // A write in flight must outlive the table it came from.
  if (!gameObject().Parent())
    GetDevice().DontDestroyOnLoad(gameObject());
}

void BalanceUpdate::OnDisable() {
  // The routine ends with the object's activity; what it had not sent waits for the next call.
  if (running_) {
    running_ = false;
    backend::BalanceWrites::Settled(GetDevice());
  }
}

void BalanceUpdate::SendBalanceUpdateRequest(int32_t balanceAmount) {
  auto& device = GetDevice();
  // What the device reports is what the player has: the Session follows at once, so a seat
  // made from it later (after a table switch, say) starts from these chips, not a stale copy.
  if (auto* login = backend::LoginManager::Instance.Get(device))
    login->balance = std::to_string(balanceAmount);
  waiting_ = balanceAmount;
  backend::BalanceWrites::Began(device);
  if (running_)
    return;
  running_ = true;
  StartCoroutine(SendQueued());
}

platform::Routine BalanceUpdate::SendQueued() {
  auto& device = GetDevice();
  double retryPause = kFirstRetrySeconds;
  while (waiting_) {
    const int32_t value = *waiting_;
    waiting_.reset();
    auto* login = backend::LoginManager::Instance.Get(device);
    userIdInput = login ? login->phoneNumber : std::string();
    if (userIdInput.empty()) {
      Log().Error("Balance update not sent: no phone number in the session");
      continue;
    }
    const std::string body = backend::JoinedJson()
                                 .Piece("{\"user_id\":\"")
                                 .String(userIdInput)
                                 .Piece("\",\"balanceAmount\":")
                                 .Integer(value)
                                 .Piece("}")
                                 .Text();
    auto response = co_await BackendRequest::Send(
        device,
        BackendRequest::JsonPost(backend::ApiSettings::Url(device, "/api/balance/update"), body));
    if (BackendRequest::Succeeded(response)) {
      retryPause = kFirstRetrySeconds;
      if (waiting_)
        continue;  // a newer value is due; the profile would only show this one
      running_ = false;
      backend::BalanceWrites::Settled(device);
      if (auto* profile = backend::UserDetailsFetch::Instance.Get(device))
        profile->RefreshUserDetails();
      co_return;
    }
    // Not lost: the newest value goes again after a pause that grows with each failure.
    if (!waiting_)
      waiting_ = value;
    Log().Error("Balance update failed: " + response.error + "; retrying in " +
                FormatSeconds(retryPause));
    co_await platform::WaitForSeconds{retryPause};
    retryPause = std::min(retryPause * 2, kMaxRetrySeconds);
  }
  running_ = false;
  backend::BalanceWrites::Settled(device);
}

void BalanceUpdate::BUpdateWithdraw() {
  // Typing an absolute balance sets it to anything at all: a developer's tool, never a player's.
  if (!DeveloperTools::BalanceToolsOn(GetDevice())) {
    const std::string refusal = "Typed balance updates are for developers only; nothing was sent.";
    Log().Warning(refusal);
    if (responseText)
      responseText->text = refusal;
    return;
  }
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  userIdInput = login ? login->phoneNumber : std::string();
  theAmount = backend::ScreenFeedback::FieldText(amountWritten);
  const auto parsed = backend::MoneyText::ReadInt32(theAmount);
  // No account holds less than nothing.
  if (!parsed || *parsed < 0) {
    if (responseText)
      responseText->text = "Error: Invalid input";
    return;
  }
  amount = *parsed;
  SendBalanceUpdateRequest(amount);
}

}  // namespace wallet
