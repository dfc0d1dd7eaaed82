// The account endpoints over real HTTP, each request built with the client's own request styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SandboxFixture.h"
#include "backend/JoinedJson.h"

namespace sandbox::testing {
namespace {

using backend::FormField;

// Sends account requests to a running sandbox and checks two results apart: the HTTP status and
// the status inside the JSON body, which often differ, since many refusals travel as HTTP 200.
// CreateUser seeds an account that can sign in at once, while one made through /api/register stays
// unverified until the code from CodeFor is posted to /api/verifying. After a refusal the tests
// read the state back, through the service or a further request, to show that nothing changed. The
// form builders keep the field lists in one place.
std::vector<FormField> SignInForm(const std::string& phone, const std::string& password) {
  return {{"phone", phone}, {"password", password}, {"version", "0.1.0"}};
}
// The referral field is left out altogether when no referrer is given, rather than sent empty.
// Name and email are fixed, and the referral test relies on the name "Rafi".
std::vector<FormField> RegisterForm(const std::string& phone, const std::string& password,
                                    const std::string& confirm, const std::string& referral = "") {
  std::vector<FormField> f = {{"name", "Rafi"}, {"email", "rafi@mail.example"}, {"phone", phone}};
  if (!referral.empty())
    f.push_back({"referral_id", referral});
  f.push_back({"password", password});
  f.push_back({"password_confirmation", confirm});
  return f;
}

TEST_F(SandboxTest, SignInAnswersInTheShapesTheClientReads) {
  CreateUser(kPhone, "goodpass", 1500);
  // This account never has its code entered, which is what the last two rows need: the right
  // password gets the "not verified" message, a wrong one the ordinary refusal.
  ASSERT_EQ(Form("/api/register", RegisterForm("01811111111", "pass1", "pass1")).responseCode, 200);
  struct Case {
    std::string phone, password;
    std::string status, message, user;
  };
  const std::vector<Case> cases = {
      {kPhone, "goodpass", "200", "Login successful.", ""},
      {kPhone, "wrongpass", "400", "Invalid phone number or password.", ""},
      {"01999999999", "goodpass", "500", "User not found.", "User Not Found"},
      // Right password, code never checked: refused like a wrong one.
      {"01811111111", "pass1", "400",
       "This account is not verified yet. Enter the code sent to your phone.", ""},
      {"01811111111", "wrong", "400", "Invalid phone number or password.", ""},
  };
  for (const auto& c : cases) {
    auto r = Form("/api/signin", SignInForm(c.phone, c.password));
    // Even the unknown user, whose body says 500, is answered with HTTP 200. The verdict is in the
    // body alone.
    ASSERT_EQ(r.responseCode, 200) << r.text;
    auto body = Parse(r.text);
    EXPECT_EQ(body["status"].Text(), c.status) << c.phone << "/" << c.password;
    EXPECT_EQ(body["message"].Text(), c.message);
    EXPECT_EQ(body["user"].Text(), c.user);
    // A balance comes with a successful sign-in and with no refusal.
    EXPECT_EQ(body.Has("balance"), c.status == "200");
  }
  // Text() reads numbers as well as strings, so the loop above does not pin the type of the
  // balance. StringValue() is used here for that.
  auto ok = Parse(Form("/api/signin", SignInForm(kPhone, "goodpass")).text);
  EXPECT_EQ(ok["balance"].StringValue(), "1500") << "the balance is text";
  EXPECT_EQ(ok["username"].Text(), "Player " + kPhone);
}

TEST_F(SandboxTest, RegistrationCodeVerifiesTheAccountOnce) {
  // The space and the ampersand test the form escaping. Sent raw, the "&" would end the password
  // at "pa ss" and begin another field; the sign-in further down succeeds only if both requests
  // carry it whole.
  auto r = Parse(Form("/api/register", RegisterForm(kPhone, "pa ss&1", "pa ss&1")).text);
  EXPECT_EQ(r["OTP-status"].IntegerValue(), 200) << "a JSON number, as the form's reader needs";
  EXPECT_TRUE(r["user_id"].IsInteger());
  const std::string code = CodeFor(kPhone);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(r.Dump().find(code), std::string::npos) << "the code goes to the log only";
  // Goes through the whole service log and reports each offending line, instead of stopping at the
  // first.
  for (const auto& line : log)
    if (line.find("pa ss&1") != std::string::npos)
      ADD_FAILURE() << "password in the log: " << line;

  // The code is not known in advance, so the guess moves to 222222 if the real one is 111111.
  const std::string wrong = code == "111111" ? "222222" : "111111";
  // Despite its name, user_id carries the phone number here, not the integer user_id that
  // registration returned.
  auto refused = Parse(Form("/api/verifying", {{"user_id", kPhone}, {"otp", wrong}}).text);
  EXPECT_EQ(refused["status"].Text(), "400");
  EXPECT_EQ(refused["message"].Text(), "Invalid OTP.");
  // The right code still works after one wrong guess.
  auto accepted = Parse(Form("/api/verifying", {{"user_id", kPhone}, {"otp", code}}).text);
  EXPECT_EQ(accepted["status"].IntegerValue(), 200);
  EXPECT_EQ(accepted["message"].Text(), "OTP verified successfully.");
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "pa ss&1")).text)["status"].Text(), "200");

  // The same code again, and a second registration of the verified phone, are refused.
  EXPECT_EQ(
      Parse(Form("/api/verifying", {{"user_id", kPhone}, {"otp", code}}).text)["status"].Text(),
      "400");
  // Registering a verified phone must not touch the account: the sign-in with "other1" below has
  // to fail, or the second request would have replaced the password.
  auto again = Parse(Form("/api/register", RegisterForm(kPhone, "other1", "other1")).text);
  EXPECT_EQ(again["OTP-status"].IntegerValue(), 400);
  EXPECT_EQ(again["message"].Text(), "The phone has already been taken.");
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "other1")).text)["status"].Text(), "400");
}

TEST_F(SandboxTest, RegisteringAgainBeforeTheCheckReplacesTheCode) {
  Form("/api/register", RegisterForm(kPhone, "first1", "first1"));
  const std::string first = CodeFor(kPhone);
  Form("/api/register", RegisterForm(kPhone, "second2", "second2"));
  const std::string second = CodeFor(kPhone);
  // Two codes drawn independently can be equal, and then the first one would rightly be accepted.
  // The check also has to come before the second code is used, because a verified account refuses
  // every code and the 400 would prove nothing about replacement.
  if (first != second) {
    EXPECT_EQ(
        Parse(Form("/api/verifying", {{"user_id", kPhone}, {"otp", first}}).text)["status"].Text(),
        "400");
  }
  EXPECT_EQ(
      Parse(Form("/api/verifying", {{"user_id", kPhone}, {"otp", second}}).text)["status"].Text(),
      "200");
  // The second registration replaces the password along with the code, and the count below shows
  // that it reuses the account instead of adding another.
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "second2")).text)["status"].Text(), "200");
  EXPECT_EQ(service->ListUsers().size(), 1u);
}

TEST_F(SandboxTest, RegistrationRefusalsCreateNoAccount) {
  // The one account that exists beforehand. The bad referral row names a different number,
  // 01000000000, so this one must be all that is left at the end.
  CreateUser("01911111111", "referrer", 0);
  struct Case {
    std::vector<FormField> form;
    long http;
    std::string message;
  };
  // Each row breaks one rule and keeps the others: "abcd" against "abce" is long enough but
  // differs, "abc" matches itself but has 3 characters where 4 are needed. The last row is built
  // by hand because RegisterForm always includes an email.
  const std::vector<Case> cases = {
      {RegisterForm(kPhone, "abcd", "abce"), 200, "The password confirmation does not match."},
      {RegisterForm(kPhone, "abc", "abc"), 200, "The password must be at least 4 characters."},
      {RegisterForm("017-1234", "abcd", "abcd"), 200, "The phone number is not valid."},
      {RegisterForm(kPhone, "abcd", "abcd", "01000000000"), 200,
       "The referral id does not belong to any account."},
      {{{"name", "Rafi"}, {"phone", kPhone}, {"password", "abcd"}},
       400,
       "The form field \"email\" is missing."},
  };
  for (const auto& c : cases) {
    auto r = Form("/api/register", c.form);
    EXPECT_EQ(r.responseCode, c.http) << r.text;
    auto body = Parse(r.text);
    EXPECT_EQ(body["message"].Text(), c.message);
    // The key depends on the kind of refusal. A complete form that breaks a rule gets HTTP 200 and
    // "OTP-status", while a form lacking a field gets HTTP 400 and plain "status". The value is
    // the number 400 in both.
    EXPECT_EQ(body[c.http == 200 ? "OTP-status" : "status"].IntegerValue(), 400);
  }
  EXPECT_EQ(service->ListUsers().size(), 1u) << "only the referrer";
  // A refused registration sends no code either.
  EXPECT_TRUE(CodeFor(kPhone).empty());
}

TEST_F(SandboxTest, ReferralsListTheAccountsThatNamedTheReferrer) {
  CreateUser("01911111111", "referrer", 0);
  Form("/api/register", RegisterForm(kPhone, "abcd", "abcd", "01911111111"));
  // Registers without a referrer, so a list that returned every new account would have two entries
  // and fail the size check.
  Form("/api/register", RegisterForm("01822222222", "abcd", "abcd"));
  auto list = Parse(Get("/api/user/referral/01911111111").text);
  EXPECT_EQ(list["status"].Text(), "200");
  ASSERT_EQ(list["referrallist"].Size(), 1u);
  EXPECT_EQ(list["referrallist"].At(0)["phone"].Text(), kPhone);
  EXPECT_EQ(list["referrallist"].At(0)["name"].Text(), "Rafi");
  // Neither account has entered its code; a referral is listed from registration on, not from
  // verification.
  EXPECT_EQ(list["referrallist"].At(0)["status"].Text(), "unverified");
  // Unknown users come back as the HTTP 500 refusal the referral screen reads.
  auto unknown = Get("/api/user/referral/01000000000");
  // Here the HTTP status itself is 500, unlike the sign-in for an unknown user, which has 500 only
  // in its body.
  EXPECT_EQ(unknown.responseCode, 500);
  EXPECT_EQ(Parse(unknown.text)["status"].IntegerValue(), 500);
}

TEST_F(SandboxTest, PasswordResetReplacesThePassword) {
  CreateUser(kPhone, "oldpass", 0);
  // Builds the JSON by plain joining with no escaping, so phone and password must contain no
  // quotes or backslashes.
  auto body = [](const std::string& phone, const std::string& password) {
    return "{\"phone\":\"" + phone + "\",\"password\":\"" + password + "\"}";
  };
  auto r = Parse(Json("/api/forgot/password", body(kPhone, "newpass")).text);
  EXPECT_EQ(r["status"].IntegerValue(), 200);
  EXPECT_EQ(r["message"].Text(), "Password reset successfully.");
  // Both directions are needed: the old password must stop working and the new one must start.
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "oldpass")).text)["status"].Text(), "400");
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "newpass")).text)["status"].Text(), "200");

  EXPECT_EQ(Parse(Json("/api/forgot/password", body("01000000000", "abcd")).text)["status"].Text(),
            "404");
  EXPECT_EQ(Parse(Json("/api/forgot/password", body(kPhone, "abc")).text)["status"].Text(), "400");
  // The three-character password was refused just above, so the one set earlier must still be
  // valid.
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "newpass")).text)["status"].Text(), "200");
}

TEST_F(SandboxTest, SignOutInBothForms) {
  CreateUser(kPhone, "abcd", 0);
  auto post = Json("/api/signout", "{\"phone\":\"" + kPhone + "\"}");
  EXPECT_EQ(post.responseCode, 200);
  EXPECT_EQ(Parse(post.text)["status"].IntegerValue(), 200);
  // The GET form names no player, and its answer is searched as plain text instead of being
  // parsed. The spelling is part of what is compared.
  auto get = Send(backend::BackendRequest::Get(base + "/api/signout"));
  EXPECT_EQ(get.responseCode, 200);
  EXPECT_NE(get.text.find("Your are logedout"), std::string::npos);
}

TEST_F(SandboxTest, ProfileAndAvatarChange) {
  CreateUser(kPhone, "abcd", 250);
  auto details = Parse(Get("/api/user/details/" + kPhone).text);
  // CreateUser derives the name and email from the phone, so the expected values are put together
  // the same way.
  EXPECT_EQ(details["userName"].Text(), "Player " + kPhone);
  EXPECT_EQ(details["email"].Text(), kPhone + "@mail.example");
  EXPECT_EQ(details["phone"].Text(), kPhone);
  EXPECT_EQ(details["balance"].StringValue(), "250");

  // The phone travels as "number" in this form, and the avatar index as text.
  auto change = Parse(
      Form("/api/user/avatar/change", {{"number", kPhone}, {"username", "Nila"}, {"avatar", "3"}})
          .text);
  EXPECT_EQ(change["message"].Text(), "Profile updated successfully.");
  EXPECT_TRUE(change["userinfo"].IsObject());
  // Read back through the details endpoint, so the change must have been stored and not merely
  // confirmed.
  EXPECT_EQ(Parse(Get("/api/user/details/" + kPhone).text)["userName"].Text(), "Nila");

  // Refusals carry a message and no "userinfo", so the panel stays open.
  for (auto fields : std::vector<std::vector<FormField>>{
           {{"number", "01000000000"}, {"username", "X"}, {"avatar", "1"}},
           {{"number", kPhone}, {"username", ""}, {"avatar", "1"}},
           {{"number", kPhone}, {"username", "X"}, {"avatar", "-1"}}}) {
    auto r = Parse(Form("/api/user/avatar/change", fields).text);
    EXPECT_TRUE(r.Has("message"));
    EXPECT_FALSE(r.Has("userinfo"));
  }
  // "2x" is no integer at all, so the request counts as malformed and gets HTTP 400. The "-1"
  // above does parse as a number and is refused with a message.
  EXPECT_EQ(
      Form("/api/user/avatar/change", {{"number", kPhone}, {"username", "X"}, {"avatar", "2x"}})
          .responseCode,
      400);
  // All the refusals for this phone come before this read, so a half-applied one would show as "X"
  // or an empty name.
  EXPECT_EQ(Parse(Get("/api/user/details/" + kPhone).text)["userName"].Text(), "Nila");
  EXPECT_EQ(Parse(Get("/api/user/details/01000000000").text)["status"].Text(), "404");
}

TEST_F(SandboxTest, NoticeAndSupportAreWhatTheOperatorSet) {
  // Before the operator sets anything, a notice is reported as 404 in the body, while support
  // simply lacks its object.
  EXPECT_EQ(Parse(Get("/api/notice").text)["status"].Text(), "404");
  EXPECT_FALSE(Parse(Get("/api/support").text).Has("support"));

  ASSERT_TRUE(service->SetNotice("Tables open at 9").ok);
  // A second notice takes the place of the first: only the newer text may come back.
  ASSERT_TRUE(service->SetNotice("Tables open at 10").ok);
  ASSERT_TRUE(service->SetSupport("tc_help", "01000000009", "help@mail.example", true).ok);
  auto notice = Parse(Get("/api/notice").text)["notice"];
  EXPECT_TRUE(notice["id"].IsInteger());
  EXPECT_EQ(notice["message"].Text(), "Tables open at 10");
  auto support = Parse(Get("/api/support").text)["support"];
  EXPECT_EQ(support["telegram"].Text(), "tc_help");
  EXPECT_EQ(support["whatsapp"].Text(), "01000000009");
  EXPECT_EQ(support["email"].Text(), "help@mail.example");
  EXPECT_EQ(support["status"].IntegerValue(), 1);
  // Switching support off keeps the contact details in the answer and turns the status from 1 to
  // 0; the object does not vanish as it does when nothing was ever set.
  ASSERT_TRUE(service->SetSupport("tc_help", "01000000009", "help@mail.example", false).ok);
  EXPECT_EQ(Parse(Get("/api/support").text)["support"]["status"].IntegerValue(), 0);
}

TEST_F(SandboxTest, MalformedRequestsAreRefusedWithJsonAndChangeNothing) {
  CreateUser(kPhone, "abcd", 700);
  struct Case {
    const char* what;
    HttpRequest request;
    long http;
  };
  // Builds requests the client's own helpers are not meant to produce, such as broken escapes or a
  // wrong method. The body is sent exactly as given, with no encoding.
  auto raw = [&](platform::http::HttpMethod method, const std::string& path, std::string body) {
    HttpRequest r;
    r.method = method;
    r.url = base + path;
    r.body = std::move(body);
    return r;
  };
  using M = platform::http::HttpMethod;
  const std::string update = "/api/balance/update";
  // Several rows guard against silent damage. 4294967296 is 2^32, which cut to 32 bits would
  // become 0 and wipe the balance. The 20000 open brackets would exhaust the stack of a parser
  // that recurses without a limit. The padded body is valid JSON with amount 1, so only its size
  // can refuse it: the padding alone fills kMaxBodyBytes. In the escapes, "%G1" has a non-hex
  // digit and "%2" stops one digit short.
  const std::vector<Case> cases = {
      {"broken JSON", backend::BackendRequest::JsonPost(base + update, "{\"user_id\":"), 400},
      {"JSON not an object", backend::BackendRequest::JsonPost(base + update, "[1]"), 400},
      {"amount as text",
       backend::BackendRequest::JsonPost(
           base + update, "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":\"5\"}"),
       400},
      {"amount with a fraction",
       backend::BackendRequest::JsonPost(base + update,
                                         "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":5.5}"),
       400},
      {"amount past 32 bits",
       backend::BackendRequest::JsonPost(
           base + update, "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":4294967296}"),
       400},
      {"missing field", backend::BackendRequest::JsonPost(base + update, "{\"user_id\":\"1\"}"),
       400},
      {"deep nesting",
       backend::BackendRequest::JsonPost(base + update, std::string(20000, '[') + "]"), 400},
      {"body over 64 KiB",
       backend::BackendRequest::JsonPost(
           base + update, "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":1,\"pad\":\"" +
                              std::string(SandboxService::kMaxBodyBytes, 'x') + "\"}"),
       400},
      {"broken form escape", raw(M::Post, "/api/signin", "phone=%G1&password=x&version=1"), 400},
      {"missing form field", raw(M::Post, "/api/win/amount", "phone=" + kPhone), 400},
      {"broken path escape", raw(M::Get, "/api/balance/017%2", ""), 400},
      {"unknown path", raw(M::Get, "/api/nothing", ""), 404},
      {"wrong method", raw(M::Get, "/api/balance/update", ""), 405},
  };
  for (const auto& c : cases) {
    auto r = Send(c.request);
    EXPECT_EQ(r.responseCode, c.http) << c.what << ": " << r.text;
    auto body = Parse(r.text);
    // For these requests the body repeats the HTTP status as a number, so a client that reads
    // either one sees the same refusal.
    EXPECT_EQ(body["status"].IntegerValue(), c.http) << c.what;
    EXPECT_FALSE(body["message"].Text().empty()) << c.what;
  }
  // Asked of the service directly, so the check does not depend on the HTTP layer that has just
  // been fed bad input.
  EXPECT_EQ(service->Balance(kPhone), 700);
  // Still serving after all of that.
  EXPECT_EQ(Parse(Get("/api/balance/" + kPhone).text)["balance"].Text(), "700");
}

TEST_F(SandboxTest, DataSurvivesARestart) {
  CreateUser(kPhone, "abcd", 0);
  Json("/api/balance/update", "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":4321}");
  ASSERT_TRUE(service->SetNotice("kept").ok);
  // The first service is shut down before the second opens, so whatever is read afterwards must
  // have come from storage and not from memory.
  StopService();
  OpenService();
  EXPECT_EQ(Parse(Get("/api/balance/" + kPhone).text)["balance"].Text(), "4321");
  EXPECT_EQ(Parse(Get("/api/notice").text)["notice"]["message"].Text(), "kept");
  // The password check has to survive as well, not just the plain values.
  EXPECT_EQ(Parse(Form("/api/signin", SignInForm(kPhone, "abcd")).text)["status"].Text(), "200");
}

}  // namespace
}  // namespace sandbox::testing
