/*
 * Drives the one-time-code panel and the password-reset panel of the sign-in screen through typed
 * fields and button presses, with a fake backend answering after a delay. Run moves time on, so
 * the tests can look at the banner, the fields and the recorded requests between two steps of a
 * flow. An accepted code signs in at once with the sign-in fields; an accepted reset first copies
 * its own texts into those fields and waits. Backend answers must be set before the press that
 * needs them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignInFixture.h"
#include "backend/ForgotPasswordApi.h"
#include "platform/engine/Button.h"

namespace backend::testing {
namespace {

using platform::Color32;
using platform::DeviceLog;
using scenes::SignInScene;

class CodeTest : public SignInTest {
 protected:
  // Switches the panel on directly, so these tests need no registration first.
  void OpenPanel() {
    Open();
    device.Find(SignInScene::kVerifyPanel)->SetActive(true);
  }
  void Verify(const std::string& phone, const std::string& code) {
    Type(SignInScene::kVerifyPhone, phone);
    Type(SignInScene::kVerifyCode, code);
    Press(SignInScene::kVerifySubmit);
  }
};

TEST_F(CodeTest, CodeIsSentTrimmedAndEmptyOnesAreRefused) {
  backend.Answer("/api/verifying", Answer(200, R"({"status":400,"message":"Wrong code"})"));
  OpenPanel();
  Verify("  01712345678 ", "\t4821  ");
  Run(0.3);
  ASSERT_EQ(backend.requests.size(), 1u);
  EXPECT_EQ(backend.requests[0].url, "https://api.test/api/verifying");
  EXPECT_EQ(backend.requests[0].body, "user_id=01712345678&otp=4821");

  // Blank text counts as empty once trimmed, in either field. The log is cleared for both pairs so
  // that the line from the first cannot satisfy the check for the second.
  for (auto [phone, code] : {std::pair{"017", "   "}, std::pair{" ", "1234"}}) {
    device.Log().Clear();
    Verify(phone, code);
    Run(0.3);
    EXPECT_TRUE(Logged(DeviceLog::Level::Error, "User ID or OTP cannot be empty."));
    EXPECT_EQ(BannerText(), "User ID or OTP cannot be empty.");
    EXPECT_EQ(BannerColour(), Color32::Red());
  }
  // Still the one request from the valid code above: neither blank pair was sent.
  EXPECT_EQ(backend.requests.size(), 1u);
}

TEST_F(CodeTest, AcceptedCodeSignsInWithTheRegisteredFields) {
  backend.Answer("/api/verifying", Answer(200, R"({"status":"200","message":"Verified"})"));
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome","balance":"0"})"));
  OpenPanel();
  // What the registration copied into the sign-in fields.
  Type(SignInScene::kPhone, "01712345678");
  // The sign-in takes its password from this field, since the code panel has none.
  Type(SignInScene::kPassword, "secret1");
  Verify("01712345678", "4821");
  // Long enough for the code's answer but not for that of the sign-in it starts; the next run
  // brings that one in.
  Run(0.15);
  EXPECT_TRUE(Logged(
      DeviceLog::Level::Info,
      "OTP verification successful! Response: {\"status\":\"200\",\"message\":\"Verified\"}"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "OTP verification successful. Message: Verified"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "OTP verification successful. Message:  LoginSystem"));
  Run(0.15);
  EXPECT_EQ(backend.Paths(), (std::vector<std::string>{"/api/verifying", "/api/signin"}));
  EXPECT_EQ(backend.requests[1].body,
            "phone=01712345678&password=secret1&version=" THREECARD_VERSION);
  EXPECT_EQ(BannerText(), "Welcome");
  // Covers the short delay between an accepted sign-in and the loading of the main menu.
  Run(0.4);
  EXPECT_EQ(mainMenuLoads, 1);
}

TEST_F(CodeTest, RefusalsAndFailuresAreShownInRed) {
  struct Case {
    platform::http::HttpResponse answer;
    std::string shown, logged;
  };
  // The last row carries an accepting JSON status under HTTP 404: the HTTP status decides, and its
  // status line is shown instead of a message from the body.
  const std::vector<Case> cases = {
      {Answer(200, R"({"status":400,"message":"Wrong code"})"),
       "OTP verification failed: Wrong code", "OTP verification failed. Message: Wrong code"},
      {Answer(200, R"({"status":400})"), "OTP verification failed: Unknown error.",
       "OTP verification failed. Message: Unknown error."},
      {Answer(404, R"({"status":200})"), "OTP verification failed: HTTP/1.1 404 Not Found",
       "OTP verification failed: HTTP/1.1 404 Not Found"},
  };
  OpenPanel();
  for (const auto& c : cases) {
    device.Log().Clear();
    backend.Answer("/api/verifying", c.answer);
    Verify("01712345678", "1111");
    Run(0.3);
    EXPECT_EQ(BannerText(), c.shown);
    EXPECT_EQ(BannerColour(), Color32::Red());
    EXPECT_TRUE(Logged(DeviceLog::Level::Error, c.logged)) << c.logged;
  }
  // Nothing was retried and no sign-in started.
  EXPECT_EQ(backend.requests.size(), cases.size());
}

class ResetTest : public SignInTest {
 protected:
  // Presses the opening button just when the panel is hidden, so repeated calls work on the panel
  // as the previous attempt left it.
  void Send(const std::string& phone, const std::string& password, const std::string& confirm) {
    if (!Shown(SignInScene::kResetPanel))
      Press(SignInScene::kOpenReset);
    Type(SignInScene::kResetPhone, phone);
    Type(SignInScene::kResetPassword, password);
    Type(SignInScene::kResetConfirm, confirm);
    Press(SignInScene::kResetSend);
  }
};

TEST_F(ResetTest, ChecksComeInOrderAndStopBeforeSending) {
  struct Case {
    std::string phone, password, confirm, message;
  };
  // The first row breaks all three rules and gets the phone message, which shows the phone is
  // checked first. In the fourth the passwords match but have 3 characters, so the length is
  // reported. The last has 15 digits after its plus, passes the first two checks and fails on the
  // confirmation.
  const std::vector<Case> cases = {
      {"1", "ab", "x", "Invalid phone number!"},
      {"1234567890123456", "abcd", "abcd", "Invalid phone number!"},
      {"", "abcd", "abcd", "Invalid phone number!"},
      {"01712345678", "abc", "abc", "Password must be at least 4 characters long!"},
      {"+123456789012345", "abcd", "abce", "Passwords do not match!"},
  };
  Open();
  for (const auto& c : cases) {
    device.Log().Clear();
    Send(c.phone, c.password, c.confirm);
    Run(0.2);
    EXPECT_TRUE(Logged(DeviceLog::Level::Error, c.message)) << c.message;
    EXPECT_EQ(BannerText(), c.message);
    EXPECT_EQ(BannerColour(), Color32::Red());
    EXPECT_EQ(Field(SignInScene::kResetPhone), c.phone) << "fields keep their texts";
  }
  EXPECT_TRUE(backend.requests.empty());
  EXPECT_TRUE(Heard().empty());
}

// The answer comes first, then a wait of one second before the fields are copied and another
// before the sign-in is sent. The runs of 0.15, 1.0 and 1.0 s stop just after each of these steps.
TEST_F(ResetTest, AcceptedResetFillsTheSignInFieldsThenSignsInTwoSecondsLater) {
  backend.Answer("/api/forgot/password",
                 Answer(200, R"({"status":200,"message":"Password changed"})"));
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Open();
  // The quote in the password shows the two encodings: \" in the JSON of the reset and %22 in the
  // form of the sign-in.
  Send("+8801712345678", "n3w\"pass", "n3w\"pass");
  ASSERT_EQ(backend.requests.size(), 1u);
  const auto& r = backend.requests[0];
  EXPECT_EQ(r.url, "https://api.test/api/forgot/password");
  EXPECT_EQ(r.body, R"({"phone":"+8801712345678","password":"n3w\"pass"})");
  EXPECT_EQ(*r.Header("Content-Type"), "application/json");
  // The expected line has the phone but not the password sent with it.
  EXPECT_TRUE(
      Logged(DeviceLog::Level::Info, "Sending Forgot Password request with data: +8801712345678"));

  Run(0.15);  // answer in
  EXPECT_EQ(BannerText(), "Password changed");
  EXPECT_EQ(BannerColour(), Color32::Green());
  // The reset is already accepted here, yet nothing has been copied before the first wait ends.
  EXPECT_EQ(Field(SignInScene::kPhone), "");
  Run(1.0);  // first wait over: fields copied
  EXPECT_EQ(Field(SignInScene::kPhone), "+8801712345678");
  EXPECT_EQ(Field(SignInScene::kPassword), "n3w\"pass");
  EXPECT_EQ(backend.requests.size(), 1u);
  Run(1.0);  // second wait over: signed in, panel closed and emptied
  ASSERT_EQ(backend.Paths(), (std::vector<std::string>{"/api/forgot/password", "/api/signin"}));
  EXPECT_EQ(backend.requests[1].body,
            "phone=%2B8801712345678&password=n3w%22pass&version=" THREECARD_VERSION);
  EXPECT_FALSE(Shown(SignInScene::kResetPanel));
  EXPECT_EQ(Field(SignInScene::kResetPhone), "");
  EXPECT_EQ(Field(SignInScene::kResetPassword), "");
  EXPECT_EQ(Field(SignInScene::kResetConfirm), "");
}

// At 0.5 s the answer is in but the first wait is still running. Closing the panel must end the
// sequence, so the 3 s that follow, enough for both waits, bring neither copied fields nor a
// sign-in.
TEST_F(ResetTest, ClosingThePanelDuringTheWaitStopsTheRest) {
  backend.Answer("/api/forgot/password", Answer(200, R"({"status":200,"message":"ok"})"));
  Open();
  Send("01712345678", "abcd", "abcd");
  Run(0.5);
  Press("Canvas/ResetPanel/Back");
  Run(3.0);
  EXPECT_EQ(backend.Paths(), std::vector<std::string>{"/api/forgot/password"});
  EXPECT_EQ(Field(SignInScene::kPhone), "");
}

// A JSON status of "404" inside HTTP 200 is a refusal and shows the backend's message. With no
// connection there is no message, so the transport error is shown behind "Error: ".
TEST_F(ResetTest, RefusalAndTransportFailureKeepThePanelOpen) {
  Open();
  backend.Answer("/api/forgot/password",
                 Answer(200, R"({"status":"404","message":"No such user"})"));
  Send("01712345678", "abcd", "abcd");
  Run(0.2);
  EXPECT_EQ(BannerText(), "No such user");
  EXPECT_EQ(BannerColour(), Color32::Red());
  backend.Answer("/api/forgot/password", Unreachable());
  Send("01712345678", "abcd", "abcd");
  Run(0.2);
  EXPECT_EQ(BannerText(), "Error: Cannot connect to destination host");
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Error: Cannot connect to destination host"));
  // Longer than the two waits of an accepted reset, so a sign-in started by mistake would show up
  // in the request count.
  Run(2.5);
  EXPECT_TRUE(Shown(SignInScene::kResetPanel));
  EXPECT_EQ(backend.requests.size(), 2u);
}

TEST_F(ResetTest, OpeningThePanelMakesItsButtonsUsable) {
  Open();
  auto* send = device.Find(SignInScene::kResetSend)->GetComponent<platform::Button>();
  // Disabled by hand, so that the check below can succeed just through what opening the panel
  // does.
  send->interactable = false;
  Press(SignInScene::kOpenReset);
  EXPECT_TRUE(send->interactable);
}

}  // namespace
}  // namespace backend::testing
