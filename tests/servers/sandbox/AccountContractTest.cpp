// The client's own sign-in, registration-with-code and reset screens against the sandbox.
#include <gtest/gtest.h>

#include <string>

#include "ContractFixture.h"
#include "backend/GameExitManager.h"
#include "backend/PlayerSignOut.h"
#include "platform/engine/Color32.h"

namespace sandbox::testing {
namespace {

using platform::Color32;
using scenes::SignInScene;

// Drives the sign-in scene on a headless device and judges it by what a player would notice:
// banner text and colour, log entries and main menu loads. The helpers type and press, and the
// real transfers move on while the device is stepped, so a test calls OpenSignIn first and then
// RunUntil or Settle before it looks at a result. Accounts come either straight from CreateUser or
// through the registration form, which leaves them waiting for a code.
class AccountContractTest : public ContractTest {
 protected:
  void SignIn(const std::string& phone, const std::string& password) {
    Type(SignInScene::kPhone, phone);
    Type(SignInScene::kPassword, password);
    Press(SignInScene::kSignIn);
  }
  // Returns once the answer has brought up the verification panel, so EnterCode can follow
  // directly. A failed ASSERT in here ends only this helper; the calling test runs on.
  void Register(const std::string& phone, const std::string& password) {
    Press(SignInScene::kOpenRegister);
    Type(SignInScene::kRegName, "Rafi");
    Type(SignInScene::kRegEmail, "rafi@mail.example");
    Type(SignInScene::kRegPhone, phone);
    Type(SignInScene::kRegPassword, password);
    Type(SignInScene::kRegConfirm, password);
    ASSERT_EQ(device.Events().SetToggle(SignInScene::kRegTerms, true),
              platform::EventSystem::Result::Done);
    Press(SignInScene::kRegSubmit);
    ASSERT_TRUE(RunUntil([&] { return Shown(SignInScene::kVerifyPanel); }));
  }
  // The panel has its own phone field, so the number is typed again. Nothing is awaited after the
  // press; the caller has to step the device.
  void EnterCode(const std::string& phone, const std::string& code) {
    Type(SignInScene::kVerifyPhone, phone);
    Type(SignInScene::kVerifyCode, code);
    Press(SignInScene::kVerifySubmit);
  }
};

TEST_F(AccountContractTest, RegistrationWithCodeSignsTheNewPlayerIn) {
  OpenSignIn();
  Register(kPhone, "secret1");
  EXPECT_EQ(BannerText(), "Registration successful.");
  const std::string code = CodeFor(kPhone);
  // An empty code would be "found" at position 0 of every log entry below, so its length is
  // settled first.
  ASSERT_EQ(code.size(), 6u);
  for (const auto& e : device.Log().Entries())
    EXPECT_EQ(e.text.find(code), std::string::npos) << "the code is the sandbox's, not the phone's";

  // The code is padded with spaces, as a careless paste would leave it, and must still be
  // accepted.
  EnterCode(kPhone, " " + code + " ");
  ASSERT_TRUE(RunUntil([&] { return mainMenuLoads == 1; })) << BannerText();
  EXPECT_TRUE(Logged("OTP verification successful. Message: OTP verified successfully."));
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_EQ(Login().balance, "0");
}

TEST_F(AccountContractTest, AWrongCodeAndAnUncheckedAccountAreRefused) {
  OpenSignIn();
  Register(kPhone, "secret1");
  const std::string code = CodeFor(kPhone);
  // The real code could happen to be 123456; in that case 654321 is sent, so the guess is wrong
  // either way.
  EnterCode(kPhone, code == "123456" ? "654321" : "123456");
  // A refusal loads no scene to wait for, so the device runs until the transfer is finished and
  // half a second of its own time has passed.
  Settle(0.5);
  EXPECT_EQ(BannerText(), "OTP verification failed: Invalid OTP.");
  EXPECT_EQ(BannerColour(), Color32::Red());

  // The verification panel covers the sign-in panel; go back to it as the user would.
  Press(SignInScene::kVerifyBack);
  // Leaving verification may land on the registration panel or on sign-in, so the second step back
  // is taken only if it is needed.
  if (Shown(SignInScene::kRegBack))
    Press(SignInScene::kRegBack);
  SignIn(kPhone, "secret1");
  Settle(0.5);
  EXPECT_EQ(BannerText(), "This account is not verified yet. Enter the code sent to your phone.");
  EXPECT_EQ(BannerColour(), Color32::Red());
  EXPECT_EQ(mainMenuLoads, 0);
}

TEST_F(AccountContractTest, SignInAcceptsRefusesAndReportsUnknownUsers) {
  CreateUser(kPhone, "goodpass", 1500);
  OpenSignIn();
  SignIn("01999999999", "goodpass");
  Settle(0.5);
  // Logged compares whole entries, and the log line differs from the banner in its capitals.
  EXPECT_TRUE(Logged("User Not Found"));
  EXPECT_EQ(BannerText(), "User not found.");
  EXPECT_EQ(BannerColour(), Color32::Red());

  SignIn(kPhone, "badpass");
  Settle(0.5);
  EXPECT_EQ(BannerText(), "Invalid phone number or password.");
  EXPECT_EQ(BannerColour(), Color32::Red());
  EXPECT_EQ(mainMenuLoads, 0);

  // Third attempt on the same open screen: two refusals must leave the form usable, with the new
  // values replacing the old.
  SignIn(kPhone, "goodpass");
  ASSERT_TRUE(RunUntil([&] { return mainMenuLoads == 1; })) << BannerText();
  EXPECT_EQ(Login().balance, "1500");
  EXPECT_EQ(Login().phoneNumber, kPhone);
}

TEST_F(AccountContractTest, ResetSetsTheNewPasswordAndSignsIn) {
  CreateUser(kPhone, "oldpass", 900);
  OpenSignIn();
  Press(SignInScene::kOpenReset);
  Type(SignInScene::kResetPhone, kPhone);
  Type(SignInScene::kResetPassword, "newpass");
  Type(SignInScene::kResetConfirm, "newpass");
  Press(SignInScene::kResetSend);
  // No sign-in is pressed here; the reset alone has to lead to the main menu.
  ASSERT_TRUE(RunUntil([&] { return mainMenuLoads == 1; })) << BannerText();
  EXPECT_EQ(Login().balance, "900");
  // The old password is gone on the backend.
  auto old = Parse(
      Form("/api/signin", {{"phone", kPhone}, {"password", "oldpass"}, {"version", "x"}}).text);
  EXPECT_EQ(old["status"].Text(), "400");
}

TEST_F(AccountContractTest, SignOutInBothFormsIsConfirmed) {
  CreateUser(kPhone, "goodpass", 0);
  OpenSignIn();
  SignIn(kPhone, "goodpass");
  ASSERT_TRUE(RunUntil([&] { return mainMenuLoads == 1; }));
  auto& menu = device.CreateObject("MainMenuCanvas");
  auto& exit = menu.AddComponent<backend::GameExitManager>();
  auto& plain = menu.AddComponent<backend::PlayerSignOut>();
  plain.signOutApiUrl = base + "/api/signout";
  // Gives the new components one frame on the device before they are called.
  device.Step();
  plain.Application();
  exit.CallForExitCode();
  // The quit request may come while a sign-out is still in flight, so both conditions are awaited
  // before the log is read.
  ASSERT_TRUE(RunUntil([&] { return device.App().QuitRequested() && http->Pending() == 0; }));
  EXPECT_TRUE(Logged("Player logged out successfully."));
  // The whole raw body is compared, so key order and spacing count too.
  EXPECT_TRUE(Logged("Signout Success: {\"status\":200,\"message\":\"Signed out successfully.\"}"));
}

}  // namespace
}  // namespace sandbox::testing
