#pragma once

#include <optional>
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
  // Reads an answer as if it were for the credentials in the fields now.
  void HandleLoginResponse(const std::string& responseText);
  void LoadNxtScene();
  void LoadScene(const std::string& sceneName);
  void RetryLogin();

  Session& GetSession() { return *this; }
  // True once the backend has accepted a sign-in; from then on the Session's phone number is
  // that account's and a refused answer leaves it alone.
  bool SignedIn() const { return signedIn_; }

  // The Session balance of the device's sign-in, or nothing before a LoginManager exists; what
  // the balance label is given by whoever wires a screen.
  static std::optional<std::string> SessionBalance(platform::Device& device);

 protected:
  void Awake() override;
  void OnEnable() override;

 private:
  // What one request sent: its answer is about these, whatever the fields hold by then.
  struct Sent {
    std::string phone;
    std::string password;
  };
  void HandleAnswer(const std::string& responseText, const Sent& sent);
  void Remember(const Sent& sent);
  void StoreBalance(const std::string& text);
  // The sign-in screen this manager came with is still the one on show.
  bool OnItsScreen() const;

  bool duplicate_ = false;
  bool signedIn_ = false;
  int screenLoad_ = -1;  // the scene-load count when this manager's screen was built
};

}  // namespace backend
