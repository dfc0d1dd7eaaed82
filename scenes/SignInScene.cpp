#include "scenes/SignInScene.h"

#include <string>

#include "backend/ApiSettings.h"
#include "backend/ForgotPasswordApi.h"
#include "backend/LoginManager.h"
#include "backend/OTPVerification.h"
#include "backend/RegAPI2.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "scenes/MenuStakeControls.h"
#include "ui/AudioController.h"
#include "ui/CueClips.h"
#include "ui/LogInStatuts.h"
#include "ui/ShowPasswordBtn.h"

namespace scenes {

using platform::Button;
using platform::Device;
using platform::GameObject;
using platform::InputField;
using platform::Ref;

namespace {

InputField& Field(Device& d, GameObject& parent, const char* name,
                  InputField::ContentType type = InputField::ContentType::Standard) {
  auto& field = d.CreateObject(name, &parent).AddComponent<InputField>();
  field.contentType = type;
  return field;
}

Button& MakeButton(Device& d, GameObject& parent, const char* name, const char* caption) {
  GameObject& object = d.CreateObject(name, &parent);
  auto& button = object.AddComponent<Button>();
  d.CreateObject("Caption", &object).AddComponent<platform::Text>().text = caption;
  return button;
}

GameObject& MakePanel(Device& d, GameObject& canvas, const char* name, bool active) {
  GameObject& panel = d.CreateObject(name, &canvas);
  panel.AddComponent<platform::Panel>();
  panel.SetActive(active);
  return panel;
}

// Shows `panel` when `button` is pressed (or hides it, for the panels' own back buttons).
void ShowOnPress(Button& button, GameObject& panel, bool show) {
  Ref<GameObject> target(panel);
  button.onClick.Connect(button, [target, show] {
    if (target)
      target->SetActive(show);
  });
}

}  // namespace

void SignInScene::Register(Device& device) {
  device.Scenes().Register(kBuildIndex, kName, &SignInScene::Build);
}

void SignInScene::Build(Device& d) {
  auto scope = d.Build();  // every component wakes once the whole screen is wired

  GameObject& audioObject = d.CreateObject("AudioController");
  ui::CueClips::Assign(audioObject.AddComponent<ui::AudioController>());
  // The back key quits from here; the same object then carries the stake through every scene.
  AddLoadLevel(d);

  GameObject& canvas = d.CreateObject("Canvas");

  // Status banner: slides down from above the screen's top edge.
  GameObject& bannerObject = d.CreateObject("StatusBanner", &canvas);
  auto& banner = bannerObject.AddComponent<ui::LogInStatuts>();
  GameObject& bannerPanel = d.CreateObject("Panel", &bannerObject);
  banner.statusPanel = &bannerPanel;
  banner._statusLog = &d.CreateObject("Message", &bannerPanel).AddComponent<platform::RichText>();
  banner.startYPose = {0, 140, 0};
  banner.endYPose = {0, 100, 0};

  // Sign-in panel.
  GameObject& signIn = MakePanel(d, canvas, "SignInPanel", true);
  InputField& phone = Field(d, signIn, "Phone");
  InputField& password = Field(d, signIn, "Password", InputField::ContentType::Password);
  Button& showPassword = MakeButton(d, signIn, "ShowPassword", "Show");
  auto& toggle = showPassword.gameObject().AddComponent<ui::ShowPasswordBtn>();
  toggle.inputField = &password;
  toggle.toggleButtonText =
      showPassword.gameObject().FindChild("Caption")->GetComponent<platform::Text>();
  Ref<ui::ShowPasswordBtn> toggleRef(toggle);
  showPassword.onClick.Connect(toggle, [toggleRef] {
    if (toggleRef)
      toggleRef->TogglePasswordVisibility();
  });
  Button& signInButton = MakeButton(d, signIn, "SignIn", "Sign in");
  Button& openRegister = MakeButton(d, signIn, "Register", "Register");
  Button& openReset = MakeButton(d, signIn, "ForgotPassword", "Forgot password?");

  // The Session's holder lives at the root so it can outlast this scene.
  GameObject& managerObject = d.CreateObject("LoginManager");
  auto& login = managerObject.AddComponent<backend::LoginManager>();
  login.loginUrl = backend::ApiSettings::Url(d, "/api/signin");
  login.phoneInputField = &phone;
  login.passwordInputField = &password;
  // Pressed on whichever manager holds the Session, in case this copy stood down for it.
  Device* device = &d;
  signInButton.onClick.Connect(signInButton, [device] {
    if (auto* manager = backend::LoginManager::Instance.Get(*device))
      manager->LoginSystem();
  });

  // Registration form.
  GameObject& reg = MakePanel(d, canvas, "RegisterPanel", false);
  auto& regApi = reg.AddComponent<backend::RegAPI2>();
  regApi.registrationUrl = backend::ApiSettings::Url(d, "/api/register");
  regApi.nameInputField = &Field(d, reg, "Name");
  regApi.emailInputField = &Field(d, reg, "Email", InputField::ContentType::EmailAddress);
  regApi.phoneInputField = &Field(d, reg, "Phone");
  regApi.referralIdInputField = &Field(d, reg, "ReferralId");
  regApi.passwordInputField = &Field(d, reg, "Password", InputField::ContentType::Password);
  regApi.confirmPasswordInputField =
      &Field(d, reg, "ConfirmPassword", InputField::ContentType::Password);
  regApi.acceptTermsToggle = &d.CreateObject("AcceptTerms", &reg).AddComponent<platform::Toggle>();
  regApi.acceptTermsErrorText = &d.CreateObject("TermsError", &reg).AddComponent<platform::Text>();
  Button& regSubmit = MakeButton(d, reg, "Register", "Register");
  Ref<backend::RegAPI2> regRef(regApi);
  regSubmit.onClick.Connect(regApi, [regRef] {
    if (regRef)
      regRef->RegisterUser();
  });
  ShowOnPress(MakeButton(d, reg, "Back", "Back"), reg, false);
  ShowOnPress(openRegister, reg, true);

  // One-time-code panel, shown over the form once the registration went through.
  GameObject& verify = MakePanel(d, canvas, "VerificationPanel", false);
  auto& otp = verify.AddComponent<backend::OTPVerification>();
  otp.otpVerificationUrl = backend::ApiSettings::Url(d, "/api/verifying");
  otp.phoneInputField = &Field(d, verify, "Phone");
  otp.otpInputField = &Field(d, verify, "Code", InputField::ContentType::IntegerNumber);
  otp.login = &signIn;
  Button& verifySubmit = MakeButton(d, verify, "Verify", "Verify");
  Ref<backend::OTPVerification> otpRef(otp);
  verifySubmit.onClick.Connect(otp, [otpRef] {
    if (otpRef)
      otpRef->VerifyOTP();
  });
  ShowOnPress(MakeButton(d, verify, "Back", "Back"), verify, false);
  regApi.oTPVerification = &verify;

  // Password reset.
  GameObject& reset = MakePanel(d, canvas, "ResetPanel", false);
  auto& forgot = reset.AddComponent<backend::ForgotPasswordApi>();
  forgot.phoneInput = &Field(d, reset, "Phone");
  forgot.passwordInput = &Field(d, reset, "Password", InputField::ContentType::Password);
  forgot.confirmPasswordInput =
      &Field(d, reset, "ConfirmPassword", InputField::ContentType::Password);
  forgot.responseText = &d.CreateObject("ResponseText", &reset).AddComponent<platform::Text>();
  Button& resetSend = MakeButton(d, reset, "Send", "Send");
  Ref<backend::ForgotPasswordApi> forgotRef(forgot);
  resetSend.onClick.Connect(forgot, [forgotRef] {
    if (forgotRef)
      forgotRef->ForgotPassword();
  });
  Button& resetBack = MakeButton(d, reset, "Back", "Back");
  ShowOnPress(resetBack, reset, false);
  forgot.btns = {&resetSend, &resetBack};
  ShowOnPress(openReset, reset, true);

  // Retry panel: shown when the sign-in could not reach the backend at all.
  GameObject& retry = MakePanel(d, canvas, "RetryPanel", false);
  d.CreateObject("Message", &retry).AddComponent<platform::Text>().text =
      "Could not reach the server. Check the connection and try again.";
  Button& retryButton = MakeButton(d, retry, "Retry", "Try again");
  Ref<GameObject> retryPanel(retry);
  retryButton.onClick.Connect(retryButton, [device, retryPanel] {
    if (retryPanel)
      retryPanel->SetActive(false);
    if (auto* manager = backend::LoginManager::Instance.Get(*device))
      manager->LoginSystem();
  });
  ShowOnPress(MakeButton(d, retry, "Close", "Close"), retry, false);
  login.retryLogin = &retry;
}

}  // namespace scenes
