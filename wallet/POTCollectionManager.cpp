/*
 * Sends the house cut of a deal to the backend as a form with a date and an amount, both turned
 * into text here. PostReport does the sending and logging, so EarnPOTCollection returns without
 * waiting for the answer.
 */
#include "wallet/POTCollectionManager.h"

#include <charconv>
#include <ctime>

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "platform/engine/Device.h"
#include "wallet/ReportPoster.h"

namespace wallet {

void POTCollectionManager::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void POTCollectionManager::OnDestroy() {
  instance.ClearIf(GetDevice(), this);
}

std::string POTCollectionManager::FormatAmount(float amount) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, amount);
  // std::to_chars writes no terminating zero, so the end comes from result.ptr.
  return std::string(buffer, result.ptr);
}

std::string POTCollectionManager::FormatDate(std::chrono::system_clock::time_point date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  // The day is taken in the device's time zone, so a deal just after local midnight counts for the
  // new day even where UTC is still on the previous one.
  localtime_r(&t, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

void POTCollectionManager::EarnPOTCollection(std::chrono::system_clock::time_point date,
                                             float amount) {
  PostReport(*this,
             backend::BackendRequest::FormPost(
                 backend::ApiSettings::Url(GetDevice(), "/api/earn/cal"),
                 {{"date", FormatDate(date)}, {"amount", FormatAmount(amount)}}),
             "Pot collection");
}

}  // namespace wallet
