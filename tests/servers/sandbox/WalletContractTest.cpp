// The client's balance, deposit, withdrawal, history and result-report components against the
// sandbox: what the screen ends with, and what the sandbox's database holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "MenuContractFixture.h"
#include "platform/engine/Color32.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/InputField.h"
#include "wallet/BalanceDecrement.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/DepositReq.h"
#include "wallet/GetBalanceUpdate.h"
#include "wallet/POTCollectionManager.h"
#include "wallet/TurnOverController.h"
#include "wallet/WithdrawalRequest.h"

namespace sandbox::testing {
namespace {

using platform::Color32;
using Table = std::vector<std::vector<std::string>>;

class WalletContractTest : public MenuContractTest {
 protected:
  wallet::BalanceUpdate& Writer() { return *wallet::BalanceUpdate::Instance.Get(device); }
  // Another client of the sandbox (the table of another device, say) sets the balance.
  void SetElsewhere(int amount) {
    auto r =
        Json("/api/balance/update",
             "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":" + std::to_string(amount) + "}");
    ASSERT_EQ(Parse(r.text)["status"].Text(), "200") << r.text;
  }
  void Deposit(const char* wallet, const std::string& amount, const std::string& txt) {
    PressPath(std::string(Menu::kDepositWallets) + "/" + wallet);
    TypePath(Menu::kDepositAmount, amount);
    TypePath(Menu::kDepositTxt, txt);
    PressPath(Menu::kDepositSend);
    Settle(0.3);
  }
  void Withdraw(const char* wallet, const std::string& account, const std::string& amount) {
    PressPath(std::string(Menu::kWithdrawWallets) + "/" + wallet);
    TypePath(Menu::kWithdrawAccount, account);
    TypePath(Menu::kWithdrawAmount, amount);
    PressPath(Menu::kWithdrawSend);
  }
  std::vector<JsonValue> Pending() { return Lines(service->ListPending()); }
  std::vector<JsonValue> Reports() { return Lines(service->ListReports()); }
  int64_t Id(const JsonValue& entry) { return entry["id"].IntegerValue().value_or(-1); }
};

TEST_F(WalletContractTest, ThePollFollowsTheStoredBalanceEverySevenSeconds) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  ASSERT_GE(menuOpenedAt, 0);
  EXPECT_EQ(Label(Menu::kBalancePoll), "Balance: 1500");
  SetElsewhere(1800);
  // Nothing asks before the next poll is due; the one due 7 s after the menu opened takes it.
  RunUntil([&] { return device.Time() >= menuOpenedAt + 6.8; });
  EXPECT_EQ(Label(Menu::kBalancePoll), "Balance: 1500");
  EXPECT_EQ(Login().balance, "1500");
  ASSERT_TRUE(RunUntil([&] { return Label(Menu::kBalancePoll) == "Balance: 1800"; }));
  EXPECT_GE(device.Time(), menuOpenedAt + 7.0);
  EXPECT_LT(device.Time(), menuOpenedAt + 7.5);
  EXPECT_EQ(Login().balance, "1800");
}

TEST_F(WalletContractTest, AnAccountWithACountryCodeIsPolledAndListedByItsOwnPhone) {
  const std::string phone = "+8801712345678";
  CreateUser(phone, kPassword, 1500);
  auto filed = Json("/api/balance/request", "{\"user_phone\":\"" + phone +
                                                "\",\"accType\":\"Nagad\",\"amount\":250,"
                                                "\"txt\":\"NG123456\"}");
  ASSERT_EQ(Parse(filed.text)["status"].Text(), "200") << filed.text;
  SignInToMenu(phone);
  EXPECT_EQ(Label(Menu::kBalancePoll), "Balance: 1500");
  EXPECT_EQ(Label(Menu::kProfilePhone), phone);
  PressPath(Menu::kOpenGetChips);
  Settle(0.3);
  const auto rows = Rows(Menu::kGetChipsRows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "Nagad");
  EXPECT_EQ(rows[0][2], "250");
  Writer().SendBalanceUpdateRequest(1200);
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(phone), 1200);
}

TEST_F(WalletContractTest, QueuedWritesLeaveTheNewestBalanceStored) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  Writer().SendBalanceUpdateRequest(1000);
  Writer().SendBalanceUpdateRequest(700);
  Writer().SendBalanceUpdateRequest(400);
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(), 400);
  // One at a time, and 700 was replaced by 400 while it waited: two writes reached the sandbox.
  EXPECT_EQ(StoredChanges("update"), (std::vector<int64_t>{1000, 400}));
  // The refresh after the write shows the stored balance on the profile and in the Session.
  EXPECT_EQ(Label(Menu::kProfileBalance), "400");
  EXPECT_EQ(Login().balance, "400");

  // A negative balance is refused by the sandbox and not retried; the account keeps 400.
  Writer().SendBalanceUpdateRequest(-50);
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(), 400);
  EXPECT_EQ(Login().balance, "400");
  EXPECT_EQ(Writer().Waiting(), std::nullopt);
  Writer().SendBalanceUpdateRequest(0);
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(Login().balance, "0");
}

TEST_F(WalletContractTest, AWriteMadeWhileTheSandboxIsDownLandsOnceItIsBack) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  const int port = server->Port();
  // A fresh client on the phone, so no idle connection holds the stop.
  http = std::make_shared<platform::http::CurlHttpClient>();
  platform::http::HttpService::Install(device, http);
  StopService();
  Writer().SendBalanceUpdateRequest(700);
  Settle(2.5);
  EXPECT_TRUE(LoggedWith("Balance update failed: "));
  EXPECT_TRUE(Writer().Busy());
  // The Session holds what the player has even while the write waits for the sandbox.
  EXPECT_EQ(Login().balance, "700");
  OpenService(port);
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(), 700);
  EXPECT_EQ(Login().balance, "700");
  EXPECT_EQ(Label(Menu::kProfileBalance), "700");
}

TEST_F(WalletContractTest, ADecrementTakesTheAmountOffAndShowsTheRawAnswer) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  auto& screen = device.CreateObject("DeveloperScreen");
  auto& decrement = screen.AddComponent<wallet::BalanceDecrement>();
  decrement.amountWritten =
      &device.CreateObject("Amount", &screen).AddComponent<platform::InputField>();
  decrement.responseText = &device.CreateObject("Reply", &screen).AddComponent<platform::Text>();
  Settle(0.1);
  struct Case {
    const char* typed;
    int64_t stored;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"300", 1200,
       R"({"status":200,"message":"Balance decremented successfully.","balance":"1200"})"},
      {"5000", 1200, R"({"status":400,"message":"Insufficient balance."})"},
      {"-50", 1200, "Error: Invalid input"},  // refused on the device: it would credit
      {"1200", 0, R"({"status":200,"message":"Balance decremented successfully.","balance":"0"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    decrement.amountWritten->SetText(c.typed);
    decrement.DecrementBalance();
    Settle(0.2);
    EXPECT_EQ(decrement.responseText->text, c.reply);
    EXPECT_EQ(Stored(), c.stored);
  }
}

TEST_F(WalletContractTest, ADepositIsFiledPendingAndCreditedOnlyOnceApproved) {
  CreateUser(kPhone, kPassword, 1500);
  ASSERT_TRUE(service->SetDepositNumber("Rocket", "01000000055").ok);
  SignInToMenu();
  PressPath(Menu::kOpenDeposit);
  Settle(0.3);
  // The three receiving numbers, by position, as the operator set them.
  const std::vector<std::pair<const char*, const char*>> numbers = {
      {"Bkash", "01000000001"}, {"Nagad", "01000000002"}, {"Rocket", "01000000055"}};
  for (const auto& [wallet, number] : numbers) {
    PressPath(std::string(Menu::kDepositWallets) + "/" + wallet);
    EXPECT_EQ(Label(Menu::kDepositNumber), number) << wallet;
  }
  EXPECT_EQ(Label(Menu::kDepositFetchError), "");

  Deposit("Bkash", "500", "ABCDEFGHIJ");
  EXPECT_EQ(MenuBannerText(), "Data successfully saved");
  EXPECT_EQ(MenuBanner()->color, Color32::Green());
  EXPECT_EQ(Label(Menu::kDepositResponse),
            R"({"status": 200, "message": "Data successfully saved"})");
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["kind"].Text(), "deposit");
  EXPECT_EQ(pending[0]["phone"].Text(), kPhone);
  EXPECT_EQ(pending[0]["accType"].Text(), "Bkash");
  EXPECT_EQ(pending[0]["amount"].IntegerValue(), 500);
  EXPECT_EQ(pending[0]["txt"].Text(), "ABCDEFGHIJ");
  EXPECT_EQ(Stored(), 1500) << "nothing is credited before the operator approves";

  // The same transfer reported twice is refused, and the refusal is shown.
  Deposit("Bkash", "500", "ABCDEFGHIJ");
  EXPECT_EQ(MenuBannerText(), "This transaction id has already been reported.");
  EXPECT_EQ(MenuBanner()->color, Color32::Red());
  EXPECT_EQ(Pending().size(), 1u);

  ASSERT_TRUE(service->Decide(SandboxService::RequestKind::Deposit, Id(pending[0]), true).ok);
  EXPECT_EQ(Stored(), 2000);
  ASSERT_TRUE(RunUntil([&] { return Login().balance == "2000"; }));
  EXPECT_EQ(Label(Menu::kBalancePoll), "Balance: 2000");

  // The drop-down offers each wallet once; picking one copies its number.
  PressPath(Menu::kDepositListLoad);
  Settle(0.3);
  auto& dropdown = *device.Find(Menu::kDepositListChoice)->GetComponent<platform::Dropdown>();
  EXPECT_EQ(dropdown.options, (std::vector<std::string>{"bKash", "Nagad", "Rocket"}));
  ASSERT_EQ(device.Events().Choose(Menu::kDepositListChoice, 1),
            platform::EventSystem::Result::Done);
  EXPECT_EQ(media.clipboard->GetText(), "01000000002");
  EXPECT_EQ(Label(Menu::kDepositListCopied), "Copied Number: 01000000002");
}

TEST_F(WalletContractTest, ADepositLeftInFlightIsNeverFiledTwice) {
  CreateUser(kPhone, kPassword, 0);
  SignInToMenu();
  PressPath(Menu::kOpenDeposit);
  Settle(0.3);
  PressPath(std::string(Menu::kDepositWallets) + "/Rocket");
  TypePath(Menu::kDepositAmount, "900");
  TypePath(Menu::kDepositTxt, "RK12345678");
  PressPath(Menu::kDepositSend);
  PressPath(std::string(Menu::kDepositPanel) + "/Close");  // before the answer is in
  Settle(0.5);
  // Closing drops the transfer: whether it reached the sandbox first is a matter of timing, and
  // the closed screen shows nothing either way.
  const size_t filed = Pending().size();
  EXPECT_LE(filed, 1u);
  EXPECT_EQ(MenuBannerText(), "<none>");
  // Not knowing, the player sends it again: it is filed now, or refused as a repeat.
  PressPath(Menu::kOpenDeposit);
  Settle(0.3);
  Deposit("Rocket", "900", "RK12345678");
  EXPECT_EQ(MenuBannerText(),
            filed ? "This transaction id has already been reported." : "Data successfully saved");
  EXPECT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Stored(), 0);
}

TEST_F(WalletContractTest, TheOlderDepositFormIsStoredToo) {
  CreateUser(kPhone, kPassword, 0);
  SignInToMenu();
  auto& root = device.CreateObject("OldDeposit");
  auto& form = root.AddComponent<wallet::DepositReq>();
  form.amountInputField =
      &device.CreateObject("Amount", &root).AddComponent<platform::InputField>();
  form.txtInputField = &device.CreateObject("Txt", &root).AddComponent<platform::InputField>();
  form.accTypeInputField = &device.CreateObject("Acc", &root).AddComponent<platform::InputField>();
  Settle(0.1);
  form.SetACC("Nagad");
  form.txtInputField->SetText("NG123456");
  form.amountInputField->SetText("700");
  form.SendDepoReq();
  Settle(0.3);
  EXPECT_TRUE(Logged("Deposit request successful!"));
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["accType"].Text(), "Nagad");
  EXPECT_EQ(pending[0]["amount"].IntegerValue(), 700);
  EXPECT_EQ(pending[0]["txt"].Text(), "NG123456");
  // A wallet the sandbox does not know is refused, and the form says so.
  form.SetACC("Upay");
  form.txtInputField->SetText("UP1");
  form.amountInputField->SetText("700");  // a filed deposit clears its form
  form.SendDepoReq();
  Settle(0.3);
  EXPECT_TRUE(Logged("Deposit request failed. Check the response for details."));
  EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(WalletContractTest, AWithdrawalHoldsTheAmountAndFeeAndTheRemainderIsWritten) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  PressPath(Menu::kOpenWithdraw);
  Settle(0.1);
  Withdraw("Nagad", "01812345678", "1000");
  Settle(0.5);
  EXPECT_EQ(MenuBannerText(), "Withdrawal request submitted successfully.");
  EXPECT_EQ(MenuBanner()->color, Color32::Green());
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  // Both sides end with 1500 − 1000 − 20: the sandbox held it, and the device's remainder
  // write agreed.
  EXPECT_EQ(Stored(), 480);
  EXPECT_EQ(StoredChanges("withdrawal"), std::vector<int64_t>{480});
  EXPECT_EQ(StoredChanges("update"), std::vector<int64_t>{480});
  EXPECT_EQ(Login().balance, "480");
  EXPECT_EQ(Label(Menu::kProfileBalance), "480");
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["kind"].Text(), "withdrawal");
  EXPECT_EQ(pending[0]["operator"].Text(), "Nagad");
  EXPECT_EQ(pending[0]["account"].Text(), "01812345678");
  EXPECT_EQ(pending[0]["amount"].IntegerValue(), 1000);
  EXPECT_EQ(pending[0]["fee"].IntegerValue(), 20);

  // What is left no longer covers 500 and its fee: refused on the device, nothing filed.
  Withdraw("Nagad", "01812345678", "500");
  Settle(0.3);
  EXPECT_EQ(MenuBannerText(), "Insufficient balance.");
  EXPECT_EQ(Pending().size(), 1u);

  // A rejection gives the hold back; the poll brings it to the screen.
  ASSERT_TRUE(service->Decide(SandboxService::RequestKind::Withdrawal, Id(pending[0]), false).ok);
  ASSERT_TRUE(RunUntil([&] { return Login().balance == "1500"; }));
}

TEST_F(WalletContractTest, AWithdrawalTheSandboxRefusesMovesNoMoneyOnEitherSide) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  SetElsewhere(100);  // the Session still says 1500 until the next poll
  PressPath(Menu::kOpenWithdraw);
  Settle(0.1);
  Withdraw("Bkash", "01912345678", "500");
  Settle(0.3);
  EXPECT_EQ(MenuBannerText(), "Error: Insufficient balance.");
  EXPECT_EQ(MenuBanner()->color, Color32::Red());
  EXPECT_FALSE(Writer().Busy()) << "a refused withdrawal writes no remainder";
  EXPECT_EQ(Stored(), 100);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(WalletContractTest, TheDeviceAndTheSandboxDrawTheWithdrawalLimitsAlike) {
  using W = wallet::WithdrawalRequest;
  // The smallest withdrawal with exactly its fee on the account: both sides accept, none left.
  const int amount = W::kMinimumAmount;
  const int exact = static_cast<int>(-W::Remainder(0, amount));  // the amount and its fee
  CreateUser(kPhone, kPassword, exact);
  SignInToMenu();
  PressPath(Menu::kOpenWithdraw);
  Settle(0.1);
  Withdraw("Bkash", "01912345678", std::to_string(amount));
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(MenuBannerText(), "Withdrawal request submitted successfully.");
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(Login().balance, "0");
  // Amounts the device refuses are refused by the sandbox too, with money on the account.
  SetElsewhere(100000);
  for (int refused : {W::kMinimumAmount - W::kAmountStep, W::kMinimumAmount + W::kAmountStep / 2}) {
    SCOPED_TRACE(refused);
    auto r = Json("/api/withdraw/request",
                  "{\"user_id\":\"" + kPhone + "\",\"operator\":\"Bkash\",\"amount\":" +
                      std::to_string(refused) + ",\"phone\":\"01912345678\"}");
    EXPECT_EQ(Parse(r.text)["status"].Text(), "400") << r.text;
  }
  EXPECT_EQ(Stored(), 100000);
  EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(WalletContractTest, AnAcceptanceArrivingAfterTheScreenClosedStillWritesTheRemainder) {
  CreateUser(kPhone, kPassword, 2000);
  SignInToMenu();
  PressPath(Menu::kOpenWithdraw);
  Settle(0.1);
  Withdraw("Rocket", "01512345678", "500");
  PressPath(std::string(Menu::kWithdrawPanel) + "/Close");  // before the answer is in
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  EXPECT_EQ(Stored(), 1490);
  EXPECT_EQ(Login().balance, "1490");
  EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(WalletContractTest, TheHistoriesShowWhatTheSandboxHolds) {
  CreateUser(kPhone, kPassword, 5000);
  // A player who registered with this account's phone as the referral.
  auto reg = Form("/api/register", {{"name", "Nadia"},
                                    {"email", "nadia@mail.example"},
                                    {"phone", "01898765432"},
                                    {"referral_id", kPhone},
                                    {"password", "abcd"},
                                    {"password_confirmation", "abcd"}});
  ASSERT_EQ(Parse(reg.text)["OTP-status"].Text(), "200") << reg.text;
  SignInToMenu();
  PressPath(Menu::kOpenDeposit);
  Settle(0.3);
  Deposit("Bkash", "500", "ABCDEFGHIJ");
  Deposit("Nagad", "300", "NG123456");
  PressPath(std::string(Menu::kDepositPanel) + "/Close");
  PressPath(Menu::kOpenWithdraw);
  Settle(0.1);
  Withdraw("Rocket", "01512345678", "1000");
  ASSERT_TRUE(RunUntil([&] { return !Writer().Busy() && http->Pending() == 0; }));
  PressPath(std::string(Menu::kWithdrawPanel) + "/Close");
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 3u);
  ASSERT_TRUE(service->Decide(SandboxService::RequestKind::Deposit, Id(pending[0]), true).ok);
  ASSERT_TRUE(service->Decide(SandboxService::RequestKind::Deposit, Id(pending[1]), false).ok);
  const std::string d1 = std::to_string(Id(pending[0])), d2 = std::to_string(Id(pending[1]));
  const std::string w1 = std::to_string(Id(pending[2]));

  PressPath(Menu::kOpenGetChips);
  Settle(0.3);
  EXPECT_EQ(Rows(Menu::kGetChipsRows),
            (Table{{d2, "Nagad", "300", "rejected"}, {d1, "Bkash", "500", "approved"}}));
  PressPath(Menu::kOpenChipsOut);
  Settle(0.3);
  EXPECT_EQ(Rows(Menu::kChipsOutRows), (Table{{w1, "Rocket", "1000", "pending"}}));
  // The operator approves; the screen's refresh shows it.
  ASSERT_TRUE(service->Decide(SandboxService::RequestKind::Withdrawal, Id(pending[2]), true).ok);
  PressPath(std::string(Menu::kChipsOutPanel) + "/Refresh");
  Settle(0.3);
  EXPECT_EQ(Rows(Menu::kChipsOutRows), (Table{{w1, "Rocket", "1000", "approved"}}));
  PressPath(Menu::kOpenReferrals);
  Settle(0.3);
  const std::string referred = StoredUser("01898765432")["id"].Text();
  EXPECT_EQ(Rows(Menu::kReferralRows), (Table{{referred, "Nadia", "01898765432", "unverified"}}));
  EXPECT_TRUE(Logged("Referral List: 1 entries"));
}

TEST_F(WalletContractTest, WinAndHouseCutReportsAreStoredAsSent) {
  CreateUser(kPhone, kPassword, 0);
  SignInToMenu();
  auto& win = *wallet::TurnOverController::instance.Get(device);
  auto& cut = *wallet::POTCollectionManager::instance.Get(device);
  win.SubmitWinAmount("294");
  const auto now = std::chrono::system_clock::now();
  cut.EarnPOTCollection(now, 6.0f);
  cut.EarnPOTCollection(now, 2.5f);
  win.SubmitWinAmount("");  // nothing to report: not sent
  Settle(0.3);
  EXPECT_TRUE(Logged("Win amount submission successful: Win amount saved successfully."));
  EXPECT_TRUE(Logged(
      "POT Collection successful: {\"status\":200,\"message\":\"House cut saved successfully.\"}"));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0]["kind"].Text(), "win");
  EXPECT_EQ(reports[0]["phone"].Text(), kPhone);
  EXPECT_EQ(reports[0]["amount"].IntegerValue(), 294);
  const std::string today = wallet::POTCollectionManager::FormatDate(now);
  // The two cuts travel side by side, so either may be stored first.
  std::vector<std::string> cuts;
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i]["kind"].Text(), "house_cut");
    EXPECT_EQ(reports[i]["date"].Text(), today);
    cuts.push_back(reports[i]["amount"].Text());
  }
  std::sort(cuts.begin(), cuts.end());
  EXPECT_EQ(cuts, (std::vector<std::string>{"2.5", "6"}));
  // Reports change no balance.
  EXPECT_EQ(Stored(), 0);
}

}  // namespace
}  // namespace sandbox::testing
