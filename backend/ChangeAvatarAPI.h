#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Picture.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace backend {

// The avatar panel: pick one of the avatar pictures (remembered on the device at once) and
// save it with a new display name to the backend.
class ChangeAvatarAPI : public platform::Component {
 public:
  static inline const platform::DeviceStatic<ChangeAvatarAPI> instance;  // the first one
  std::string changeAvatarUrl;                          // ApiBaseUrl + "/api/user/avatar/change"
  platform::Ref<platform::InputField> phoneInputField;  // kept for the screen; not read
  platform::Ref<platform::InputField> usernameInputField;
  std::vector<platform::Ref<platform::Button>> avatarButtons;  // in avatar-number order
  std::vector<std::shared_ptr<const platform::Picture>> AvatarIcons;
  platform::Ref<platform::Image> AvatarUserIcon;
  int32_t selectedAvatar = -1;  // -1 until the panel starts

  void OnAvatarButtonClicked(int32_t avatarValue);
  // Bound to the save button.
  void ChangeUserAvatar();

  // The name as it is sent: trimmed, then without zero-width spaces, control characters and
  // white space anywhere in it.
  static std::string CleanName(std::string_view typed);

 protected:
  void Awake() override;
  void Start() override;

 private:
  platform::Routine ChangeAvatar(std::string phone, std::string name, int32_t avatar);
  void ShowChosenAvatar();
};

}  // namespace backend
