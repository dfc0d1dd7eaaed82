#include "wallet/TurnOverController.h"

#include <vector>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "backend/ResponseEnvelope.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;

void TurnOverController::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void TurnOverController::SubmitWinAmount(const std::string& WinAmount) {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  const std::string phone = login ? login->phoneNumber : std::string();
  if (phone.empty() || WinAmount.empty()) {
    Log().Error("Phone or Win Amount cannot be empty.");
    return;
  }
  StartCoroutine(Submit(phone, WinAmount));
}

platform::Routine TurnOverController::Submit(std::string phone, std::string winAmount) {
  auto& device = GetDevice();
  std::vector<backend::FormField> fields;
  fields.emplace_back("phone", std::move(phone));
  fields.emplace_back("winamount", std::move(winAmount));
  const std::string url =
      apiUrl.empty() ? backend::ApiSettings::Url(device, "/api/win/amount") : apiUrl;
  auto response = co_await BackendRequest::Send(device, BackendRequest::FormPost(url, fields));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Request failed: " + response.error);
    co_return;
  }
  Log().Info("Response: " + response.text);
  platform::json::JsonValue root;
  if (!backend::ResponseEnvelope::ParseObject(Log(), response.text, root))
    co_return;
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (root.Has("status") && envelope.Status() == 200) {
    Log().Info("Win amount submission successful: " + envelope.Message("Success!"));
  } else {
    Log().Error("Error: " + envelope.Message("An error occurred."));
  }
}

}  // namespace wallet
