/*
 * Fills the panel's contact labels from one support request made at Start. The labels are written
 * only after the request and the parse have both succeeded, so a failure leaves them as they were.
 */
#include "backend/SupportPanel.h"

#include "backend/BackendRequest.h"
#include "backend/SupportResponse.h"
#include "platform/engine/Device.h"

namespace backend {

using platform::http::HttpResult;

void SupportPanel::Start() {
  StartCoroutine(FetchSupport());
}

platform::Routine SupportPanel::FetchSupport() {
  auto response = co_await BackendRequest::Send(GetDevice(), BackendRequest::Get(url));
  if (response.result == HttpResult::ConnectionError ||
      response.result == HttpResult::ProtocolError) {
    Log().Error("Error fetching support info: " + response.error);
    co_return;
  }
  Log().Info("Support JSON: " + response.text);
  SupportResponse answer;
  if (!SupportResponse::Read(response.text, answer)) {
    Log().Warning("Failed to parse support data.");
    co_return;
  }
  // The handle is stored without the at sign, so it is added here: "help" shows as "Telegram:
  // @help".
  if (TelegramTxt)
    TelegramTxt->text = "Telegram: @" + answer.support.telegram;
  if (WhatsAppTxt)
    WhatsAppTxt->text = "WhatsApp: " + answer.support.whatsapp;
  if (EmailTxt)
    EmailTxt->text = "Email: " + answer.support.email;
}

}  // namespace backend
