#pragma once

#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace ui {

struct SupportLinks;

// The support panel's buttons: WhatsApp, Telegram, e-mail and the affiliate page, each handing
// its link to the device's handler. Any of the buttons may be absent.
class OpenAppManager : public platform::Component {
 public:
  platform::Ref<platform::Button> whatsappButton;
  platform::Ref<platform::Button> telegramButton;
  platform::Ref<platform::Button> emailButton;
  platform::Ref<platform::Button> affikuateButton;

  void OpenWhatsApp();
  void OpenTelegram();
  void OpenEmail();
  void OpenAffiliate();
  // The common link opener: hands `url` to the device's handler and plays the button cue.
  void OpenLink(const std::string& url);

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  SupportLinks Links() const;
  void PressCue();
};

}  // namespace ui
