/*
 * Fills a drop-down with wallet types from the backend and copies the matching number when one is
 * picked. FetchList rebuilds the options and accountTypeToNumberMap together, and OnOptionChosen
 * goes from index to option text to number. The option text is therefore the map key and must stay
 * identical in both.
 */
#include "wallet/BalanceRequestScript.h"

#include <algorithm>
#include <vector>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "platform/media/Clipboard.h"
#include "wallet/DepositNumberListResponse.h"

namespace wallet {

using backend::BackendRequest;

void BalanceRequestScript::Start() {
  if (!accountTypeDropdown)
    return;
  platform::Ref<BalanceRequestScript> self(this);
  accountTypeDropdown->onValueChanged.Connect(*this, [self](int index) {
    if (self)
      self->OnOptionChosen(index);
  });
}

void BalanceRequestScript::GetBalanceReqData() {
  StartCoroutine(FetchList());
}

platform::Routine BalanceRequestScript::FetchList() {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::Get(backend::ApiSettings::Url(device, "/api/deposit/number/list")));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error retrieving deposit number list: " + response.error);
    co_return;
  }
  DepositNumberListResponse list;
  std::string error;
  if (!platform::json::JsonRecord::FillFromText(response.text, list, error))
    co_return;
  // Reset without notifying, because a normal value change would run OnOptionChosen in the middle
  // of the rebuild.
  if (accountTypeDropdown) {
    accountTypeDropdown->options.clear();
    accountTypeDropdown->SetValueWithoutNotify(0);
  }
  // Cleared before the status check: a readable answer with another status leaves the list empty,
  // while a failed request or unreadable text keeps the earlier one.
  accountTypeToNumberMap.clear();
  if (list.status != 200) {
    Log().Error("Error parsing deposit number list response.");
    co_return;
  }
  std::vector<std::string> options;
  for (const auto& account : list.allAccountData) {
    // A repeated type gets one option and its last number. Entries bkash/A, nagad/B, bkash/C give
    // two options, with bkash mapped to C.
    if (std::find(options.begin(), options.end(), account.type) == options.end())
      options.push_back(account.type);
    accountTypeToNumberMap[account.type] = account.number;
  }
  if (accountTypeDropdown)
    accountTypeDropdown->options = std::move(options);
}

void BalanceRequestScript::OnOptionChosen(int index) {
  // The index comes from the control, so it is checked against the current options before it is
  // used.
  if (!accountTypeDropdown || index < 0 ||
      static_cast<size_t>(index) >= accountTypeDropdown->options.size())
    return;
  const auto it = accountTypeToNumberMap.find(accountTypeDropdown->options[index]);
  if (it == accountTypeToNumberMap.end())
    return;
  if (auto* clipboard = GetDevice().GetServices().Get<platform::Clipboard>())
    clipboard->SetText(it->second);
  if (resultText)
    resultText->text = "Copied Number: " + it->second;
}

}  // namespace wallet
