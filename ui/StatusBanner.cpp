#include "ui/StatusBanner.h"

#include "platform/engine/Device.h"
#include "platform/media/UrlOpener.h"
#include "ui/LinkMarkup.h"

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

  statusPanel->SetActive(true);
  tweens.LocalMove(*statusPanel.Get(), endYPose, kSlideSeconds);
}

void StatusBanner::deActive() {
  CancelInvoke("deActive");
  if (statusPanel)
    statusPanel->SetActive(false);
}

void StatusBanner::OpenTappedLink(const std::string& address) {
  if (!IsActiveAndEnabled())
    return;
  auto* opener = GetDevice().GetServices().Get<platform::UrlOpener>();
  if (!opener || !opener->Open(address)) {
    Log().Warning(std::string(BannerName()) + ": could not open link " + address);
  }
}

}  // namespace ui
