#include "scenes/SignInScene.h"

#include <string>

#include "backend/ApiSettings.h"
#include "backend/ForgotPasswordApi.h"
#include "backend/LoginManager.h"
#include "backend/OTPVerification.h"
#include "backend/RegAPI2.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "scenes/CodeStep.h"
#include "scenes/MenuStakeControls.h"
#include "scenes/SceneWidgets.h"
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

using widgets::Field;
using widgets::MakeButton;
using widgets::MakePanel;

// The last message goes with the screen it was about: a new dialog never opens under an old
// error.
void QuietBanner(Device& d) {
  if (auto* banner = ui::LogInStatuts::instance.Get(d))
    banner->deActive();
}

// Shows `panel` when `button` is pressed (or hides it, for the panels' own back buttons).
void ShowOnPress(Button& button, GameObject& panel, bool show) {
  Ref<GameObject> target(panel);
  Device* device = &panel.GetDevice();
  button.onClick.Connect(button, [device, target, show] {
    QuietBanner(*device);
    if (target)
      target->SetActive(show);
  });
}

// What the player has left out of the sign-in form, in their words; empty when nothing.
std::string MissingSignIn(const InputField& phone, const InputField& password) {
  if (phone.text().empty() && password.text().empty())
    return SignInScene::kEnterBoth;
  if (phone.text().empty())
    return SignInScene::kEnterPhone;
  if (password.text().empty())
    return SignInScene::kEnterPassword;
  return {};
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
  // Pressed on whichever manager holds the Session, in case this copy stood down for it. A
  // press with a field left empty sends nothing; the player is told what is missing.
  Device* device = &d;
  Ref<InputField> phoneRef(phone), passwordRef(password);
  signInButton.onClick.Connect(signInButton, [device, phoneRef, passwordRef] {
    QuietBanner(*device);
    if (phoneRef && passwordRef)
      if (const std::string missing = MissingSignIn(*phoneRef.Get(), *passwordRef.Get());
          !missing.empty()) {
        backend::ScreenFeedback::Status(*device, missing, backend::ScreenFeedback::kRed);
        backend::ScreenFeedback::Warning(*device);
      }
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
  regSubmit.onClick.Connect(regApi, [device, regRef] {
    QuietBanner(*device);  // what this press finds wrong is all the form shows
    if (regRef)
      regRef->RegisterUser();
  });
  // The reminder is about the box: ticking it answers it.
  Ref<platform::Text> termsError = regApi.acceptTermsErrorText;
  regApi.acceptTermsToggle->onValueChanged.Connect(regApi, [termsError](bool on) {
    if (on && termsError)
      termsError->text.clear();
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
  auto& codeStep = verify.AddComponent<CodeStep>();
  codeStep.registeredPhone = regApi.phoneInputField;
  codeStep.phone = otp.phoneInputField;
  codeStep.registration = regApi;
  Button& verifySubmit = MakeButton(d, verify, "Verify", "Verify");
  Ref<backend::OTPVerification> otpRef(otp);
  verifySubmit.onClick.Connect(otp, [device, otpRef] {
    QuietBanner(*device);
    if (otpRef)
      otpRef->VerifyOTP();
  });
  Button& sendAgain = MakeButton(d, verify, "SendAgain", "Send the code again");
  Ref<CodeStep> codeRef(codeStep);
  sendAgain.onClick.Connect(codeStep, [device, codeRef] {
    QuietBanner(*device);
    if (codeRef)
      codeRef->SendAgain();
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
