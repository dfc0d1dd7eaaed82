#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuFixture.h"
#include "platform/contract/UnpaidWin.h"
#include "wallet/UnpaidWinReporter.h"
#include "wallet/WalletObjects.h"

namespace wallet::testing {
namespace {

const std::string kPath(platform::contract::kUnpaidWinPath);

// The record's bytes: every field in the contract's order, form-encoded, the host's own phone
// as the reporter; a winner whose device never shared its phone is filed by nickname alone.
TEST_F(MenuTest, UnpaidWinSendsItsFormInOrder) {
  OpenQuietly();
  auto* reporter = UnpaidWinReporter::instance.Get(device);
  ASSERT_NE(reporter, nullptr);
  backend.Answer(kPath, Answer(200, R"({"status":200,"message":"Unpaid win recorded."})"));
  reporter->ReportUnpaidWin({"01811111111", "Rahim & Co", 294, "MyRoom 7"});
  reporter->ReportUnpaidWin({"", "Karim", 49, "MyRoom 7"});
  reporter->ReportUnpaidWin({"01811111111", "Rahim", 0, "MyRoom 7"});  // nothing owed
  Run(0.3);
  EXPECT_EQ(backend.Bodies(kPath),
            (std::vector<std::string>{
                "phone=01811111111&name=Rahim+%26+Co&amount=294&table=MyRoom+7&reporter=" + kPhone,
                "phone=&name=Karim&amount=49&table=MyRoom+7&reporter=" + kPhone}));
  EXPECT_EQ(*backend.To(kPath)[0].request.Header("Content-Type"),
            "application/x-www-form-urlencoded");
  EXPECT_TRUE(Logged(DeviceLog::Level::Warning,
                     "Unpaid win: 294 for Rahim & Co (01811111111) at MyRoom 7"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info,
                     "Unpaid win recorded: 49 for Karim (phone unknown) at MyRoom 7"));
}

// What each answer leaves behind: a backend without the record (404) and one that refuses it
// are told apart on the log; one that cannot be reached is tried again, a few times only.
TEST_F(MenuTest, UnpaidWinAnswersAreLoggedAndAnUnreachableBackendIsTriedAgain) {
  OpenQuietly();
  auto* reporter = UnpaidWinReporter::instance.Get(device);
  ASSERT_NE(reporter, nullptr);
  const UnpaidWin win{"01811111111", "Rahim", 294, "MyRoom 7"};
  const std::string what = "294 for Rahim (01811111111) at MyRoom 7";

  backend.Answer(kPath, Answer(404, "Not Found"));
  reporter->ReportUnpaidWin(win);
  Run(0.3);
  EXPECT_TRUE(Logged(DeviceLog::Level::Warning,
                     "Unpaid win not stored (the backend keeps no unpaid wins): " + what));
  EXPECT_EQ(backend.To(kPath).size(), 1u);

  backend.seen.clear();
  backend.Answer(kPath, Answer(500, "oops"));
  reporter->ReportUnpaidWin(win);
  Run(0.3);
  EXPECT_EQ(backend.To(kPath).size(), 1u);
  EXPECT_TRUE(device.Log().Contains("Unpaid win not stored: " + what));

  backend.seen.clear();
  backend.Answer(kPath, Unreachable());
  reporter->ReportUnpaidWin(win);
  Run(10);
  EXPECT_EQ(backend.To(kPath).size(), 3u);
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Unpaid win not stored: " + what + ": Cannot connect to destination host"));

  // Back within the retries: stored once.
  backend.seen.clear();
  reporter->ReportUnpaidWin(win);
  Run(1);
  backend.Answer(kPath, Answer(200, "{}"));
  Run(5);
  EXPECT_EQ(backend.To(kPath).size(), 2u);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Unpaid win recorded: " + what));
}

// The reporter is one of the money objects that outlive the table, so a record filed as the
// host leaves still goes out.
TEST_F(MenuTest, UnpaidWinReporterSurvivesLeavingTheTable) {
  OpenQuietly();
  EXPECT_EQ(&UnpaidWinReporter::instance.Get(device)->gameObject(), EnsureWalletObjects(device));
  client->SetLatency(1.0);
  backend.Answer(kPath, Answer(200, "{}"));
  UnpaidWinReporter::instance.Get(device)->ReportUnpaidWin({"", "Karim", 49, "MyRoom 7"});
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(1.5);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info,
                     "Unpaid win recorded: 49 for Karim (phone unknown) at MyRoom 7"));
}

}  // namespace
}  // namespace wallet::testing
