#pragma once

namespace platform {
class Device;
}

namespace scenes {

// Scene 0, "SignIn": the sign-in panel with its registration, code, reset and retry panels,
// the status banner and the sound player. The paths below are where a finger (a person, a
// test, a bot) finds the controls.
class SignInScene {
 public:
  static constexpr int kBuildIndex = 0;
  static constexpr const char* kName = "SignIn";

  static constexpr const char* kPhone = "Canvas/SignInPanel/Phone";
  static constexpr const char* kPassword = "Canvas/SignInPanel/Password";
  static constexpr const char* kShowPassword = "Canvas/SignInPanel/ShowPassword";
  static constexpr const char* kSignIn = "Canvas/SignInPanel/SignIn";
  static constexpr const char* kOpenRegister = "Canvas/SignInPanel/Register";
  static constexpr const char* kOpenReset = "Canvas/SignInPanel/ForgotPassword";

  static constexpr const char* kRegisterPanel = "Canvas/RegisterPanel";
  static constexpr const char* kRegName = "Canvas/RegisterPanel/Name";
  static constexpr const char* kRegEmail = "Canvas/RegisterPanel/Email";
  static constexpr const char* kRegPhone = "Canvas/RegisterPanel/Phone";
  static constexpr const char* kRegReferral = "Canvas/RegisterPanel/ReferralId";
  static constexpr const char* kRegPassword = "Canvas/RegisterPanel/Password";
  static constexpr const char* kRegConfirm = "Canvas/RegisterPanel/ConfirmPassword";
  static constexpr const char* kRegTerms = "Canvas/RegisterPanel/AcceptTerms";
  static constexpr const char* kRegTermsError = "Canvas/RegisterPanel/TermsError";
  static constexpr const char* kRegSubmit = "Canvas/RegisterPanel/Register";
  static constexpr const char* kRegBack = "Canvas/RegisterPanel/Back";

  static constexpr const char* kVerifyPanel = "Canvas/VerificationPanel";
  static constexpr const char* kVerifyPhone = "Canvas/VerificationPanel/Phone";
  static constexpr const char* kVerifyCode = "Canvas/VerificationPanel/Code";
  static constexpr const char* kVerifySubmit = "Canvas/VerificationPanel/Verify";
  static constexpr const char* kVerifySendAgain = "Canvas/VerificationPanel/SendAgain";
  static constexpr const char* kVerifyBack = "Canvas/VerificationPanel/Back";

  static constexpr const char* kResetPanel = "Canvas/ResetPanel";
  static constexpr const char* kResetPhone = "Canvas/ResetPanel/Phone";
  static constexpr const char* kResetPassword = "Canvas/ResetPanel/Password";
  static constexpr const char* kResetConfirm = "Canvas/ResetPanel/ConfirmPassword";
  static constexpr const char* kResetSend = "Canvas/ResetPanel/Send";
  static constexpr const char* kResetBack = "Canvas/ResetPanel/Back";

  static constexpr const char* kRetryPanel = "Canvas/RetryPanel";
  static constexpr const char* kRetry = "Canvas/RetryPanel/Retry";
  static constexpr const char* kRetryClose = "Canvas/RetryPanel/Close";

  static constexpr const char* kBanner = "Canvas/StatusBanner";
  static constexpr const char* kBannerMessage = "Canvas/StatusBanner/Panel/Message";

  // What a sign-in press with an empty field says.
  static constexpr const char* kEnterBoth = "Enter your phone number and password.";
  static constexpr const char* kEnterPhone = "Enter your phone number.";
  static constexpr const char* kEnterPassword = "Enter your password.";

  // Registers the scene under its build index and name.
  static void Register(platform::Device& device);
  // Creates the scene's objects (what a load of the scene runs).
  static void Build(platform::Device& device);
};

}  // namespace scenes
