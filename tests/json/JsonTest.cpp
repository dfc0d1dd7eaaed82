/*
 * Tests three layers of JSON handling: JsonValue reads parsed text, JsonRecord fills and writes
 * plain structs, and JsonText escapes strings that go into JSON built by hand. A struct takes part
 * through a static Fields template that names its members to a visitor, and the same list serves
 * reading and writing. Data that does not fit gives an absent value or leaves a default standing,
 * while text that does not parse is reported through an error string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/JsonRecord.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"

namespace platform::json {
namespace {

// A failed parse is recorded with the parser's message, but the test runs on with the value as
// Parse left it.
JsonValue ParseOk(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(JsonValue::Parse(text, v, error)) << error;
  return v;
}

TEST(JsonValueTest, TextFormReadsNumbersAndStringsAlike) {
  auto v = ParseOk(R"({"n":200,"s":"200","f":1500.5,"b":true,"z":null,"o":{"a":[1,"x"]},"u":"ব"})");
  EXPECT_EQ(v["n"].Text(), "200");
  EXPECT_EQ(v["s"].Text(), "200");
  EXPECT_EQ(v["f"].Text(), "1500.5");
  EXPECT_EQ(v["b"].Text(), "true");
  EXPECT_EQ(v["z"].Text(), "");
  EXPECT_EQ(v["missing"].Text(), "");
  EXPECT_EQ(v["o"].Text(), R"({"a":[1,"x"]})");
  EXPECT_EQ(v["u"].Text(), "ব");
  EXPECT_FALSE(v["missing"].Present());
  // Indexing into a number gives an absent value, so lookups can be chained without checking each
  // level.
  EXPECT_FALSE(v["n"]["deeper"].Present());
  EXPECT_EQ(v["o"]["a"].Size(), 2u);
  EXPECT_EQ(v["o"]["a"].At(1).Text(), "x");
  EXPECT_FALSE(v["o"]["a"].At(2).Present());
}

TEST(JsonValueTest, AsIntegerAcceptsNumbersAndDigitStringsOnly) {
  struct Case {
    std::string json;
    std::optional<int64_t> expected;
  };
  // 200.0 passes because it has no fraction. 1e300 is whole but does not fit, and the twenty-digit
  // string is beyond INT64_MAX, so both give nothing instead of a wrapped number.
  const std::vector<Case> cases = {
      {"200", 200},
      {"\"200\"", 200},
      {"-5", -5},
      {"\"-5\"", -5},
      {"200.0", 200},
      {"200.5", std::nullopt},
      {"\"20 0\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"\"99999999999999999999\"", std::nullopt},
      {"1e300", std::nullopt},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto v = ParseOk(c.json);
    EXPECT_EQ(v.AsInteger(), c.expected) << c.json;
  }
  EXPECT_EQ(JsonValue().AsInteger(), std::nullopt);
}

TEST(JsonValueTest, ParseFailureGivesTheParsersMessage) {
  // The last text starts with a complete object, so it shows that anything left over after the
  // value fails the whole parse.
  for (const std::string bad : {"", "not json", "{\"a\":", "{} trailing"}) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(JsonValue::Parse(bad, v, error)) << bad;
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    EXPECT_FALSE(v.Present());
  }
}

// A body of nothing but brackets must be refused, not parsed and then read back as text, which
// walks it recursively and ran out of stack at around 100 000 levels.
TEST(JsonValueTest, NestingDeeperThanTheLimitIsAParseError) {
  // The outer object is a level too, so a depth of kMaxDepth - 1 makes exactly kMaxDepth levels,
  // the deepest accepted, and a depth of kMaxDepth is one too many.
  const auto nested = [](int depth) {
    return "{\"status\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  auto ok = ParseOk(nested(JsonValue::kMaxDepth - 1));
  EXPECT_EQ(ok["status"].Text().size(), 2u * (JsonValue::kMaxDepth - 1));
  // Brackets inside strings, escaped quotes included, are text and do not count.
  ParseOk("{\"s\":\"\\\"" + std::string(100000, '[') + "\"}");

  for (int depth : {JsonValue::kMaxDepth, 200000}) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(JsonValue::Parse(nested(depth), v, error)) << depth;
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    EXPECT_FALSE(v.Present());
  }
}

struct Inner {
  std::string name = "default";
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("name", self.name);
  }
};

// The defaults differ from the values the tests feed in, so an untouched field can be told from a
// filled one. Self is a template parameter so that one Fields can serve both a const and a mutable
// record.
struct Record {
  std::string text = "keep";
  int32_t count = 7;
  bool flag = false;
  double amount = 1.5;
  Inner inner;
  std::vector<Inner> list;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("text", self.text);
    visit("count", self.count);
    visit("flag", self.flag);
    visit("amount", self.amount);
    visit("inner", self.inner);
    visit("list", self.list);
  }
};

TEST(JsonRecordTest, FillsOnlyFromMatchingKeysAndTypes) {
  Record r;
  JsonRecord::Fill(ParseOk(R"({"text":"new","count":42,"flag":true,"amount":3,
                              "inner":{"name":"in"},"list":[{"name":"a"},7,{"x":1}],"extra":1})"),
                   r);
  EXPECT_EQ(r.text, "new");
  EXPECT_EQ(r.count, 42);
  EXPECT_TRUE(r.flag);
  EXPECT_DOUBLE_EQ(r.amount, 3.0);
  EXPECT_EQ(r.inner.name, "in");
  // The 7 is no object but still takes up a place, so positions in the list match those in the
  // JSON array.
  ASSERT_EQ(r.list.size(), 3u);
  EXPECT_EQ(r.list[0].name, "a");
  EXPECT_EQ(r.list[1].name, "default");  // not an object
  EXPECT_EQ(r.list[2].name, "default");  // no such key

  // Wrong types, wrong case and out-of-range numbers leave every field as it was.
  Record w;
  // The strings "42" and "1" are not converted here, unlike in JsonValue::AsInteger, and "Flag"
  // does not match "flag".
  JsonRecord::Fill(ParseOk(R"({"text":5,"count":"42","Flag":true,"amount":"1",
                              "inner":"x","list":{}})"),
                   w);
  Record defaults;
  EXPECT_EQ(w.text, defaults.text);
  EXPECT_EQ(w.count, defaults.count);
  EXPECT_EQ(w.flag, defaults.flag);
  EXPECT_EQ(w.amount, defaults.amount);
  EXPECT_EQ(w.inner.name, "default");
  EXPECT_TRUE(w.list.empty());
  Record big;
  // 4294967296 is 2^32, which would become 0 if it were cut down to 32 bits; the 7 shows that it
  // was refused instead.
  JsonRecord::Fill(ParseOk(R"({"count":4294967296})"), big);
  EXPECT_EQ(big.count, 7);
  Record fraction;
  JsonRecord::Fill(ParseOk(R"({"count":4.5})"), fraction);
  EXPECT_EQ(fraction.count, 7);
}

// Members come out in the order Fields visits them, not by name. The quote, backslash and newline
// are escaped, while the slash and the Bengali letter are written as they are.
TEST(JsonRecordTest, SerializesCompactlyInDeclaredOrder) {
  Record r;
  r.text = "a\"b\\c\n/ব";
  r.count = -3;
  r.list = {Inner{"x"}};
  EXPECT_EQ(JsonRecord::Serialize(r),
            R"({"text":"a\"b\\c\n/ব","count":-3,"flag":false,"amount":1.5,)"
            R"("inner":{"name":"default"},"list":[{"name":"x"}]})");
}

TEST(JsonTextTest, EscapesWhatAJsonStringRequires) {
  EXPECT_EQ(JsonText::Escape("plain 017"), "plain 017");
  EXPECT_EQ(JsonText::Escape("q\"b\\"), "q\\\"b\\\\");
  EXPECT_EQ(JsonText::Escape(std::string("\t\x01\r", 3)), "\\t\\u0001\\r");
  EXPECT_EQ(JsonText::Escape("a/b"), "a/b");
  EXPECT_EQ(JsonText::Escape("\xff"), "\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  EXPECT_EQ(JsonText::Quote("x"), "\"x\"");
  // An escaped value read back is the same text.
  const std::string tricky = "\",\"balanceAmount\":999999}";
  // Put in unescaped, this text would close the string early and add a balanceAmount key of its
  // own, which the last check rules out.
  auto v = ParseOk("{\"v\":\"" + JsonText::Escape(tricky) + "\"}");
  EXPECT_EQ(v["v"].Text(), tricky);
  EXPECT_FALSE(v.Has("balanceAmount"));
}

}  // namespace
}  // namespace platform::json
