/*
 * Exercises two clipboards by round trips: one that keeps text in memory and one that runs
 * external copy and paste commands. The fixture writes two shell scripts that share a single store
 * file, so whatever copy saves, paste prints back. Later tests swap in absent, failing or hanging
 * commands before building the clipboard, and expect empty text plus a telling LastError().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/media/HeadlessClipboard.h"
#include "platform/media/SystemClipboard.h"
#include "tests/media/MediaTestFiles.h"

namespace platform {
namespace {

using platform::testing::ScratchDir;

// Text with everything that breaks naive quoting: quotes, shell syntax, newlines, UTF-8.
const std::string kOddText =
    "01712345678 'bKash' \"Nagad\"; $(rm -rf /) `id` \\n\nsecond line\t\xe0\xa7\xb3 100";

TEST(ClipboardTest, HeadlessPasteGivesBackWhatWasCopied) {
  HeadlessClipboard clipboard;
  EXPECT_EQ(clipboard.GetText(), "");
  EXPECT_TRUE(clipboard.SetText(kOddText));
  EXPECT_EQ(clipboard.GetText(), kOddText);
  // Copying identical text again still counts, so Copies() is a number of calls and not of
  // distinct texts.
  EXPECT_TRUE(clipboard.SetText(kOddText));
  EXPECT_EQ(clipboard.Copies(), 2);
}

// Stand-in tools: copy stores its standard input in a file, paste prints that file.
class SystemClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    store = (dir.Path() / "store").string();
    // The first element is the program and the rest are its arguments, so the store path reaches
    // each script as $1.
    commands.copy = {dir.WriteScript("copy", "cat > \"$1\"\n").string(), store};
    commands.paste = {dir.WriteScript("paste", "cat \"$1\"\n").string(), store};
  }
  ScratchDir dir;
  std::string store;
  SystemClipboard::Commands commands;
};

TEST_F(SystemClipboardTest, TextTravelsThroughTheToolsUnchanged) {
  SystemClipboard clipboard(commands);
  ASSERT_TRUE(clipboard.SetText(kOddText)) << clipboard.LastError();
  // Reading the store directly checks the copy half on its own, before paste is involved.
  EXPECT_EQ(platform::testing::ReadAll(store), kOddText);
  EXPECT_EQ(clipboard.GetText(), kOddText);
  // Empty text has to overwrite the store; if it were skipped, the next paste would still print
  // kOddText.
  ASSERT_TRUE(clipboard.SetText(""));
  EXPECT_EQ(clipboard.GetText(), "");
}

TEST_F(SystemClipboardTest, FailingOrMissingToolsGiveErrorsAndEmptyText) {
  SystemClipboard missing(
      {{(dir.Path() / "no-copy").string()}, {(dir.Path() / "no-paste").string()}});
  EXPECT_FALSE(missing.SetText("x"));
  EXPECT_NE(missing.LastError().find("no-copy"), std::string::npos);
  EXPECT_EQ(missing.GetText(), "");
  EXPECT_NE(missing.LastError().find("no-paste"), std::string::npos);

  // An empty clipboard makes the paste tools exit non-zero; whatever they printed is not text.
  commands.paste = {dir.WriteScript("empty", "echo 'Error: nothing'; exit 1\n").string()};
  SystemClipboard empty(commands);
  EXPECT_EQ(empty.GetText(), "");
  EXPECT_NE(empty.LastError().find("exited with 1"), std::string::npos) << empty.LastError();
}

TEST_F(SystemClipboardTest, HangingPasteToolIsCutOffAfterTheWait) {
  // With exec, sleep takes over the shell's own process, so ending that one process ends the sleep
  // too.
  commands.paste = {dir.WriteScript("hang", "exec sleep 30\n").string()};
  SystemClipboard clipboard(commands, 0.2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clipboard.GetText(), "");
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The limit is loose enough for a slow machine with a 0.2 s wait, yet far below the script's 30
  // s.
  EXPECT_LT(took, 5.0);
  EXPECT_NE(clipboard.LastError().find("did not finish"), std::string::npos);
}

}  // namespace
}  // namespace platform
