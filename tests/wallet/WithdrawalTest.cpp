/*
 * Drives the withdrawal form from typing to the balance that is left. A press on Send checks the
 * fields, posts the request and fixes the remainder, which is the balance less the amount and a 2%
 * fee; an accepting answer writes that remainder to the Session and posts it to the balance path.
 * While a request is unanswered, a second press is ignored and the stake buttons are closed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "scenes/MenuStakeControls.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/WithdrawalRequest.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;

class WithdrawalTest : public MenuTest {
 protected:
  // The balance answer is in place for tests whose withdrawal is accepted, since acceptance posts
  // the new balance. Sounds and log are cleared after opening so that checks see just what
  // follows.
  void SetUp() override {
    OpenQuietly();
    backend.Answer("/api/balance/update", Answer(200, "{}"));
    Press(S::kOpenWithdraw);
    Run(0.1);
    media.audio->ClearHeard();
    device.Log().Clear();
  }
  void Fill(const std::string& wallet, const std::string& account, const std::string& amount) {
    Type(S::kWithdrawOperator, wallet);
    Type(S::kWithdrawAccount, account);
    Type(S::kWithdrawAmount, amount);
  }
  WithdrawalRequest& Form() { return *device.FindObjectOfType<WithdrawalRequest>(); }
  // Compared byte for byte, so field order and the unquoted amount matter. user_id is the
  // Session's phone, while phone is the account typed into the form.
  std::string WithdrawBody(const std::string& wallet, int amount, const std::string& account) {
    return "{\"user_id\":\"" + kPhone + "\",\"operator\":\"" + wallet +
           "\",\"amount\":" + std::to_string(amount) + ",\"phone\":\"" + account + "\"}";
  }
};

struct CheckCase {
  const char* wallet;
  const char* account;
  const char* amount;
  const char* balance;
  const char* message;  // nullptr: every check passes and the request goes
};

// A press gives one message, that of the failing check. Accounts need 11 digits without prefix or
// blank, and 012 is refused. 500 costs 510 with its fee, so a balance of 510 passes and 509 does
// not; likewise 1000 costs 1020 and fails at 1019. A balance with a zero fraction, 1500.00, counts
// as whole, but 1500.50 or an empty one is refused as invalid.
TEST_F(WithdrawalTest, ChecksRunInOrderWithTheirMessages) {
  const char* kRound =
      "Withdrawal amount must be a round figure Or Withdrawal amount must be greater than 1000.";
  const std::vector<CheckCase> cases = {
      {"", "01712345678", "1000", "5000", "Operator field cannot be empty."},
      {"Bkash", "01212345678", "1000", "5000", "Invalid phone number format."},
      {"Bkash", "0171234567", "1000", "5000", "Invalid phone number format."},
      {"Bkash", "017123456789", "1000", "5000", "Invalid phone number format."},
      {"Bkash", "+8801712345678", "1000", "5000", "Invalid phone number format."},
      {"Bkash", "0171234 5678", "1000", "5000", "Invalid phone number format."},
      {"Bkash", "01312345678", "abc", "5000", "Invalid amount or balance."},
      {"Bkash", "01912345678", "450", "5000", kRound},
      {"Bkash", "01912345678", "550", "5000", kRound},
      {"Bkash", "01912345678", "1000", "1500.50", "Invalid amount or balance."},
      {"Bkash", "01912345678", "1000", "", "Invalid amount or balance."},
      {"Bkash", "01912345678", "500", "509", "Insufficient balance."},
      {"Bkash", "01912345678", "1000", "1019", "Insufficient balance."},
      // Twice this amount wraps in 32 bits; computed in 64 it is far beyond the balance.
      {"Bkash", "01912345678", "2147483600", "2147483647", "Insufficient balance."},
      {"Bkash", "01912345678", "500", "510", nullptr},
      {"Nagad", "01312345678", "1000", "1500.00", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " " + c.amount + " of " + c.balance);
    login->balance = c.balance;
    backend.seen.clear();
    media.audio->ClearHeard();
    Run(0.5);  // let the banner and the last cue finish
    // A refusal, so the rows that pass the checks leave the balance alone.
    backend.Answer("/api/withdraw/request", Answer(200, R"({"status":400,"message":"no"})"));
    Fill(c.wallet, c.account, c.amount);
    Press(S::kWithdrawSend);
    if (c.message) {
      // Read right after the press with no time run, so a failed check must report at once.
      EXPECT_TRUE(backend.To("/api/withdraw/request").empty());
      EXPECT_EQ(Label(S::kWithdrawResponse), c.message);
      EXPECT_EQ(BannerText(), c.message);
      EXPECT_EQ(Banner().color, Color32::Red());
      EXPECT_EQ(Heard(), std::vector<std::string>{"warning"});
    } else {
      EXPECT_EQ(backend.To("/api/withdraw/request").size(), 1u);
      EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
    }
    // Gives a sent request time to be answered; while one is pending the next press would do
    // nothing.
    Run(0.3);
  }
}

TEST_F(WithdrawalTest, WrappingArithmeticWouldHavePassedTheHugeWithdrawal) {
  const int32_t amount = 2147483600, balance = 2147483647;
  // What 32-bit arithmetic gives: twice the amount wraps to -96, the fee reads as 0.
  const auto wrappedTwice = static_cast<int32_t>(static_cast<uint32_t>(amount) * 2u);
  // 2147483647 - 2147483600 leaves 47, and -96 / 100 truncates to 0, so the wrapped result stays
  // at 47 and looks covered.
  EXPECT_GE(balance - amount - wrappedTwice / 100, 0);
  // In 64 bits the fee is 42949672, which takes the 47 down to -42949625.
  EXPECT_LT(WithdrawalRequest::Remainder(balance, amount), 0);
  EXPECT_EQ(WithdrawalRequest::Remainder(510, 500), 0);
  EXPECT_EQ(WithdrawalRequest::Remainder(2040, 1000), 1020);
}

struct AnswerCase {
  const char* name;
  HttpResponse answer;
  std::string shown;
  Color32 colour;
  bool balanceSet;
};

// The HTTP result is judged before the body: an HTTP 500 shows its status line in red, while a 500
// inside a 200 answer shows its message in black. Status 200, as number or text, accepts even
// without a message; the other rows leave the balance at 2040 and post no update.
TEST_F(WithdrawalTest, EachAnswerIsShownInTheBannerAndOnlyAcceptanceMovesMoney) {
  const std::vector<AnswerCase> cases = {
      {"accepted", Answer(200, R"({"status":200,"message":"Request received"})"),
       "Request received", Color32::Green(), true},
      {"accepted, text status", Answer(200, R"({"status":"200"})"), "Unknown error.",
       Color32::Green(), true},
      {"server trouble", Answer(200, R"({"status":500,"message":"Try later"})"), "Try later",
       Color32::Black(), false},
      {"refused", Answer(200, R"({"status":400,"message":"Limit reached"})"),
       "Error: Limit reached", Color32::Red(), false},
      {"no status", Answer(200, R"({"message":"odd"})"), "Error: odd", Color32::Red(), false},
      {"not json", Answer(200, "<html>"), "Error: Invalid server response.", Color32::Red(), false},
      {"unreachable", Unreachable(), "Error: Cannot connect to destination host", Color32::Red(),
       false},
      {"http 500", Answer(500, R"({"status":500,"message":"x"})"),
       "Error: HTTP/1.1 500 Internal Server Error", Color32::Red(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    login->balance = "2040";
    backend.seen.clear();
    backend.Answer("/api/withdraw/request", c.answer);
    Fill("Bkash", "01812345678", "1000");
    Press(S::kWithdrawSend);
    ASSERT_EQ(backend.Bodies("/api/withdraw/request"),
              std::vector<std::string>{WithdrawBody("Bkash", 1000, "01812345678")});
    Run(0.5);
    EXPECT_EQ(BannerText(), c.shown);
    EXPECT_EQ(Banner().color, c.colour);
    EXPECT_EQ(Label(S::kWithdrawResponse), c.shown);
    EXPECT_EQ(login->balance, c.balanceSet ? "1020" : "2040");
    EXPECT_EQ(backend.Bodies("/api/balance/update"),
              c.balanceSet ? std::vector<std::string>{"{\"user_id\":\"" + kPhone +
                                                      "\",\"balanceAmount\":1020}"}
                           : std::vector<std::string>{});
  }
  // The list was cleared for each row, so this is the last row's request; it was sent before its
  // answer was known and stands for the others.
  const auto request = backend.To("/api/withdraw/request")[0].request;
  EXPECT_EQ(request.url, kBase + "/api/withdraw/request");
  ASSERT_NE(request.Header("Content-Type"), nullptr);
  EXPECT_EQ(*request.Header("Content-Type"), "application/json");
}

TEST_F(WithdrawalTest, QuickSecondPressDoesNothingAndTheNextIsCheckedAgainstTheRemainder) {
  // Two presses of 1000 on 2040 would each pass and each leave 1020: 2000 paid out.
  backend.Answer("/api/withdraw/request", Answer(200, R"({"status":200,"message":"ok"})"));
  Fill("Bkash", "01812345678", "1000");
  Press(S::kWithdrawSend);
  // No time has run since the first press, so its request is still unanswered.
  Press(S::kWithdrawSend);
  EXPECT_EQ(backend.To("/api/withdraw/request").size(), 1u);
  Run(0.5);
  EXPECT_EQ(login->balance, "1020");
  // 1000 more needs 1020: still covered. Another 500 then needs 510 of the 0 left.
  Press(S::kWithdrawSend);
  Run(0.5);
  EXPECT_EQ(login->balance, "0");
  Type(S::kWithdrawAmount, "500");
  Press(S::kWithdrawSend);
  // Still two: the press for 500 was refused before sending.
  EXPECT_EQ(backend.To("/api/withdraw/request").size(), 2u);
  EXPECT_EQ(BannerText(), "Insufficient balance.");
}

// The remainder belongs to the request, not to the form's shared field: 2040 - 500 - 10 is 1530
// and must survive the 7 written while the answer is on its way.
TEST_F(WithdrawalTest, AcceptedRequestSendsTheRemainderItComputed) {
  backend.Answer("/api/withdraw/request", Answer(200, R"({"status":200,"message":"ok"})"));
  Fill("Bkash", "01812345678", "500");
  Press(S::kWithdrawSend);
  Form().currentAmount = 7;  // whatever a later press computes meanwhile
  Run(0.5);
  EXPECT_EQ(backend.Bodies("/api/balance/update"),
            std::vector<std::string>{"{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":1530}"});
}

TEST_F(WithdrawalTest, AcceptanceAfterTheScreenClosedStillSetsTheBalance) {
  backend.Answer("/api/withdraw/request", Answer(200, R"({"status":200,"message":"ok"})"));
  Fill("Rocket", "01812345678", "1000");
  Press(S::kWithdrawSend);
  // Closes with the request still in flight; this empties the form but must not cancel the change
  // of balance.
  Press(std::string(S::kWithdrawPanel) + "/Close");
  EXPECT_EQ(Field(S::kWithdrawAmount), "");
  Run(0.5);
  EXPECT_EQ(login->balance, "1020");
  EXPECT_EQ(backend.To("/api/balance/update").size(), 1u);
  EXPECT_EQ(BannerText(), "<none>");  // nothing shown on a screen the user left
  // Reopened, the form takes a new request.
  Press(S::kOpenWithdraw);
  Fill("Rocket", "01812345678", "500");
  Press(S::kWithdrawSend);
  // 500 costs 510 and 1020 is left, so this also shows that the earlier request no longer blocks a
  // press.
  EXPECT_EQ(backend.To("/api/withdraw/request").size(), 2u);
}

TEST_F(WithdrawalTest, StakeButtonsStayClosedUntilTheWithdrawalIsAnswered) {
  // Seated from the balance before the answer, the table would write that balance minus its
  // stakes over the remainder while the operator pays the amount out as well.
  const auto stake = [](int s) {
    return std::string(S::kStakeButtons) + "/" + scenes::StakeButtonName(s);
  };
  const auto open = [&](int s) {
    return device.Find(stake(s))->GetComponent<platform::Button>()->interactable;
  };
  // Both are open beforehand, so finding them closed later is the withdrawal's doing.
  ASSERT_TRUE(open(500));
  ASSERT_TRUE(open(1000));
  client->SetLatency(4.0);  // slower than a player's way to a seat
  backend.Answer("/api/withdraw/request", Answer(200, R"({"status":200,"message":"ok"})"));
  Fill("Bkash", "01812345678", "1000");
  Press(S::kWithdrawSend);
  Run(0.1);
  EXPECT_TRUE(WithdrawalRequest::AnyPending(device));
  for (int s : {10, 500, 1000}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(open(s));
    EXPECT_EQ(device.Events().Press(stake(s)), platform::EventSystem::Result::NotInteractable);
  }
  // Reaches 3.1 s after the press, still short of the 4 s answer; the 1.5 s that follow pass it.
  Run(3.0);
  EXPECT_FALSE(open(10)) << "closed for as long as the answer takes";
  Run(1.5);
  EXPECT_FALSE(WithdrawalRequest::AnyPending(device));
  EXPECT_EQ(login->balance, "1020");
  // Opened again from what the answer left: 1020 covers 500, not 1000.
  EXPECT_TRUE(open(500));
  EXPECT_FALSE(open(1000));
  // The presses on closed buttons have not led to a seat: the menu is still the active scene.
  EXPECT_EQ(device.Scenes().ActiveIndex(), MainMenuScene::kBuildIndex);
  // A refusal reopens them with the balance as it was.
  backend.Answer("/api/withdraw/request", Answer(200, R"({"status":400,"message":"No"})"));
  Fill("Bkash", "01812345678", "500");
  Press(S::kWithdrawSend);
  Run(0.1);
  EXPECT_FALSE(open(500));
  Run(4.5);
  EXPECT_EQ(login->balance, "1020");
  EXPECT_TRUE(open(500));
  // A request whose routine ends unanswered (it ran on the screen, which closed) holds
  // nothing: the buttons do not stay closed for good.
  BalanceUpdate::Instance.Get(device)->gameObject().SetActive(false);
  Fill("Bkash", "01812345678", "500");
  Press(S::kWithdrawSend);
  Run(0.1);
  EXPECT_FALSE(open(500));
  Press(S::kWithdrawClose);
  // Far less than the 4 s answer time, so the release must come from closing the screen and not
  // from an answer.
  Run(1.0);
  EXPECT_FALSE(WithdrawalRequest::AnyPending(device));
  EXPECT_TRUE(open(500));
}

TEST_F(WithdrawalTest, OpeningHidesTheResponseLabelAndEnablesTheButtons) {
  Press(std::string(S::kWithdrawPanel) + "/Close");
  // Disabled by hand so that the check below proves opening turns it back on.
  device.Find(S::kWithdrawSend)->GetComponent<platform::Button>()->interactable = false;
  media.audio->ClearHeard();
  Run(0.5);
  Press(S::kOpenWithdraw);
  EXPECT_FALSE(Shown(S::kWithdrawResponse));
  EXPECT_TRUE(device.Find(S::kWithdrawSend)->GetComponent<platform::Button>()->interactable);
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
  Press(std::string(S::kWithdrawWallets) + "/Nagad");
  EXPECT_EQ(Field(S::kWithdrawOperator), "Nagad");
}

}  // namespace
}  // namespace wallet::testing
