#include "ui/PopUpMsg.h"

#include "platform/engine/Device.h"

namespace ui {

void PopUpMsg::OnEnable() {
  platform::TweenRunner& tweens = GetDevice().Tweens();
  tweens.KillAll(gameObject());
  gameObject().SetLocalScale(platform::Vec3::Zero());
  const platform::TweenId grow = tweens.Scale(gameObject(), platform::Vec3::One(), kGrowSeconds);
  // The delayed call is kept when the bubble is hidden and shown again, so an earlier showing's
  // CancelPopUp may cut a later one short; the seats rely on re-showing, not on exact timing.
  platform::Ref<PopUpMsg> self(this);
  tweens.OnComplete(grow, [self] {
    if (PopUpMsg* bubble = self.Get()) {
      bubble->Invoke("CancelPopUp", kStaySeconds, [self] {
        if (PopUpMsg* b = self.Get())
          b->CancelPopUp();
      });
    }
  });
}

void PopUpMsg::OnDisable() {
  GetDevice().Tweens().KillAll(gameObject());
}

void PopUpMsg::CancelPopUp() {
  platform::TweenRunner& tweens = GetDevice().Tweens();
  const platform::TweenId shrink = tweens.Scale(gameObject(), platform::Vec3::Zero(), kGrowSeconds);
  platform::Ref<platform::GameObject> bubble(&gameObject());
  tweens.OnComplete(shrink, [bubble] {
    if (platform::GameObject* object = bubble.Get())
      object->SetActive(false);
  });
}

}  // namespace ui
