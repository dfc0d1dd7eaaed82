/*
 * Drives the chips-out, get-chips and referral history screens through button presses on a
 * headless device, and checks the requests sent, the rows built and the lines logged. A typical
 * test scripts an answer for a path, presses a button, runs the device past the backend's latency
 * and then reads the rows, the banner or the log. The scripted backend is shared by all steps of a
 * test, so a new answer for the same path replaces the old one and a refresh then meets the new
 * one. The last test also checks the phone number rules directly, as they decide whether a request
 * leaves at all.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "wallet/HistoryRows.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;
using Row = std::array<std::string, 4>;

class HistoryTest : public MenuTest {
 protected:
  // The menu's own start-up requests, log lines and sounds are gone before a test body runs, so
  // what a test counts comes from its own presses.
  void SetUp() override { OpenQuietly(); }
  // The rows under `container` as the user reads them.
  std::vector<Row> Rows(const char* container) {
    std::vector<Row> rows;
    // A container that is not found gives an empty list, the same result as a container without
    // rows.
    auto* parent = device.Find(container);
    for (size_t i = 0; parent && i < parent->ChildCount(); ++i) {
      auto* row = parent->GetChild(i);
      // A row already marked for destruction can still be among the children. Counting it would
      // mix the rows of the previous answer with the new ones.
      if (row->IsDestroying())
        continue;
      Row r;
      // Cells are found by label name, so column k of an expected row belongs to kLabels[k]
      // whatever the order of the children. Each row needs all four labels, as the lookup result
      // is used unchecked.
      for (size_t k = 0; k < 4; ++k)
        r[k] = row->FindChild(HistoryRows::kLabels[k])->GetComponent<platform::Text>()->text;
      rows.push_back(r);
    }
    return rows;
  }
};

// One screen's round trip: what to press, where its rows appear, the request path up to the phone
// number, the scripted body and the cells it must produce.
struct ScreenCase {
  const char* open;
  const char* panel;
  const char* rows;
  std::string path;
  std::string body;
  std::vector<Row> expected;
};

TEST_F(HistoryTest, EachScreenFillsItsLabelsFromItsKeys) {
  // The bodies mix strings and numbers on purpose of coverage: balance "900" and 1200.5 both come
  // out as plain text, and `status` passes as 200 or "200". A missing operator becomes "-", while
  // a null status becomes an empty cell. The third column is fed by a different key on each
  // screen: balance, amount or phone.
  const std::vector<ScreenCase> cases = {
      {S::kOpenChipsOut,
       S::kChipsOutPanel,
       S::kChipsOutRows,
       "/api/chipsout/history/",
       R"({"status":200,"chipsouthistory":[{"id":5,"operator":"bkash","balance":"900","status":"pending"},)"
       R"({"id":6,"balance":1200.5,"status":null}]})",
       {{"5", "bkash", "900", "pending"}, {"6", "-", "1200.5", ""}}},
      {S::kOpenGetChips,
       S::kGetChipsPanel,
       S::kGetChipsRows,
       "/public/api/getchips/history/",
       R"({"status":"200","getchipshistory":[{"id":"a1","amount":500,"status":"approved"}]})",
       {{"a1", "-", "500", "approved"}}},
      {S::kOpenReferrals,
       S::kReferralPanel,
       S::kReferralRows,
       "/api/user/referral/",
       R"({"status":200,"referrallist":[{"id":1,"name":"Mita","phone":"01811111111","status":1}]})",
       {{"1", "Mita", "01811111111", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    backend.seen.clear();
    backend.Answer(c.path, Answer(200, c.body));
    Press(c.open);
    Run(0.3);
    const auto sent = backend.To(c.path);
    // Stops the test here if nothing was sent, since the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.url, kBase + c.path + kPhone);
    EXPECT_EQ(Rows(c.rows), c.expected);
    EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Response: " + c.body));
  }
}

TEST_F(HistoryTest, AnswerThatIsNotAListKeepsTheRowsShown) {
  // Two rows are put up first, so that a later count of 2 means "kept" and a count of 0 means
  // "cleared".
  backend.Answer("/api/chipsout/history/",
                 Answer(200, R"({"status":200,"chipsouthistory":[{"id":1},{"id":2}]})"));
  Press(S::kOpenChipsOut);
  Run(0.3);
  ASSERT_EQ(Rows(S::kChipsOutRows).size(), 2u);
  auto refresh = std::string(S::kChipsOutPanel) + "/Refresh";
  // An object, a string, a missing list, a failing status and text that is not JSON. The fourth
  // body does hold an empty array, but its own status of 404 keeps that array from clearing the
  // rows, even though the HTTP code is 200.
  for (const char* body :
       {R"({"status":200,"chipsouthistory":{"id":3}})", R"({"status":200,"chipsouthistory":"x"})",
        R"({"status":200})", R"({"status":404,"chipsouthistory":[]})", "not json"}) {
    SCOPED_TRACE(body);
    backend.Answer("/api/chipsout/history/", Answer(200, body));
    Press(refresh);
    Run(0.3);
    EXPECT_EQ(Rows(S::kChipsOutRows).size(), 2u);
  }
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "History list is not an array; the rows are kept"));
  // An empty array with status 200 is a valid answer meaning no history, so this one does remove
  // the rows.
  backend.Answer("/api/chipsout/history/", Answer(200, R"({"status":200,"chipsouthistory":[]})"));
  Press(refresh);
  Run(0.3);
  EXPECT_TRUE(Rows(S::kChipsOutRows).empty());
}

TEST_F(HistoryTest, ChipScreensShowTransportFailuresAndDropRowsOnClose) {
  // No HTTP answer exists in this case; the banner text is "Error: " followed by the transport's
  // error string.
  backend.Answer("/public/api/getchips/history/", Unreachable());
  Press(S::kOpenGetChips);
  Run(0.3);
  EXPECT_EQ(BannerText(), "Error: Cannot connect to destination host");
  EXPECT_EQ(Banner().color, Color32::Red());
  backend.Answer("/public/api/getchips/history/",
                 Answer(200, R"({"status":200,"getchipshistory":[{"id":1}]})"));
  Press(std::string(S::kGetChipsPanel) + "/Refresh");
  Run(0.3);
  ASSERT_EQ(Rows(S::kGetChipsRows).size(), 1u);
  Press(std::string(S::kGetChipsPanel) + "/Close");
  // Gives the close time to take effect before the rows are read.
  Run(0.1);
  EXPECT_TRUE(Rows(S::kGetChipsRows).empty());
  // The referral screen keeps its rows when closed.
  backend.Answer("/api/user/referral/",
                 Answer(200, R"({"status":200,"referrallist":[{"id":1,"phone":"01811111111"}]})"));
  Press(S::kOpenReferrals);
  Run(0.3);
  Press(std::string(S::kReferralPanel) + "/Close");
  Run(0.1);
  EXPECT_EQ(Rows(S::kReferralRows).size(), 1u);
}

TEST_F(HistoryTest, ReferralAnswersAreLoggedByCaseAndNeverWithOtherUsersNumbers) {
  struct Case {
    HttpResponse answer;
    std::string logged;
    DeviceLog::Level level;
  };
  // In order: a good list, logged only as a count; a body without status; a failure with a
  // message, which is quoted; a failure without one, which falls back to the HTTP error text; and
  // a transport failure. The scripted 404 carries no error string, so "HTTP/1.1 404 Not Found" is
  // derived from its code.
  const std::vector<Case> cases = {
      {Answer(
           200,
           R"({"status":"200","referrallist":[{"phone":"01811111111"},{"phone":"01922222222"}]})"),
       "Referral List: 2 entries", DeviceLog::Level::Info},
      {Answer(200, R"({"message":"?"})"), "Unexpected response format or missing status.",
       DeviceLog::Level::Error},
      {Answer(500, R"({"status":500,"message":"No referrals"})"),
       "Referral not found: No referrals", DeviceLog::Level::Error},
      {Answer(404, R"({"status":404})"), "Unknown error occurred: HTTP/1.1 404 Not Found",
       DeviceLog::Level::Error},
      {Unreachable(), "Unknown error occurred: Cannot connect to destination host",
       DeviceLog::Level::Error},
  };
  for (const auto& c : cases) {
    // Without this a line logged by an earlier case could satisfy the check of a later one.
    device.Log().Clear();
    backend.Answer("/api/user/referral/", c.answer);
    Press(S::kOpenReferrals);
    Run(0.3);
    EXPECT_TRUE(Logged(c.level, c.logged)) << c.logged;
    EXPECT_FALSE(Logged(DeviceLog::Level::Info, "Referral List: " + c.answer.text));
    // Unlike the chip screens, the referral screen reports its failures in the log and leaves the
    // banner hidden.
    EXPECT_EQ(BannerText(), "<none>");
    Press(std::string(S::kReferralPanel) + "/Close");
  }
}

TEST_F(HistoryTest, PhoneRulesDecideWhetherAnythingIsSent) {
  struct Case {
    const char* phone;
    bool chipsOut, prefixed;
  };
  // The two rules differ at both ends. Chips-out takes 2 digits but refuses 16; the prefixed rule
  // takes 16 but needs 7 digits, or 8 after a plus, so "+1234567" fails and "+12345678" passes. A
  // space or an empty number fails both.
  const std::vector<Case> cases = {
      {"01712345678", true, true},
      {"+8801712345678", true, true},
      {"123456", true, false},
      {"1234567", true, true},
      {"12", true, false},
      {"1", false, false},
      {"+1234567", true, false},
      {"+12345678", true, true},
      {"0171234567890123", false, true},
      {"017 1234567", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryRows::IsChipsOutPhone(c.phone), c.chipsOut) << c.phone;
    EXPECT_EQ(HistoryRows::IsPrefixedPhone(c.phone), c.prefixed) << c.phone;
  }
  // Six digits satisfy the chips-out rule but not the prefixed one, so of the three presses below
  // just the first may send a request. The number is changed after the menu opened, so it has to
  // be read at the time of the press.
  login->phoneNumber = "123456";
  Press(S::kOpenChipsOut);
  Press(S::kOpenGetChips);
  Press(S::kOpenReferrals);
  Run(0.3);
  EXPECT_EQ(backend.To("/api/chipsout/history/").size(), 1u);
  EXPECT_TRUE(backend.To("/public/api/getchips/history/").empty());
  EXPECT_TRUE(backend.To("/api/user/referral/").empty());
  // The two refusing screens word it differently: one logs the bare message, the other appends the
  // number.
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Invalid phone number!"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Invalid phone number!123456"));
}

}  // namespace
}  // namespace wallet::testing
