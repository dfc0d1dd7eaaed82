#pragma once

#include <string>

#include "backend/Session.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace backend {

// The sign-in screen's logic and the holder of the Session. The first one created keeps its
// object across every scene change; a later copy removes its own object.
class LoginManager : public platform::Component, public Session {
 public:
  std::string loginUrl;  // ApiBaseUrl + "/api/signin"
  platform::Ref<platform::InputField> phoneInputField;
  platform::Ref<platform::InputField> passwordInputField;
  platform::Ref<platform::GameObject> retryLogin;  // shown when the transfer itself fails
  static inline const platform::DeviceStatic<LoginManager> Instance;

  // Bound to the sign-in button; also started after a code check and a password reset.
  void LoginSystem();
  // The sign-in routine.
  platform::Routine LoginUser(std::string phone, std::string password);
  void HandleLoginResponse(const std::string& responseText);
  void LoadNxtScene();
  void LoadScene(const std::string& sceneName);
  void RetryLogin();

  Session& GetSession() { return *this; }

 protected:
  void Awake() override;
  void OnEnable() override;

 private:
  void Remember();
  bool duplicate_ = false;
};

}  // namespace backend
