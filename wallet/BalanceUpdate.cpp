#include "wallet/BalanceUpdate.h"

#include <string>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonText.h"
#include "wallet/ReportPoster.h"

namespace wallet {

void BalanceUpdate::Awake() {
  Instance.SetIfEmpty(GetDevice(), this);
}

void BalanceUpdate::OnDestroy() {
  Instance.ClearIf(GetDevice(), this);
}

void BalanceUpdate::SendBalanceUpdateRequest(int32_t balanceAmount) {
  std::string phone;
  if (auto* login = backend::LoginManager::Instance.Get(GetDevice()))
    phone = login->phoneNumber;
  const std::string body = "{\"user_id\":" + platform::json::JsonText::Quote(phone) +
                           ",\"balanceAmount\":" + std::to_string(balanceAmount) + "}";
  PostReport(*this,
             backend::BackendRequest::JsonPost(
                 backend::ApiSettings::Url(GetDevice(), "/api/balance/update"), body),
             "Balance update");
}

}  // namespace wallet
