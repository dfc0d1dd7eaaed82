#include <gtest/gtest.h>

#include <string>

#include "SignInFixture.h"
#include "backend/GameExitManager.h"
#include "scenes/SignInScene.h"

namespace backend::testing {
namespace {

using scenes::SignInScene;

// Every flow that handles a password or a one-time code, run end to end, must leave neither in
// any log line, whatever the answers.
TEST_F(SignInTest, NoLogLineCarriesAPasswordOrACode) {
  // Letters and digits only, so the form-encoded bodies carry them verbatim too.
  const std::string password = "Zq9xPass";
  const std::string newPassword = "Nw7yPass";
  const std::string code = "918273";
  Open();

  // Sign-in: refused, unreachable, an empty body.
  for (auto answer : {Answer(200, R"({"status":400,"message":"Wrong password"})"), Unreachable(),
                      Answer(200, "")}) {
    backend.Answer("/api/signin", answer);
    SignIn("01712345678", password);
    Run(0.2);
  }

  // Registration with a validation failure, then for real, then a code that fails twice.
  Press(SignInScene::kOpenRegister);
  Type(SignInScene::kRegName, "Rafi");
  Type(SignInScene::kRegEmail, "rafi@mail.example");
  Type(SignInScene::kRegPhone, "01712345678");
  Type(SignInScene::kRegPassword, password);
  Type(SignInScene::kRegConfirm, password + "x");
  device.Events().SetToggle(SignInScene::kRegTerms, true);
  Press(SignInScene::kRegSubmit);
  Type(SignInScene::kRegConfirm, password);
  backend.Answer("/api/register", Answer(200, R"({"OTP-status":200,"user_id":5})"));
  Press(SignInScene::kRegSubmit);
  Run(0.2);
  Type(SignInScene::kVerifyPhone, "01712345678");
  Type(SignInScene::kVerifyCode, code);
  backend.Answer("/api/verifying", Unreachable());
  Press(SignInScene::kVerifySubmit);
  Run(0.2);
  backend.Answer("/api/verifying", Answer(200, R"({"status":400,"message":"Wrong code"})"));
  Press(SignInScene::kVerifySubmit);
  Run(0.2);

  // Password reset: a mismatch, then accepted; the sign-in that follows is refused.
  Press(SignInScene::kOpenReset);
  Type(SignInScene::kResetPhone, "01712345678");
  Type(SignInScene::kResetPassword, newPassword);
  Type(SignInScene::kResetConfirm, "other");
  Press(SignInScene::kResetSend);
  Type(SignInScene::kResetConfirm, newPassword);
  backend.Answer("/api/forgot/password", Answer(200, R"({"status":200,"message":"ok"})"));
  backend.Answer("/api/signin", Answer(200, R"({"status":400,"message":"Not yet"})"));
  Press(SignInScene::kResetSend);
  Run(3.0);

  // The code accepted at last: signed in with the registered password, remembered, moved on.
  backend.Answer("/api/verifying", Answer(200, R"({"status":200})"));
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Type(SignInScene::kPassword, password);
  Press(SignInScene::kVerifySubmit);
  Run(1.0);
  EXPECT_EQ(mainMenuLoads, 1);

  // Sign-out.
  auto& exit = device.CreateObject("Exit").AddComponent<GameExitManager>();
  backend.Answer("/api/signout", Answer(200, "{}"));
  exit.CallForExitCode();
  Run(0.2);

  // The flows really ran: each secret went to the backend.
  int sawPassword = 0, sawNewPassword = 0, sawCode = 0;
  for (const auto& r : backend.requests) {
    sawPassword += r.body.find(password) != std::string::npos;
    sawNewPassword += r.body.find(newPassword) != std::string::npos;
    sawCode += r.body.find(code) != std::string::npos;
  }
  EXPECT_EQ(sawPassword, 5);     // three sign-ins, the registration, the last sign-in
  EXPECT_EQ(sawNewPassword, 2);  // the reset and the sign-in after it
  EXPECT_EQ(sawCode, 3);
  EXPECT_GT(device.Log().Entries().size(), 20u);
  for (const auto& e : device.Log().Entries()) {
    EXPECT_EQ(e.text.find(password), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find(newPassword), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find(code), std::string::npos) << e.text;
  }
}

}  // namespace
}  // namespace backend::testing
