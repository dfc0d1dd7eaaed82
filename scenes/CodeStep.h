#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"

namespace backend {
class RegAPI2;
}

namespace scenes {

// The one-time-code panel's own help: it opens with the phone just registered already in its
// phone field, and it can ask for a fresh code, which is a registration sent again with the form
// as it stands (the backend starts over with a new code for a phone not yet verified).
class CodeStep : public platform::Component {
 public:
  platform::Ref<platform::InputField> registeredPhone;  // the registration form's phone
  platform::Ref<platform::InputField> phone;            // this panel's phone
  platform::Ref<backend::RegAPI2> registration;

  // Bound to "Send the code again".
  void SendAgain();

 protected:
  void OnEnable() override;
};

}  // namespace scenes
