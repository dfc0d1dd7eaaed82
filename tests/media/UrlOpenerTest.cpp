/*
 * Tests which addresses may be opened, and how an accepted one reaches the external handler
 * program. The pure check and the recording opener need no process. The fixture instead launches a
 * script that dumps its arguments to a file, which is parsed back and compared with the address
 * sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/HeadlessUrlOpener.h"
#include "platform/media/SystemUrlOpener.h"
#include "tests/media/MediaTestFiles.h"

namespace platform {
namespace {

using platform::testing::ReadAll;
using platform::testing::ScratchDir;
using platform::testing::WaitUntil;

TEST(UrlOpenerTest, OnlyAddressesThatStartWithASchemeAreOpenable) {
  struct Case {
    std::string url;
    bool openable;
  };
  // The explicit length in the last case keeps the bytes after the NUL: 8 for the scheme and
  // slashes, then a, NUL and b, make 11. Built from a plain literal, the string would end after a.
  const std::vector<Case> cases = {
      {"https://example.com/affiliate/", true},
      {"http://example.com", true},
      {"mailto:support@example.com", true},
      {"tg+x.y-z:resolve", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"", false},
      {"-help", false},  // would be an option of the handler
      {"--version", false},
      {"/etc/passwd", false},  // a local path, not an address
      {"example.com/page", false},
      {" https://example.com", false},
      {"1http://example.com", false},  // a scheme starts with a letter
      {"ht tp://example.com", false},
      {std::string("https://a\0b", 11), false},  // would be cut short at the NUL
  };
  for (const Case& c : cases)
    EXPECT_EQ(UrlOpener::IsOpenable(c.url), c.openable) << c.url;
}

TEST(UrlOpenerTest, HeadlessOpenerKeepsAddressesExactlyAndTheRefusedApart) {
  HeadlessUrlOpener opener;
  EXPECT_TRUE(opener.Open("https://example.com/a b?c=\"d\"&e='f'"));
  EXPECT_FALSE(opener.Open("--no-sandbox"));
  ASSERT_EQ(opener.Opened().size(), 1u);
  EXPECT_EQ(opener.Opened()[0], "https://example.com/a b?c=\"d\"&e='f'");
  ASSERT_EQ(opener.Refused().size(), 1u);
  EXPECT_EQ(opener.Refused()[0], "--no-sandbox");
}

// A stand-in for xdg-open that writes how many arguments it got, then each one NUL-terminated.
class SystemUrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    // The script takes its first argument as the output path and shifts it away, so the count
    // covers only what follows. It writes to a .part file and renames it, so the final name
    // appears only once the content is complete.
    handler = dir.WriteScript("handler",
                              "out=$1; shift\n"
                              "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; "
                              "done; } > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
  }

  // Opens `url` through the stand-in and returns the arguments it received.
  std::vector<std::string> ArgumentsFor(const std::string& url) {
    // A new file name for each call keeps one run from reading the output of an earlier one.
    const auto out = dir.Path() / ("args" + std::to_string(++runs));
    SystemUrlOpener opener({handler.string(), out.string()});
    if (!opener.Open(url)) {
      ADD_FAILURE() << "not opened: " << opener.LastError();
      return {};
    }
    // The handler runs as a separate process, so its file is read only after Reap() reports 0.
    EXPECT_TRUE(WaitUntil([&] { return opener.Launcher().Reap() == 0; }));
    const std::string text = ReadAll(out);
    // Only the first newline ends the count; later ones may belong to the address itself.
    const size_t newline = text.find('\n');
    if (newline == std::string::npos) {
      ADD_FAILURE() << "handler wrote nothing";
      return {};
    }
    std::vector<std::string> args;
    size_t start = newline + 1;
    // NUL works as the separator because a process argument cannot contain one. For the text 1,
    // newline, ab, NUL, start is 2 and end is 4, giving ab; the next search starts at 5 and finds
    // nothing.
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    // The script's own count must match the number of pieces parsed.
    EXPECT_EQ(text.substr(0, newline), std::to_string(args.size()));
    return args;
  }

  ScratchDir dir;
  std::filesystem::path handler;
  int runs = 0;
};

TEST_F(SystemUrlOpenerTest, AddressReachesTheHandlerAsOneArgumentWhateverItHolds) {
  // Several addresses below carry a touch command for this path, so the file would exist if a
  // shell ever interpreted one of them.
  const std::string trap = (dir.Path() / "pwned").string();
  const std::vector<std::string> urls = {
      "https://example.com/plain",
      "https://example.com/a b  c",
      "https://example.com/?q=1&r=2;touch " + trap + "|true",
      "https://example.com/$(touch " + trap + ")`touch " + trap + "`",
      "https://example.com/'\"\\<>*?~!#%20{a,b}",
      "https://example.com/line\nnext\tline\r",
      "mailto:support@example.com?subject=Hi there&body=$HOME ${PATH}",
      "https://example.org/\xe0\xa6\xac\xe0\xa6\xbe\xe0\xa6\x82\xe0\xa6\xb2\xe0\xa6\xbe",
  };
  for (const std::string& url : urls) {
    const auto args = ArgumentsFor(url);
    ASSERT_EQ(args.size(), 1u) << url;
    EXPECT_EQ(args[0], url);
  }
  EXPECT_FALSE(std::filesystem::exists(trap)) << "a character of an address ran a command";
}

TEST_F(SystemUrlOpenerTest, RefusedAddressNeverStartsTheHandler) {
  const auto out = dir.Path() / "never";
  SystemUrlOpener opener({handler.string(), out.string()});
  for (const char* url : {"--help", "-x", "relative/path", ""}) {
    EXPECT_FALSE(opener.Open(url)) << url;
    EXPECT_FALSE(opener.LastError().empty());
  }
  // A count of 0 together with no output file shows that nothing was launched, since the handler
  // would have created that file.
  EXPECT_EQ(opener.Launcher().Reap(), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SystemUrlOpenerTest, MissingHandlerIsReportedNotThrown) {
  SystemUrlOpener opener({(dir.Path() / "no-such-handler").string()});
  EXPECT_FALSE(opener.Open("https://example.com"));
  EXPECT_NE(opener.LastError().find("no-such-handler"), std::string::npos) << opener.LastError();
}

}  // namespace
}  // namespace platform
