/*
 * Loads the receiving numbers for the three wallets and publishes them through BtnNumber. Opening
 * the screen blanks the numbers and starts a fetch; the fetch sorts the accounts into wallet
 * positions and hands over the full set at once. Both the blanking and the result go through
 * SetNumbers, which signals listeners. A fetch that fails returns before that call, so the numbers
 * stay blank.
 */
#include "wallet/NumberRequest.h"

#include <algorithm>
#include <cctype>

#include "backend/BackendRequest.h"
#include "backend/ResponseEnvelope.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "wallet/DepositNumberListResponse.h"

namespace wallet {

using backend::BackendRequest;

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Only the argument is lowered, so the names in kWallets must stay lowercase to match.
int NumberRequest::WalletIndex(std::string_view wallet) {
  const std::string lower = Lower(wallet);
  for (size_t i = 0; i < kWallets.size(); ++i)
    if (lower == kWallets[i])
      return static_cast<int>(i);
  return -1;
}

void NumberRequest::OnEnable() {
  // Nothing from an earlier opening is shown while this one's list is on its way.
  SetNumbers({});
  StartCoroutine(FetchNumbers());
}

void NumberRequest::OnDisable() {
  SetNumbers({});
}

void NumberRequest::SetNumbers(std::array<std::string, 3> numbers) {
  // Blanking numbers that are already blank raises no signal. Otherwise the new set is stored
  // before the signal, so a listener reads the current values.
  if (numbers == BtnNumber)
    return;
  BtnNumber = std::move(numbers);
  onNumbersChanged.Emit();
}

platform::Routine NumberRequest::FetchNumbers() {
  auto response = co_await BackendRequest::Send(GetDevice(), BackendRequest::Get(url));
  if (!BackendRequest::Succeeded(response)) {
    if (responseText)
      responseText->text = "Error: " + response.error;
    co_return;
  }
  const auto envelope = backend::ResponseEnvelope::Read(response.text);
  if (!envelope.IsObject())
    co_return;
  if (envelope.Status() != 200) {
    if (responseText)
      responseText->text =
          "Failed to retrieve data. Status code: " + std::to_string(envelope.Status());
    co_return;
  }
  DepositNumberListResponse list;
  platform::json::JsonRecord::FillField(envelope["allAccountData"], list.allAccountData);
  // Collected locally so listeners get one signal for the whole set. Accounts typed "Nagad" and
  // "BKASH" fill positions 1 and 0; position 2 stays empty and is logged below.
  std::array<std::string, 3> numbers;
  for (const auto& account : list.allAccountData)
    if (const int i = WalletIndex(account.type); i >= 0)
      numbers[static_cast<size_t>(i)] = account.number;  // a later entry of a type replaces
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i].empty())
      Log().Warning("No receiving number listed for " + std::string(kWallets[i]));
  // A wrong count only shows a message; the numbers that were matched are still published.
  if (list.allAccountData.size() != kWallets.size() && responseText)
    responseText->text = "Unexpected number of accounts in the response.";
  SetNumbers(std::move(numbers));
}

}  // namespace wallet
