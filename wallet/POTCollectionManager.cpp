#include "wallet/POTCollectionManager.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "platform/engine/Device.h"

namespace wallet {

using backend::BackendRequest;

void POTCollectionManager::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

std::string POTCollectionManager::FormatDate(std::chrono::system_clock::time_point date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string POTCollectionManager::FormatAmount(float amount) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed);
  if (ec != std::errc())
    return "0";
  return std::string(text, end);
}

void POTCollectionManager::EarnPOTCollection(std::chrono::system_clock::time_point date,
                                             float amount) {
  StartCoroutine(Report(FormatDate(date), FormatAmount(amount)));
}

platform::Routine POTCollectionManager::Report(std::string date, std::string amount) {
  auto& device = GetDevice();
  std::vector<backend::FormField> fields;
  fields.emplace_back("date", std::move(date));
  fields.emplace_back("amount", std::move(amount));
  const std::string url =
      baseUrl.empty() ? backend::ApiSettings::Url(device, "/api/earn/cal") : baseUrl;
  auto response = co_await BackendRequest::Send(device, BackendRequest::FormPost(url, fields));
  if (BackendRequest::Succeeded(response)) {
    Log().Info("POT Collection successful: " + response.text);
  } else {
    Log().Error("Error in POT Collection: " + response.error);
  }
}

}  // namespace wallet
