#include "wallet/BalanceDecrement.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/JoinedJson.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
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
  if (!gameObject().Parent())
    GetDevice().DontDestroyOnLoad(gameObject());
}

void BalanceDecrement::Start() {
  if (duplicate_)
    return;
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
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
  if (balanceAmount <= 0) {
    Log().Error("Invalid input: The amount must be greater than 0.");
    if (responseText)
      responseText->text = "Error: Invalid input";
    return;
  }
  StartCoroutine(Decrement(backend::JoinedJson()
                               .Piece("{\"phone\":\"")
                               .String(userIdInput)
                               .Piece("\",\"amount\":")
                               .Integer(balanceAmount)
                               .Piece("}")
                               .Text()));
}

platform::Routine BalanceDecrement::Decrement(std::string body) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(backend::ApiSettings::Url(device, "/api/balance/decrement"),
                                       std::move(body)));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    if (responseText)
      responseText->text = "Error: " + response.error;
    co_return;
  }
  Log().Info("Response: " + response.text);
  if (responseText)
    responseText->text = response.text;
}

}  // namespace wallet
