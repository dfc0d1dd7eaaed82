#include "ui/StatusBanner.h"

#include <cctype>

#include "platform/engine/Device.h"
#include "platform/media/UrlOpener.h"
#include "ui/LinkMarkup.h"
#include "ui/SupportLinks.h"

namespace ui {

void StatusBanner::Awake() {
  ClaimInstance();
  if (statusPanel && statusPanel->activeSelf())
    statusPanel->SetActive(false);
  if (_statusLog) {
    _statusLog->onLinkClicked.Connect(*this,
                                      [this](const std::string& link) { OpenTappedLink(link); });
  }
}

void StatusBanner::ShowLog(std::string_view statusLog, platform::Color32 txtColor) {
  if (!statusPanel || !_statusLog) {
    Log().Error(std::string(BannerName()) + ": banner is not wired, message dropped");
    return;
  }
  platform::TweenRunner& tweens = GetDevice().Tweens();
  // A message shown while the previous one is still sliding starts the slide over.
  tweens.KillAll(*statusPanel.Get());
  statusPanel->SetLocalPosition(startYPose);

  _statusLog->text = LinkMarkup::Apply(statusLog);
  _statusLog->color = txtColor;

  // Each message is a fresh showing of the banner: whatever hides it a while after it shows
  // (a TimedDeactivator on the panel) starts its time again, so no message is cut short.
  if (statusPanel->activeSelf())
    statusPanel->SetActive(false);
  statusPanel->SetActive(true);
  tweens.LocalMove(*statusPanel.Get(), endYPose, kSlideSeconds);
}

void StatusBanner::deActive() {
  CancelInvoke("deActive");
  if (statusPanel)
    statusPanel->SetActive(false);
}

bool StatusBanner::MayOpen(platform::Device& device, std::string_view address) {
  // Backend text may carry link mark-up of its own; only web pages, and the operator's own
  // support links, are handed to the device (never file:, intent:, javascript: and the like).
  const auto schemeIs = [&](std::string_view scheme) {
    if (address.size() <= scheme.size())
      return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
        return false;
    return true;
  };
  if (schemeIs("http://") || schemeIs("https://"))
    return true;
  const SupportLinks links = SupportLinks::Of(device);
  return address == links.SupportWhatsAppUrl || address == links.SupportTelegramUrl ||
         address == links.SupportMailtoUrl || address == links.AffiliatePageUrl;
}

void StatusBanner::OpenTappedLink(const std::string& address) {
  if (!IsActiveAndEnabled())
    return;
  if (!MayOpen(GetDevice(), address)) {
    Log().Warning(std::string(BannerName()) + ": refused to open link " + address);
    return;
  }
  auto* opener = GetDevice().GetServices().Get<platform::UrlOpener>();
  if (!opener || !opener->Open(address)) {
    Log().Warning(std::string(BannerName()) + ": could not open link " + address);
  }
}

}  // namespace ui
