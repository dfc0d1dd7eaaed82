/*
 * Requests the support contacts once on Awake and writes them to the log. The coroutine waits for
 * the answer and stops on a connection or protocol error. SupportResponse then checks the body
 * before its fields are logged.
 */
#include "backend/SupportFetcher.h"

#include "backend/BackendRequest.h"
#include "backend/SupportResponse.h"
#include "platform/engine/Device.h"

namespace backend {

using platform::http::HttpResult;

void SupportFetcher::Awake() {
  StartCoroutine(FetchSupport());
}

platform::Routine SupportFetcher::FetchSupport() {
  auto response = co_await BackendRequest::Send(GetDevice(), BackendRequest::Get(url));
  if (response.result == HttpResult::ConnectionError ||
      response.result == HttpResult::ProtocolError) {
    Log().Error("Error fetching support info: " + response.error);
    co_return;
  }
  Log().Info("Response: " + response.text);
  SupportResponse answer;
  // A rejected body adds no message here; the raw text logged above is the trace to look for.
  if (!SupportResponse::Read(response.text, answer))
    co_return;
  Log().Info("Telegram: " + answer.support.telegram);
  Log().Info("WhatsApp: " + answer.support.whatsapp);
  Log().Info("Email: " + answer.support.email);
  Log().Info(std::string("Status: ") + (answer.support.status == 1 ? "Active" : "Inactive"));
}

}  // namespace backend
