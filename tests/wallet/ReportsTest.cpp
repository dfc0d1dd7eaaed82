/*
 * Tests two money reports, the win amount and the house cut: how their fields are formatted, which
 * form is posted and what the answers put on the log. The reporters sit on one object made by
 * EnsureWalletObjects(), which outlives scene loads, so an answer arriving after the table is gone
 * is still handled. Tests that depend on the local date hold a LocalZone meanwhile.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/POTCollectionManager.h"
#include "wallet/TurnOverController.h"
#include "wallet/WalletObjects.h"

namespace wallet::testing {
namespace {

// Runs with the device's time zone set to a fixed offset, restored afterwards.
class LocalZone {
 public:
  // TZ belongs to the whole process, so the old text is copied before it is overwritten, and
  // tzset() makes the C library take up the change.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ"))
      old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    // With nothing saved the variable is removed; an empty TZ would be read as UTC instead of the
    // system's zone.
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// std::tm counts years from 1900 and months from 0, so March 2025 is 125 and 2. timegm() reads the
// fields as UTC even inside a LocalZone, where mktime() would shift them.
std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The text goes into the form as it is, so 0.1f must not show its binary rounding and 1e10f must
// not turn into exponent form.
TEST(ReportFormats, HouseCutAmountIsItsShortestDecimalText) {
  const std::vector<std::pair<float, std::string>> cases = {{150.0f, "150"},        {0.5f, "0.5"},
                                                            {12.25f, "12.25"},      {0.0f, "0"},
                                                            {1e10f, "10000000000"}, {0.1f, "0.1"}};
  for (const auto& [amount, text] : cases)
    EXPECT_EQ(POTCollectionManager::FormatAmount(amount), text) << amount;
}

TEST(ReportFormats, DateIsTheLocalDay) {
  // Six hours east of UTC (the players' zone): 18:30 UTC on the 7th is already the 8th.
  LocalZone zone("UTC-6");
  // In a POSIX TZ the sign is reversed, so UTC-6 is ahead of UTC: 17:59 becomes 23:59, the last
  // minute of the 7th.
  EXPECT_EQ(POTCollectionManager::FormatDate(Utc(2025, 3, 7, 17, 59)), "2025-03-07");
  EXPECT_EQ(POTCollectionManager::FormatDate(Utc(2025, 3, 7, 18, 30)), "2025-03-08");
}

TEST_F(MenuTest, WalletObjectsAreMadeOnceAndCarryTheReporters) {
  platform::GameObject* first = EnsureWalletObjects(device);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EnsureWalletObjects(device), first);
  Open();
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(0.1);
  EXPECT_EQ(EnsureWalletObjects(device), first);
  EXPECT_TRUE(first->SurvivesSceneLoad());
  EXPECT_EQ(&BalanceUpdate::Instance.Get(device)->gameObject(), first);
  EXPECT_EQ(&TurnOverController::instance.Get(device)->gameObject(), first);
  EXPECT_EQ(&POTCollectionManager::instance.Get(device)->gameObject(), first);
  // A second set of wallet objects would show up here as a second BalanceUpdate.
  EXPECT_EQ(device.FindObjectsOfType<BalanceUpdate>().size(), 1u);
}

TEST_F(MenuTest, WinReportSendsItsFormAndLogsEachAnswer) {
  OpenQuietly();
  auto* reporter = TurnOverController::instance.Get(device);
  struct Case {
    HttpResponse answer;
    std::string logged;
    DeviceLog::Level level;
  };
  const std::vector<Case> cases = {
      {Answer(200, R"({"status":200,"message":"Stored"})"),
       "Win amount submission successful: Stored", DeviceLog::Level::Info},
      {Answer(200, R"({"status":"200"})"), "Win amount submission successful: Success!",
       DeviceLog::Level::Info},
      {Answer(200, R"({"status":400,"message":"Bad"})"), "Error: Bad", DeviceLog::Level::Error},
      {Answer(200, R"({})"), "Error: An error occurred.", DeviceLog::Level::Error},
      {Unreachable(), "Request failed: Cannot connect to destination host",
       DeviceLog::Level::Error},
  };
  for (const auto& c : cases) {
    // Clearing per row leaves just the last row's request for the count after the loop.
    backend.seen.clear();
    backend.Answer("/api/win/amount", c.answer);
    reporter->SubmitWinAmount("980");
    Run(0.3);
    EXPECT_TRUE(Logged(c.level, c.logged)) << c.logged;
  }
  const auto sent = backend.To("/api/win/amount");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.body, "phone=" + kPhone + "&winamount=980");
  EXPECT_EQ(*sent[0].request.Header("Content-Type"), "application/x-www-form-urlencoded");
  backend.Answer("/api/win/amount", Answer(200, "no json"));
  reporter->SubmitWinAmount("980");
  Run(0.3);
  EXPECT_TRUE(device.Log().Contains("Error parsing JSON response: "));

  backend.seen.clear();
  reporter->SubmitWinAmount("");
  // Cleared after the first call, so that one is refused for its amount and the next for its
  // phone; both log the same line, hence the count of 2.
  login->phoneNumber.clear();
  reporter->SubmitWinAmount("980");
  EXPECT_TRUE(backend.To("/api/win/amount").empty());
  EXPECT_EQ(device.Log().Count(DeviceLog::Level::Error, "Phone or Win Amount cannot be empty."), 2);
}

TEST_F(MenuTest, HouseCutReportIsLoggedRawAndSurvivesLeavingTheTable) {
  OpenQuietly();
  LocalZone zone("UTC-6");
  // Slow enough that both answers arrive after the scene has changed.
  client->SetLatency(1.0);
  backend.Answer("/api/earn/cal", Answer(200, "stored"));
  backend.Answer("/api/win/amount", Answer(200, R"({"status":200,"message":"ok"})"));
  POTCollectionManager::instance.Get(device)->EarnPOTCollection(Utc(2025, 3, 7, 17, 59), 150.0f);
  TurnOverController::instance.Get(device)->SubmitWinAmount("7350");
  // The player leaves the table while both are in flight.
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(1.5);
  EXPECT_EQ(backend.Bodies("/api/earn/cal"),
            std::vector<std::string>{"date=2025-03-07&amount=150"});
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "POT Collection successful: stored"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Win amount submission successful: ok"));
  // The same report from a reporter that belongs to the table is lost with it.
  device.Log().Clear();
  auto& table = *device.Find("Table");
  device.CreateObject("Reporter", &table).AddComponent<TurnOverController>().SubmitWinAmount("1");
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(1.5);
  // The first report and this one: the request did go out, but its answer found no reporter left
  // to log it.
  EXPECT_EQ(backend.To("/api/win/amount").size(), 2u);
  EXPECT_FALSE(device.Log().Contains("Win amount submission"));
  backend.Answer("/api/earn/cal", Unreachable());
  POTCollectionManager::instance.Get(device)->EarnPOTCollection(Utc(2025, 3, 7, 17, 59), 2.5f);
  Run(1.5);
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Error in POT Collection: Cannot connect to destination host"));
}

}  // namespace
}  // namespace wallet::testing
