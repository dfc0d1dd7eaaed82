#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace backend {

// The support panel: the operator's Telegram, WhatsApp and e-mail contacts, fetched once when
// the panel starts. Each label is optional.
class SupportPanel : public platform::Component {
 public:
  platform::Ref<platform::Text> TelegramTxt;
  platform::Ref<platform::Text> WhatsAppTxt;
  platform::Ref<platform::Text> EmailTxt;
  std::string url;  // ApiBaseUrl + "/api/support"

 protected:
  void Start() override;

 private:
  platform::Routine FetchSupport();
};

}  // namespace backend
