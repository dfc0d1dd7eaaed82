#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Color32.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Vec3.h"

namespace ui {

// A one-line banner that slides in with a coloured message whose web addresses are tappable
// links. The sign-in screens' status banner and the main menu's notice banner are two of these,
// each with its own single instance.
class StatusBanner : public platform::Component {
 public:
  static constexpr double kSlideSeconds = 0.3;

  platform::Ref<platform::RichText> _statusLog;     // the message
  platform::Ref<platform::GameObject> statusPanel;  // the banner, shown and hidden as a whole
  platform::Vec3 startYPose{};                      // local position it slides in from
  platform::Vec3 endYPose{};                        // local position it comes to rest at

  // Replaces the message and slides the banner in from startYPose. The banner stays until it is
  // hidden; it has no timer of its own, but each message shows the panel afresh, so a timer on
  // the panel gives every message its full time.
  void ShowLog(std::string_view statusLog, platform::Color32 txtColor);
  // Hides the banner and drops a pending delayed deActive, so it cannot hide a later message.
  void deActive();

  // Whether a tapped link may be handed to the device: http and https addresses, and the
  // support links the operator set.
  static bool MayOpen(platform::Device& device, std::string_view address);

 protected:
  void Awake() override;
  // Takes the banner's single-instance place if no live banner of the same kind holds it.
  virtual void ClaimInstance() = 0;
  virtual const char* BannerName() const = 0;

 private:
  void OpenTappedLink(const std::string& address);
};

}  // namespace ui
