#include "ui/OpenAppManager.h"

#include "platform/engine/Device.h"
#include "platform/media/UrlOpener.h"
#include "ui/AudioController.h"
#include "ui/SupportLinks.h"

namespace ui {

void OpenAppManager::Start() {
  const auto bind = [this](const platform::Ref<platform::Button>& button,
                           void (OpenAppManager::*open)()) {
    if (platform::Button* b = button.Get())
      b->onClick.Connect(*this, [this, open] { (this->*open)(); });
  };
  bind(whatsappButton, &OpenAppManager::OpenWhatsApp);
  bind(telegramButton, &OpenAppManager::OpenTelegram);
  bind(emailButton, &OpenAppManager::OpenEmail);
  bind(affikuateButton, &OpenAppManager::OpenAffiliate);
}

void OpenAppManager::OnEnable() {
  PressCue();
}
void OpenAppManager::OnDisable() {
  PressCue();
}

// Each button asks for the cue once more after the common opener did; that second request
// meets the first cue still playing and is dropped.
void OpenAppManager::OpenWhatsApp() {
  OpenLink(Links().SupportWhatsAppUrl);
  PressCue();
}
void OpenAppManager::OpenTelegram() {
  OpenLink(Links().SupportTelegramUrl);
  PressCue();
}
void OpenAppManager::OpenEmail() {
  OpenLink(Links().SupportMailtoUrl);
  PressCue();
}
void OpenAppManager::OpenAffiliate() {
  OpenLink(Links().AffiliatePageUrl);
  PressCue();
}

void OpenAppManager::OpenLink(const std::string& url) {
  auto* opener = GetDevice().GetServices().Get<platform::UrlOpener>();
  // Whether the handler manages to open it is the system's business; the panel says nothing.
  if (!opener || !opener->Open(url))
    Log().Warning("OpenAppManager: could not open link " + url);
  PressCue();
}

SupportLinks OpenAppManager::Links() const {
  return SupportLinks::Of(GetDevice());
}

void OpenAppManager::PressCue() {
  if (auto* audio = AudioController::instance.Get(GetDevice()))
    audio->ButtonPressSound();
}

}  // namespace ui
