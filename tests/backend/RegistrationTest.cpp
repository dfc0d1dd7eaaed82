/*
 * Drives the registration form through a simulated device and checks what the user sees, what is
 * logged and what reaches the scripted backend. Most tests open the sign-in scene, script an
 * answer for /api/register, submit a form and then run the clock past the client's latency before
 * looking at the result. Submit and Fill work the form through the same event calls a user's
 * touches would make. The last two tests go around the form: one hands response bodies straight to
 * RegAPI2, the other uses a RegAPI component built by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignInFixture.h"
#include "backend/RegAPI.h"
#include "backend/RegAPI2.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"

namespace backend::testing {
namespace {

using platform::Color32;
using platform::DeviceLog;
using scenes::SignInScene;

// The defaults pass every check, so a test changes only the fields it is about and a rejection can
// be traced to that change.
struct Form {
  std::string name = "Rafi";
  std::string email = "rafi@mail.example";
  std::string phone = "01712345678";
  std::string referral;
  std::string password = "secret1";
  std::string confirm = "secret1";
  bool terms = true;
};

class RegistrationTest : public SignInTest {
 protected:
  // Opens the register panel only when it is hidden, so a test can submit again and again whether
  // or not the previous attempt left the form open. A failed ASSERT here leaves only this helper;
  // Submit would still go on to press the button.
  void Fill(const Form& f) {
    if (!Shown(SignInScene::kRegisterPanel))
      Press(SignInScene::kOpenRegister);
    Type(SignInScene::kRegName, f.name);
    Type(SignInScene::kRegEmail, f.email);
    Type(SignInScene::kRegPhone, f.phone);
    Type(SignInScene::kRegReferral, f.referral);
    Type(SignInScene::kRegPassword, f.password);
    Type(SignInScene::kRegConfirm, f.confirm);
    ASSERT_EQ(device.Events().SetToggle(SignInScene::kRegTerms, f.terms),
              platform::EventSystem::Result::Done);
  }
  void Submit(const Form& f) {
    Fill(f);
    Press(SignInScene::kRegSubmit);
  }
  std::string TermsError() {
    return device.Find(SignInScene::kRegTermsError)->GetComponent<platform::Text>()->text;
  }
};

// Runs eight bad forms through one open scene. Apart from the first, each breaks a single rule,
// and none may reach the backend.
TEST_F(RegistrationTest, RulesAreCheckedInOrderAndTheFirstFailureIsShown) {
  struct Case {
    const char* name;
    Form form;
    std::string shown;   // red banner
    // Kept apart from the banner text because the two differ: a three-character password shows 8
    // as the minimum but logs 4, and mismatched passwords show a banner and log no error at all.
    std::string logged;  // error line, empty for none
  };
  // Applies the change to a fresh default form and returns it by value, so no case inherits
  // another's edits.
  auto with = [](auto change) {
    Form f;
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"bad e-mail beats everything", with([](Form& f) {
         // Three fields are wrong at once. Only the e-mail message may appear, which proves that
         // the e-mail is checked before the phone and the password.
         f.email = "rafi@mail";
         f.phone = "x";
         f.password = "1";
       }),
       "Invalid email address!", "Invalid email address!"},
      {"empty e-mail", with([](Form& f) { f.email = ""; }), "Invalid email address!",
       "Invalid email address!"},
      {"second at sign", with([](Form& f) { f.email = "a@b@c.d"; }), "Invalid email address!",
       "Invalid email address!"},
      {"phone with a dash", with([](Form& f) { f.phone = "017-12345678"; }),
       "Invalid phone number!", "Invalid phone number!"},
      {"sixteen digits", with([](Form& f) { f.phone = "1234567890123456"; }),
       "Invalid phone number!", "Invalid phone number!"},
      {"three-character password", with([](Form& f) { f.password = f.confirm = "abc"; }),
       "Password must be at least 8 characters long!",
       "Password must be at least 4 characters long!"},
      {"mismatch", with([](Form& f) { f.confirm = "secret2"; }), "Passwords do not match!", ""},
      {"password is the phone", with([](Form& f) { f.password = f.confirm = f.phone; }),
       "Password and phone number cannot be the same.",
       "Password and phone number cannot be the same."},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the heard clips pile up over the device's life, so both are emptied or the
    // counts below would include earlier cases.
    device.Log().Clear();
    media.audio->ClearHeard();
    Submit(c.form);
    Run(0.3);
    EXPECT_TRUE(BannerShown());
    EXPECT_EQ(BannerText(), c.shown);
    EXPECT_EQ(BannerColour(), Color32::Red());
    // Counts every error line, not just the expected one. If checking went on after the first
    // failure, the case with three bad fields would log more than one.
    int errors = 0;
    for (const auto& e : device.Log().Entries())
      errors += e.level == DeviceLog::Level::Error;
    EXPECT_EQ(errors, c.logged.empty() ? 0 : 1);
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(DeviceLog::Level::Error, c.logged));
    }
    EXPECT_TRUE(Heard().empty()) << "validation failures are silent";
    EXPECT_EQ(Field(SignInScene::kRegEmail), c.form.email) << "fields keep their texts";
  }
  EXPECT_TRUE(backend.requests.empty());
}

// The e-mail is broken too, yet only the terms reminder appears and the banner stays hidden, so
// the terms are checked before the field rules and report in a place of their own.
TEST_F(RegistrationTest, TermsMustBeAcceptedFirst) {
  Open();
  Form f;
  f.terms = false;
  f.email = "broken";
  Submit(f);
  Run(0.3);
  EXPECT_TRUE(
      Logged(DeviceLog::Level::Error, "You must accept the terms and conditions to register."));
  EXPECT_EQ(TermsError(), "Please accept the terms and conditions.");
  EXPECT_FALSE(BannerShown());
  EXPECT_TRUE(backend.requests.empty());
  // Ticking the box answers the reminder.
  backend.Answer("/api/register", Answer(200, "{}"));
  // The default form has the terms ticked and a valid e-mail, so this attempt gets through and
  // must clear the reminder left by the first one.
  Submit(Form{});
  Run(0.3);
  EXPECT_EQ(TermsError(), "");
}

TEST_F(RegistrationTest, BordersOfTheRulesPass) {
  backend.Answer("/api/register", Answer(200, "{}"));
  Open();
  Form f;
  f.phone = "+8801712345678";
  f.password = f.confirm = "abcd";  // four characters is enough despite the message
  Submit(f);
  Run(0.3);
  // A request is the proof of acceptance, since a form that fails a check sends nothing. It covers
  // both a leading plus in the phone and the four-character password.
  ASSERT_EQ(backend.requests.size(), 1u);
}

TEST_F(RegistrationTest, FormPostCarriesReferralOnlyWhenGiven) {
  backend.Answer("/api/register", Answer(200, "{}"));
  Open();
  Form f;
  f.name = "Rafi Khan";
  // Both submits come before the clock runs, so the second goes out while the first answer is
  // still pending. The backend records a request as soon as it is sent, which keeps the two in
  // submit order.
  Submit(f);
  f.referral = "REF 7";
  Submit(f);
  Run(0.3);
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(backend.requests[0].url, "https://api.test/api/register");
  // Form encoding turns the space into a plus and the at sign into %40. With an empty referral the
  // referral_id key is left out altogether rather than sent empty; when given, it sits between
  // phone and password.
  EXPECT_EQ(backend.requests[0].body,
            "name=Rafi+Khan&email=rafi%40mail.example&phone=01712345678&password=secret1"
            "&password_confirmation=secret1");
  EXPECT_EQ(backend.requests[1].body,
            "name=Rafi+Khan&email=rafi%40mail.example&phone=01712345678&referral_id=REF+7"
            "&password=secret1&password_confirmation=secret1");
}

TEST_F(RegistrationTest, AnswerOfASuccessfulTransferOpensTheCodePanelUnlessItRefuses) {
  struct Case {
    std::string body;
    std::string shown;  // empty: the registration went through
  };
  // Only a status that reads as a number other than 200 counts as a refusal. A missing status, a
  // page that is not JSON and the word "ok" all let the registration through. Without a message
  // the banner falls back to the status number, as with the quoted 409.
  const std::vector<Case> cases = {
      {"{}", ""},
      {R"({"OTP-status":200,"message":"sent"})", ""},
      {R"({"otp_status":"200"})", ""},
      {"<html>ok</html>", ""},
      {R"({"OTP-status":"ok"})", ""},
      // A refusal said outright: the code panel would wait for a code that was never sent.
      {R"({"OTP-status":400,"message":"The phone has already been taken."})",
       "Registration failed: The phone has already been taken."},
      {R"({"otp_status":"409"})", "Registration failed: OTP status 409"},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // An accepted case leaves the code panel open and the sign-in fields filled, so both are reset
    // or the next refusal would seem to have done that.
    device.Find(SignInScene::kVerifyPanel)->SetActive(false);
    Type(SignInScene::kPhone, "");
    Type(SignInScene::kPassword, "");
    device.Log().Clear();
    backend.Answer("/api/register", Answer(200, c.body));
    Submit(Form{});
    // The answer is still on its way here, so this shows that the panel waits for the answer and
    // is not opened by the press.
    EXPECT_FALSE(Shown(SignInScene::kVerifyPanel));
    Run(0.3);
    const bool accepted = c.shown.empty();
    EXPECT_EQ(Logged(DeviceLog::Level::Info, "Registration successful!"), accepted);
    EXPECT_EQ(BannerText(), accepted ? "Registration successful." : c.shown);
    EXPECT_EQ(BannerColour(), accepted ? Color32::Green() : Color32::Red());
    EXPECT_EQ(Shown(SignInScene::kVerifyPanel), accepted);
    // Acceptance copies the phone and password into the sign-in form; a refusal must leave both
    // fields blank.
    EXPECT_EQ(Field(SignInScene::kPhone), accepted ? "01712345678" : "");
    EXPECT_EQ(Field(SignInScene::kPassword), accepted ? "secret1" : "");
  }
}

TEST_F(RegistrationTest, TransportFailureShowsTheClientError) {
  // The body's "db down" must not show: for a failed transfer the banner carries the client's
  // status line instead.
  backend.Answer("/api/register", Answer(500, R"({"message":"db down"})"));
  Open();
  Submit(Form{});
  Run(0.3);
  EXPECT_EQ(BannerText(), "Registration failed: HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(BannerColour(), Color32::Red());
  EXPECT_FALSE(Shown(SignInScene::kVerifyPanel));
  EXPECT_EQ(Field(SignInScene::kPhone), "") << "sign-in fields untouched";
}

TEST_F(RegistrationTest, HandleRegistrationResponseReadsTheAnswer) {
  struct Case {
    std::string body;
    int32_t userID;
    std::vector<std::string> errors, infos;
  };
  // This reader is stricter than the flow after a submit: a quoted "200" is an error here. In the
  // fourth case OTP-status wins over otp_status, so the valid second key does not rescue it. A
  // quoted user_id of "7" still becomes 7, and a missing one becomes 0.
  const std::vector<Case> cases = {
      {R"({"OTP-status":200,"message":"sent","user_id":42})",
       42,
       {},
       {"Registration successful. sent", "User ID: 42"}},
      {R"({"otp_status":200,"user_id":"7"})", 7, {}, {"Registration successful. ", "User ID: 7"}},
      {R"({"OTP-status":200})", 0, {}, {"User ID: 0"}},
      {R"({"OTP-status":"200","otp_status":200})", -1, {"OTP status is not an integer."}, {}},
      {R"({"otp_status":409,"message":"taken"})",
       -1,
       {"Registration failed. OTP status: 409", "Message: taken"},
       {}},
      {R"({"status":200})", -1, {"OTP status field is missing in JSON response."}, {}},
  };
  Open();
  auto* reg = device.Find(SignInScene::kRegisterPanel)->GetComponent<RegAPI2>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    device.Log().Clear();
    // Minus one marks "not written", which tells a rejected answer apart from a missing user_id,
    // which sets 0.
    reg->userID = -1;
    reg->HandleRegistrationResponse(c.body);
    EXPECT_EQ(reg->userID, c.userID);
    EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Response Text: " + c.body));
    for (const auto& e : c.errors)
      EXPECT_TRUE(Logged(DeviceLog::Level::Error, e)) << e;
    for (const auto& i : c.infos)
      EXPECT_TRUE(Logged(DeviceLog::Level::Info, i)) << i;
  }
  device.Log().Clear();
  reg->HandleRegistrationResponse("not json");
  ASSERT_FALSE(device.Log().Entries().empty());
  // rfind with position 0 is a starts-with test, so the parser's own wording after the prefix may
  // vary. The ASSERT above keeps back() from being called on an empty list.
  EXPECT_EQ(device.Log().Entries().back().text.rfind("Error parsing JSON response: ", 0), 0u);
}

TEST_F(RegistrationTest, BareRegistrationSendsWithoutChecksAndOnlyLogs) {
  Open();
  auto& object = device.CreateObject("BareRegistration");
  auto& bare = object.AddComponent<RegAPI>();
  bare.registrationUrl = kBase + "/api/register";
  auto& phone = device.CreateObject("Phone", &object).AddComponent<platform::InputField>();
  auto& password = device.CreateObject("Password", &object).AddComponent<platform::InputField>();
  // Only these two inputs are assigned. The others stay unset and are posted as empty values, as
  // the expected body below shows.
  bare.phoneInputField = &phone;
  bare.passwordInputField = &password;
  phone.SetText("not a phone");
  password.SetText("1");

  struct Case {
    platform::http::HttpResponse answer;
    std::string userID;
    std::vector<std::string> infos, errors;
  };
  // The success line is logged as soon as the transfer succeeds, before the status is read, so the
  // 409 case expects it together with the errors. Unlike RegAPI2's handler, a quoted "200" is
  // accepted here, and the user ID is kept as text.
  const std::vector<Case> cases = {
      {Answer(200, R"({"OTP-status":"200","message":"sent","user_id":99})"),
       "99",
       {"Registration successful!", "Registration successful. sent", "User ID: 99"},
       {}},
      {Answer(200, R"({"OTP-status":409,"message":"taken"})"),
       "",
       {"Registration successful!"},
       {"Registration failed. OTP status: 409", "Message: taken"}},
      {Unreachable(), "", {}, {"Registration failed: Cannot connect to destination host"}},
  };
  for (const auto& c : cases) {
    device.Log().Clear();
    // Without this the "99" from the first case would still be there when the refused and
    // unreachable cases expect an empty ID.
    bare.userID.clear();
    backend.Answer("/api/register", c.answer);
    bare.RegisterUser();
    Run(0.3);
    EXPECT_EQ(bare.userID, c.userID);
    for (const auto& i : c.infos)
      EXPECT_TRUE(Logged(DeviceLog::Level::Info, i)) << i;
    for (const auto& e : c.errors)
      EXPECT_TRUE(Logged(DeviceLog::Level::Error, e)) << e;
  }
  // The unreachable case counts as well, because the scripted backend records a request before it
  // picks the answer.
  ASSERT_EQ(backend.requests.size(), 3u);
  EXPECT_EQ(backend.requests[0].body,
            "name=&email=&phone=not+a+phone&password=1&password_confirmation=");
  EXPECT_FALSE(BannerShown()) << "nothing is shown on screen";
}

}  // namespace
}  // namespace backend::testing
