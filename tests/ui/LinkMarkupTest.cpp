#include "ui/LinkMarkup.h"

#include "platform/engine/RichText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

std::string L(const std::string& address) {
  return LinkMarkup::Wrap(address);
}

TEST(LinkMarkupTest, WrapIsTheExactLinkMarkup) {
  EXPECT_EQ(LinkMarkup::Wrap("https://example.com/a"),
            "<color=blue><b><u><link=\"https://example.com/a\">https://example.com/a"
            "</link></u></b></color>");
}

TEST(LinkMarkupTest, AddressesAreRunsFromTheSchemeToTheNextWhiteSpace) {
  struct Case {
    std::string message;
    std::string expected;
  };
  const std::string nbsp = "\xC2\xA0", ideographicSpace = "\xE3\x80\x80", lineSep = "\xE2\x80\xA8";
  const std::vector<Case> cases = {
      {"", ""},
      {"Wrong password", "Wrong password"},
      {"Visit https://example.com/help now", "Visit " + L("https://example.com/help") + " now"},
      {"http://a.example https://b.example", L("http://a.example") + " " + L("https://b.example")},
      // The same address twice: both places become links, each wrapped once.
      {"https://x.example and https://x.example",
       L("https://x.example") + " and " + L("https://x.example")},
      // Only white space ends an address, so the full stop belongs to it.
      {"See https://example.com.", "See " + L("https://example.com.")},
      {"(https://example.com/a?b=1&c=\"2\"),next",
       "(" + L("https://example.com/a?b=1&c=\"2\"),next")},
      // Upper case schemes are not addresses; neither is a scheme with nothing after it.
      {"HTTPS://EXAMPLE.COM Http://example.com", "HTTPS://EXAMPLE.COM Http://example.com"},
      {"https:// example.com", "https:// example.com"},
      {"ends with https://", "ends with https://"},
      {"ftp://example.com", "ftp://example.com"},
      // No word boundary is needed in front; a later scheme inside an address is part of it.
      {"xhttp://a.example", "x" + L("http://a.example")},
      {"https://a.example/http://b.example", L("https://a.example/http://b.example")},
      // Tabs, line breaks and Unicode spaces end an address too.
      {"https://a.example\tb\nhttps://c.example\r\n",
       L("https://a.example") + "\tb\n" + L("https://c.example") + "\r\n"},
      {"https://a.example" + nbsp + "x", L("https://a.example") + nbsp + "x"},
      {"https://a.example" + ideographicSpace + lineSep,
       L("https://a.example") + ideographicSpace + lineSep},
      // Bengali text around an address stays as written.
      {"\xE0\xA6\xA6\xE0\xA7\x87\xE0\xA6\x96\xE0\xA7\x81\xE0\xA6\xA8 https://example.com",
       "\xE0\xA6\xA6\xE0\xA7\x87\xE0\xA6\x96\xE0\xA7\x81\xE0\xA6\xA8 " + L("https://example.com")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinkMarkup::Apply(c.message), c.expected) << c.message;
}

TEST(LinkMarkupTest, FindAddressesReportsPositionsLeftToRight) {
  const auto matches = LinkMarkup::FindAddresses("a http://b c https://d.");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].begin, 2u);
  EXPECT_EQ(matches[0].length, 8u);
  EXPECT_EQ(matches[1].begin, 13u);
  EXPECT_EQ(matches[1].length, 10u);
}

// Whatever an address holds, its link goes to the whole address, shows the address as written,
// and the text after it keeps the banner's colour and weight.
TEST(LinkMarkupTest, AddressHoldingMarkUpIsOneLinkToItselfAndRestylesNothing) {
  using platform::Color32;
  using Span = platform::RichText::Span;
  const Color32 red = Color32::Red(), blue{0, 0, 255, 255};
  const std::vector<std::string> addresses = {
      "https://example.com/a\">b",
      "https://example.com/</link>x",
      "https://example.com/<b>bold",
      "https://example.com/<color=green>g</color>",
      "https://example.com/<u></u></b></color>",
      "https://example.com/\"",
      "https://example.com/\"\">\"",
      "https://example.com/<noparse>x</noparse>",
      "https://example.com/<link=\"https://evil.example\">",
      "https://example.com/<link=file:///etc/passwd>",
      "https://example.com/<",
      "https://example.com/>",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const std::string markup = LinkMarkup::Apply("Open " + address + " now.");
    const std::vector<Span> expected = {
        {"Open ", red, false, false, ""},
        {address, blue, true, true, address},
        {" now.", red, false, false, ""},
    };
    EXPECT_EQ(platform::RichText::Parse(markup, red), expected) << markup;
  }
}

TEST(LinkMarkupTest, PlainAddressMarkUpIsUnchangedByEscaping) {
  // Queries, quotes not before '>', and every other character outside '"' and '<' go as is.
  for (const std::string address : {"https://example.com/a?b=1&c=2#x", "http://a.example/(x)'y'"})
    EXPECT_EQ(L(address),
              "<color=blue><b><u><link=\"" + address + "\">" + address + "</link></u></b></color>");
}

}  // namespace
}  // namespace ui
