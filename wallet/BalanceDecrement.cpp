/*
 * Takes an amount from the input field or a direct caller, posts it with the phone to the backend
 * and, once the answer confirms it, updates the balance held by the LoginManager. The pending_
 * flag spans the request, from just before the routine starts until its response arrives or the
 * object is disabled, and turns away further requests meanwhile. Refusals and answers are written
 * to responseText when it is set.
 */
#include "wallet/BalanceDecrement.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/JoinedJson.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;

void BalanceDecrement::Awake() {
  BalanceDecrement* live = Instance.Get(GetDevice());
  if (live && live != this) {
    duplicate_ = true;
    GetDevice().Destroy(gameObject());
    return;
  }
  Instance.Set(GetDevice(), this);
  // Only an object without a parent is marked to outlive its scene; a child's lifetime follows its
  // parent.
  if (!gameObject().Parent())
    GetDevice().DontDestroyOnLoad(gameObject());
}

void BalanceDecrement::Start() {
  if (duplicate_)
    return;
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  // Without a LoginManager at this point the phone stays empty, and it is not read again later.
  userIdInput = login ? login->phoneNumber : std::string();
}

void BalanceDecrement::DecrementBalance() {
  const auto parsed =
      backend::MoneyText::ReadInt32(backend::ScreenFeedback::FieldText(amountWritten));
  if (!parsed) {
    Log().Error("Invalid input: The amount is not a valid integer.");
    if (responseText)
      responseText->text = "Error: Invalid input";
    return;
  }
  amount = *parsed;
  SendBalanceDecrementRequest(amount);
}

void BalanceDecrement::SendBalanceDecrementRequest(int32_t balanceAmount) {
  if (pending_) {
    Log().Info("A balance decrement is already on its way");
    return;
  }
  // Checked here as well as after parsing, because this method is public and can be called without
  // DecrementBalance.
  if (balanceAmount <= 0) {
    Log().Error("Invalid input: The amount must be greater than 0.");
    if (responseText)
      responseText->text = "Error: Invalid input";
    return;
  }
  // Set before the routine starts, so a second press already meets the check above.
  pending_ = true;
  StartCoroutine(Decrement(balanceAmount, backend::JoinedJson()
                                              .Piece("{\"phone\":\"")
                                              .String(userIdInput)
                                              .Piece("\",\"amount\":")
                                              .Integer(balanceAmount)
                                              .Piece("}")
                                              .Text()));
}

platform::Routine BalanceDecrement::Decrement(int32_t taken, std::string body) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(backend::ApiSettings::Url(device, "/api/balance/decrement"),
                                       std::move(body)));
  // Cleared ahead of the outcome checks, so every early exit below leaves the next request
  // possible.
  pending_ = false;
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    if (responseText)
      responseText->text = "Error: " + response.error;
    co_return;
  }
  Log().Info("Response: " + response.text);
  if (responseText)
    responseText->text = response.text;
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  // A successful transfer is not enough: the body must be an object whose own status is 200, or
  // the held balance stays untouched.
  if (!envelope.IsObject() || envelope.Status() != 200)
    co_return;
  // The Session follows the backend: left stale, the next absolute write (a chip change, a
  // withdrawal's remainder) would put the amount back. The answer's own balance wins; without
  // one, the amount comes off the copy the device holds.
  auto* login = backend::LoginManager::Instance.Get(device);
  if (!login)
    co_return;
  if (const auto left = backend::MoneyText::ReadBalance(envelope["balance"].Text())) {
    login->balance = std::to_string(*left);
  } else if (const auto held = backend::MoneyText::ReadBalance(login->balance)) {
    // Subtracted in 64 bits so the result cannot wrap: with "500" held and 50 taken, the text
    // becomes "450".
    login->balance = std::to_string(static_cast<int64_t>(*held) - taken);
  } else {
    Log().Warning("Balance decremented by " + std::to_string(taken) +
                  ", but the balance held here is unreadable: " + login->balance);
  }
}

}  // namespace wallet
