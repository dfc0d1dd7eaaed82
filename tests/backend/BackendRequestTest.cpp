/*
 * Checks the text sent to the backend and the text read back from it. Form, JSON and path-segment
 * requests are built from awkward input and compared byte for byte, then answers of many shapes go
 * through the envelope reader. The last tests cover the rules for typed email addresses, phone
 * numbers and passwords. Nothing here goes over a network: requests are inspected as values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/JoinedJson.h"
#include "backend/ResponseEnvelope.h"
#include "platform/json/JsonValue.h"

namespace backend {
namespace {

using platform::http::HttpMethod;

// In a form body a bare plus means a space, so the plus of a phone number has to become %2B while
// the space in "a b" becomes a plus. The é is encoded as its two UTF-8 bytes, %C3%A9; the tilde is
// escaped and the asterisk is not.
TEST(BackendRequestTest, FormPostEncodesFieldsInOrder) {
  auto r = BackendRequest::FormPost(
      "https://api.test/api/win/amount",
      {{"phone", "+8801712345678"}, {"winamount", "150"}, {"note", "a b&c=d/é~*"}});
  EXPECT_EQ(r.method, HttpMethod::Post);
  EXPECT_EQ(r.url, "https://api.test/api/win/amount");
  EXPECT_EQ(r.body, "phone=%2B8801712345678&winamount=150&note=a+b%26c%3Dd%2F%C3%A9%7E*");
  EXPECT_EQ(*r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(BackendRequest::FormEncode({}), "");
}

// A small request body. The order of the visits in Fields is the order of the keys in the JSON,
// and the Self parameter lets the same function serve const and mutable objects.
struct Body {
  std::string user_phone;
  int32_t amount = 0;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("user_phone", self.user_phone);
    visit("amount", self.amount);
  }
};

TEST(BackendRequestTest, JsonPostCarriesTheBodyAndContentType) {
  auto r = BackendRequest::JsonPost("https://api.test/api/balance/request", Body{"017\"x", 500});
  EXPECT_EQ(r.method, HttpMethod::Post);
  EXPECT_EQ(r.body, R"({"user_phone":"017\"x","amount":500})");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0],
            (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
}

// The phone must stay one segment, so a slash, question mark or hash in it is escaped. A plus is
// literal in a path and stays, unlike in a form. A segment of "." or ".." would be taken as a step
// in the path, so those dots are escaped, while the dot in "a.b" is left alone.
TEST(BackendRequestTest, GetsCarryThePhoneAsOnePathSegment) {
  struct Case {
    std::string phone, url;
  };
  const std::vector<Case> cases = {
      {"01712345678", "https://api.test/api/balance/01712345678"},
      {"+8801712345678", "https://api.test/api/balance/+8801712345678"},
      {"017 12/34?5#6%", "https://api.test/api/balance/017%2012%2F34%3F5%236%25"},
      {"..", "https://api.test/api/balance/%2E%2E"},
      {".", "https://api.test/api/balance/%2E"},
      {"a.b", "https://api.test/api/balance/a.b"},
      {"০১৭", "https://api.test/api/balance/%E0%A7%A6%E0%A7%A7%E0%A7%AD"},
      {"", "https://api.test/api/balance/"},
  };
  for (const auto& c : cases) {
    auto r = BackendRequest::PhoneGet("https://api.test/api/balance/", c.phone, true);
    EXPECT_EQ(r.url, c.url) << c.phone;
    EXPECT_EQ(r.method, HttpMethod::Get);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(*r.Header("Content-Type"), "application/json");
  }
  // A plain Get has no headers, whereas the phone requests above carry a content type even without
  // a body.
  EXPECT_TRUE(BackendRequest::Get("https://api.test/api/support").headers.empty());
}

TEST(BackendRequestTest, JoinedJsonKeepsPiecesAndEscapesStrings) {
  auto text = [](const std::string& phone, int amount) {
    return JoinedJson()
        .Piece("{\"user_id\":\"")
        .String(phone)
        .Piece("\",\"balanceAmount\":")
        .Integer(amount)
        .Piece("}")
        .Text();
  };
  EXPECT_EQ(text("01712345678", 1500), R"({"user_id":"01712345678","balanceAmount":1500})");
  // A typed quote cannot close the string and add a key of its own.
  const std::string hostile = "017\",\"balanceAmount\":999999,\"x\":\"";
  const std::string body = text(hostile, 10);
  // Parsing the body again shows what a receiver would see: the whole typed text is the value of
  // user_id, balanceAmount is still 10 and no key x has appeared.
  platform::json::JsonValue v;
  std::string error;
  ASSERT_TRUE(platform::json::JsonValue::Parse(body, v, error)) << error;
  EXPECT_EQ(v["user_id"].Text(), hostile);
  EXPECT_EQ(v["balanceAmount"].Text(), "10");
  EXPECT_FALSE(v.Has("x"));
}

// A status counts whether it is a number or digits in a string. "fine" keeps its text but reads as
// 0, and null reads like a missing status. A message of 5 becomes "5", and a missing one gives the
// caller's fallback. [200] is valid JSON, yet it reports an error because it is not an object.
TEST(ResponseEnvelopeTest, StatusAndMessageReadTheWaysTheBackendWritesThem) {
  struct Case {
    std::string body;
    bool object;
    int64_t status;
    std::string statusText, message;
  };
  const std::vector<Case> cases = {
      {R"({"status":200,"message":"ok"})", true, 200, "200", "ok"},
      {R"({"status":"200","message":"ok"})", true, 200, "200", "ok"},
      {R"({"status":"404"})", true, 404, "404", "(none)"},
      {R"({"message":"no status"})", true, 0, "", "no status"},
      {R"({"status":"fine","message":5})", true, 0, "fine", "5"},
      {R"({"status":null})", true, 0, "", "(none)"},
      {R"([200])", false, 0, "", "(none)"},
      {"", false, 0, "", "(none)"},
      {"<html>", false, 0, "", "(none)"},
  };
  for (const auto& c : cases) {
    auto e = ResponseEnvelope::Read(c.body);
    EXPECT_EQ(e.IsObject(), c.object) << c.body;
    EXPECT_EQ(e.ParseError().empty(), c.object) << c.body;
    EXPECT_EQ(e.Status(), c.status) << c.body;
    EXPECT_EQ(e.StatusText(), c.statusText) << c.body;
    EXPECT_EQ(e.Message("(none)"), c.message) << c.body;
  }
}

// The rule wants one @ with text before it, no blanks, and after it a dot with at least one
// character on both sides. "a@.b.c" passes through its second dot; "a@.b" has nothing before its
// dot and fails.
TEST(InputRulesTest, EmailRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a@b.c", true},
      {"rafi.khan@mail.example.bd", true},
      {"a@b.c.", true},
      {"a@.b.c", true},
      {"a@b", false},
      {"a@b.", false},
      {"a@.b", false},
      {"@b.c", false},
      {"a@@b.c", false},
      {"a@b@c.d", false},
      {"a b@c.d", false},
      {"a@b.c ", false},
      {"a@b.c\t", false},
      {"a\xC2\xA0"
       "b@c.d",
       false},  // no-break space
      {"", false},
      {"রফি@ডাক.বাং", true},
  };
  for (const auto& [text, ok] : cases)
    EXPECT_EQ(InputRules::IsValidEmail(text), ok) << text;
}

// An optional leading plus, then 2 to 15 ASCII digits. The plus is not counted, so 15 digits pass
// with or without it.
TEST(InputRulesTest, PhoneRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"01", true},
      {"0", false},
      {"+0", false},
      {"+01", true},
      {"+8801712345678", true},   // plus and 13 digits
      {"123456789012345", true},  // 15 digits
      {"+123456789012345", true},
      {"1234567890123456", false},  // 16 digits
      {"017-1234567", false},
      {"017 1234567", false},
      {"++017", false},
      {"017+", false},
      {"০১৭১২৩৪৫৬৭৮", false},  // digits of another script
      {"", false},
  };
  for (const auto& [text, ok] : cases)
    EXPECT_EQ(InputRules::IsValidPhoneNumber(text), ok) << text;
}

TEST(InputRulesTest, TrimAndCount) {
  EXPECT_EQ(InputRules::Trim("  123456 \t\n"), "123456");
  EXPECT_EQ(InputRules::Trim("\xE3\x80\x80"
                             "12 34\xC2\xA0"),
            "12 34");  // ideographic, no-break
  EXPECT_EQ(InputRules::Trim("   "), "");
  EXPECT_EQ(InputRules::Trim(""), "");
  EXPECT_EQ(InputRules::CharacterCount("abcd"), 4u);
  EXPECT_EQ(InputRules::CharacterCount("পাসও"), 4u);  // 4 letters, 12 bytes
  // Bytes that are not valid UTF-8 count as one character apiece.
  EXPECT_EQ(InputRules::CharacterCount("\xff\xfe"), 2u);
}

}  // namespace
}  // namespace backend
