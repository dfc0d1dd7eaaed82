// The wallet and report endpoints over real HTTP. Bodies are joined exactly as the client's
// screens join them, spaces and key order included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SandboxFixture.h"
#include "backend/JoinedJson.h"

namespace sandbox::testing {
namespace {

using backend::JoinedJson;

// The amount goes in as a bare JSON number, so -1 reaches the endpoint as a number and is refused
// for its value.
std::string UpdateBody(const std::string& phone, int64_t amount) {
  return JoinedJson()
      .Piece("{\"user_id\":\"")
      .String(phone)
      .Piece("\",\"balanceAmount\":")
      .Integer(amount)
      .Piece("}")
      .Text();
}
// The user is keyed "phone" here but "user_id" in UpdateBody, and the figure "amount" rather than
// "balanceAmount"; each body belongs to its own endpoint.
std::string DecrementBody(const std::string& phone, int64_t amount) {
  return JoinedJson()
      .Piece("{\"phone\":\"")
      .String(phone)
      .Piece("\",\"amount\":")
      .Integer(amount)
      .Piece("}")
      .Text();
}
// The deposit screen's record, serialized compactly in field order.
std::string DepositBody(const std::string& phone, const std::string& wallet, int64_t amount,
                        const std::string& txt) {
  // Each Piece carries the quotes around the value next to it, so a field added here must open and
  // close its own; the amount stays unquoted.
  return JoinedJson()
      .Piece("{\"user_phone\":\"")
      .String(phone)
      .Piece("\",\"accType\":\"")
      .String(wallet)
      .Piece("\",\"amount\":")
      .Integer(amount)
      .Piece(",\"txt\":\"")
      .String(txt)
      .Piece("\"}")
      .Text();
}
// The older deposit form: one space after every colon and comma, the amount as typed.
std::string OlderDepositBody(const std::string& phone, const std::string& wallet,
                             const std::string& amount, const std::string& txt) {
  // The amount is spliced in unquoted exactly as given, so "300" becomes the number 300, and a
  // caller must pass text that is valid JSON on its own.
  return JoinedJson()
      .Piece("{\"user_phone\": \"")
      .String(phone)
      .Piece("\", \"accType\": \"")
      .String(wallet)
      .Piece("\", \"amount\": ")
      .Piece(amount)
      .Piece(", \"txt\": \"")
      .String(txt)
      .Piece("\"}")
      .Text();
}
// Two phone numbers travel here: `phone` is the account holder and goes under "user_id", while
// `account` is where the money is to be paid and goes under "phone". Swapping them would still
// build a well-formed body.
std::string WithdrawBody(const std::string& phone, const std::string& wallet, int64_t amount,
                         const std::string& account) {
  return JoinedJson()
      .Piece("{\"user_id\":\"")
      .String(phone)
      .Piece("\",\"operator\":\"")
      .String(wallet)
      .Piece("\",\"amount\":")
      .Integer(amount)
      .Piece(",\"phone\":\"")
      .String(account)
      .Piece("\"}")
      .Text();
}

TEST_F(SandboxTest, BalanceGetUpdateAndDecrement) {
  CreateUser(kPhone, "abcd", 1500);
  auto poll = Send(backend::BackendRequest::PhoneGet(base + "/api/balance/", kPhone, true));
  auto got = Parse(poll.text);
  // The status is read as an integer but the balance as a string, since the two fields have
  // different JSON types in this answer.
  EXPECT_EQ(got["status"].IntegerValue(), 200);
  EXPECT_EQ(got["balance"].StringValue(), "1500");

  struct Case {
    std::string path, body;
    std::string status;
    int64_t after;
  };
  // The rows share one account and must stay in this order, as `after` is a running balance: 1500
  // is set to 0, then to 2000, holds through two refusals, drops by 500 to 1500, holds through two
  // more, and is emptied. The last two decrements sit on either side of the boundary: 1501 is one
  // too many, 1500 is exactly enough.
  const std::vector<Case> cases = {
      {"/api/balance/update", UpdateBody(kPhone, 0), "200", 0},
      {"/api/balance/update", UpdateBody(kPhone, 2000), "200", 2000},
      {"/api/balance/update", UpdateBody(kPhone, -1), "400", 2000},
      {"/api/balance/update", UpdateBody("01000000000", 5), "404", 2000},
      {"/api/balance/decrement", DecrementBody(kPhone, 500), "200", 1500},
      // No sign check on the device: a negative decrement would add money.
      {"/api/balance/decrement", DecrementBody(kPhone, -50), "400", 1500},
      {"/api/balance/decrement", DecrementBody(kPhone, 1501), "400", 1500},
      {"/api/balance/decrement", DecrementBody(kPhone, 1500), "200", 0},
  };
  for (const auto& c : cases) {
    auto r = Json(c.path, c.body);
    // A refusal still travels as HTTP 200; the outcome is in the body's own status field.
    EXPECT_EQ(r.responseCode, 200) << c.body;
    EXPECT_EQ(Parse(r.text)["status"].Text(), c.status) << c.body << " -> " << r.text;
    // The balance is read from the service and not from the answer, so a refused request that
    // changed it anyway would show here.
    EXPECT_EQ(service->Balance(kPhone), c.after) << c.body;
  }
  EXPECT_EQ(Parse(Get("/api/balance/01000000000").text)["status"].Text(), "404");
  // A phone with a country code travels as a path segment too.
  CreateUser("+8801812345678", "abcd", 42);
  auto plus =
      Send(backend::BackendRequest::PhoneGet(base + "/api/balance/", "+8801812345678", true));
  // The leading plus has to survive the trip: read as a space or dropped, it would not match the
  // user created with 42.
  EXPECT_EQ(Parse(plus.text)["balance"].Text(), "42");
}

TEST_F(SandboxTest, DepositNumbersAreThreeWalletsInOrder) {
  auto list = Parse(Get("/api/deposit/number/list").text);
  EXPECT_TRUE(list["status"].IsInteger()) << "the typed reader needs a JSON number";
  EXPECT_EQ(list["status"].IntegerValue(), 200);
  // This has to stop the test on failure, because the rows below are reached by index.
  ASSERT_EQ(list["allAccountData"].Size(), 3u);
  const char* types[] = {"bKash", "Nagad", "Rocket"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list["allAccountData"].At(i)["type"].Text(), types[i]);
    // The same key has two types in one answer: an integer at the top level, a string within each
    // wallet.
    EXPECT_TRUE(list["allAccountData"].At(i)["status"].IsString());
  }
  // The wallet is named in lower case here though it is listed as "Nagad", and it is still found;
  // a name outside the three is refused.
  ASSERT_TRUE(service->SetDepositNumber("nagad", "01000000077").ok);
  EXPECT_FALSE(service->SetDepositNumber("upay", "01000000077").ok);
  list = Parse(Get("/api/deposit/number/list").text);
  EXPECT_EQ(list["allAccountData"].At(1)["number"].Text(), "01000000077");
}

// A report only creates a pending row. Money moves when Decide approves it, and a decided row
// cannot be decided again.
TEST_F(SandboxTest, DepositsWaitForTheOperatorAndCreditOnce) {
  CreateUser(kPhone, "abcd", 100);
  // "Bkash" is accepted although the number list spells it "bKash".
  auto first = Json("/api/balance/request", DepositBody(kPhone, "Bkash", 500, "ABCDEFGHIJ"));
  EXPECT_EQ(Parse(first.text)["status"].IntegerValue(), 200);
  EXPECT_EQ(Parse(first.text)["message"].Text(), "Data successfully saved");
  // The older form matches its answer as raw text.
  auto older = Json("//api/balance/request", OlderDepositBody(kPhone, "Nagad", "300", "N1234567"));
  // Parsing would hide the spacing this form depends on, so the space after the colon is checked
  // in the raw text. The request also went to a path with a doubled slash, which must reach the
  // same endpoint.
  EXPECT_NE(older.text.find("\"status\": 200"), std::string::npos) << older.text;
  EXPECT_NE(older.text.find("\"message\": \"Data successfully saved\""), std::string::npos);
  EXPECT_EQ(service->Balance(kPhone), 100) << "nothing is credited before approval";

  // The same transfer reported again, bad wallets and amounts, and unknown users are refused.
  const std::vector<std::string> refused = {
      DepositBody(kPhone, "bkash", 500, "ABCDEFGHIJ"),
      DepositBody(kPhone, "Upay", 500, "ZZZZZZZZZZ"),
      DepositBody(kPhone, "Rocket", 0, "ZZZZZZZZZZ"),
      DepositBody(kPhone, "Rocket", 50, ""),
      DepositBody("01000000000", "Rocket", 50, "ZZZZZZZZZZ"),
  };
  // The first body differs from the stored report only in the case of the wallet name, so the
  // transaction id is what gives it away. The others use ids that were never stored, so they are
  // not refused as repeats.
  for (const auto& body : refused)
    EXPECT_NE(Parse(Json("/api/balance/request", body).text)["status"].Text(), "200") << body;

  auto history = Parse(Get("/public/api/getchips/history/" + kPhone).text);
  EXPECT_EQ(history["status"].IntegerValue(), 200);
  // Two rows, one for each accepted report: the five refused bodies left nothing behind.
  ASSERT_EQ(history["getchipshistory"].Size(), 2u);
  // The newest row comes first, so the Nagad report sent second is at index 0 and the bKash one at
  // index 1.
  auto newest = history["getchipshistory"].At(0);
  EXPECT_EQ(newest["accType"].Text(), "Nagad");
  EXPECT_EQ(newest["amount"].Text(), "300");
  EXPECT_EQ(newest["status"].Text(), "pending");
  // The ids shown in the history are the ones Decide takes, so they are read from there and not
  // assumed.
  const int64_t nagadId = *newest["id"].IntegerValue();
  const int64_t bkashId = *history["getchipshistory"].At(1)["id"].IntegerValue();
  EXPECT_EQ(service->ListPending().size(), 2u);

  using K = SandboxService::RequestKind;
  EXPECT_TRUE(service->Decide(K::Deposit, bkashId, true).ok);
  // 100 plus the approved 500; the Nagad 300 is still waiting.
  EXPECT_EQ(service->Balance(kPhone), 600);
  auto twice = service->Decide(K::Deposit, bkashId, true);
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.message, "deposit " + std::to_string(bkashId) + " is already approved");
  // Once approved, a deposit cannot be turned into a rejection either.
  EXPECT_FALSE(service->Decide(K::Deposit, bkashId, false).ok);
  EXPECT_TRUE(service->Decide(K::Deposit, nagadId, false).ok);
  EXPECT_FALSE(service->Decide(K::Deposit, 999, true).ok);
  // Still 600: the second approval added no further 500, and the rejected 300 was never credited.
  EXPECT_EQ(service->Balance(kPhone), 600);
  EXPECT_TRUE(service->ListPending().empty());
  // A rejected report no longer blocks its transaction id.
  EXPECT_EQ(Parse(Json("/api/balance/request", DepositBody(kPhone, "Nagad", 300, "N1234567"))
                      .text)["status"]
                .Text(),
            "200");
}

// Unlike a deposit, a withdrawal moves money when it is requested: amount and fee leave the
// balance at once, a rejection returns both, and an approval changes nothing more.
TEST_F(SandboxTest, WithdrawalsHoldAmountAndFeeUntilDecided) {
  CreateUser(kPhone, "abcd", 510);
  struct Case {
    std::string body, status;
  };
  // An unknown user gets 404, every other refusal here 400.
  const std::vector<Case> refused = {
      {WithdrawBody(kPhone, "bKash", 500, "01212345678"), "400"},  // not a mobile number
      {WithdrawBody(kPhone, "bKash", 550, "01812345678"), "400"},  // not whole hundreds
      {WithdrawBody(kPhone, "bKash", 400, "01812345678"), "400"},  // under 500
      {WithdrawBody(kPhone, "", 500, "01812345678"), "400"},
      {WithdrawBody("01000000000", "bKash", 500, "01812345678"), "404"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(Parse(Json("/api/withdraw/request", c.body).text)["status"].Text(), c.status)
        << c.body;
  EXPECT_EQ(service->Balance(kPhone), 510);

  // 500 plus its fee of 10 is exactly the balance.
  auto ok =
      Parse(Json("/api/withdraw/request", WithdrawBody(kPhone, "bKash", 500, "01812345678")).text);
  EXPECT_EQ(ok["status"].IntegerValue(), 200) << ok.Dump();
  EXPECT_EQ(service->Balance(kPhone), 0);
  // The device then sends the remainder it worked out: the same 0.
  Json("/api/balance/update", UpdateBody(kPhone, 0));
  // An update sets the balance instead of subtracting from it, so the client's own sum and the
  // server's hold meet at 0 and the user is not charged twice.
  EXPECT_EQ(service->Balance(kPhone), 0);
  // The body is the one just accepted, so only the emptied balance can refuse it.
  EXPECT_EQ(Parse(Json("/api/withdraw/request", WithdrawBody(kPhone, "bKash", 500, "01812345678"))
                      .text)["message"]
                .Text(),
            "Insufficient balance.");

  auto history = Parse(Get("/api/chipsout/history/" + kPhone).text);
  // Only the accepted request has a row; neither the five bad ones nor the uncovered one was
  // stored.
  ASSERT_EQ(history["chipsouthistory"].Size(), 1u);
  auto entry = history["chipsouthistory"].At(0);
  EXPECT_EQ(entry["operator"].Text(), "bKash");
  // "balance" here is the amount asked for, 500. It is neither the account's balance, now 0, nor
  // the 510 held.
  EXPECT_EQ(entry["balance"].Text(), "500");
  EXPECT_EQ(entry["status"].Text(), "pending");

  using K = SandboxService::RequestKind;
  const int64_t id = *entry["id"].IntegerValue();
  EXPECT_TRUE(service->Decide(K::Withdrawal, id, false).ok);
  EXPECT_EQ(service->Balance(kPhone), 510) << "amount and fee given back";
  EXPECT_FALSE(service->Decide(K::Withdrawal, id, false).ok);
  // A second refund would have made this 1020.
  EXPECT_EQ(service->Balance(kPhone), 510);

  Json("/api/withdraw/request", WithdrawBody(kPhone, "Nagad", 500, "01812345678"));
  // Newest first again: index 0 is the request just sent, and the rejected one has moved to index
  // 1.
  const int64_t second = *Parse(Get("/api/chipsout/history/" + kPhone).text)["chipsouthistory"]
                              .At(0)["id"]
                              .IntegerValue();
  EXPECT_TRUE(service->Decide(K::Withdrawal, second, true).ok);
  EXPECT_EQ(service->Balance(kPhone), 0) << "paid out: the hold stays taken";
}

TEST_F(SandboxTest, GameReportsAreStored) {
  CreateUser(kPhone, "abcd", 0);
  struct Case {
    std::string path;
    std::vector<backend::FormField> form;
    std::string status;
  };
  // The amounts are form text, so each must be checked as a number: "19x" and an empty value are
  // refused. The earnings report takes a fraction such as 1.5 but not a negative, and its date
  // must be year first.
  const std::vector<Case> cases = {
      {"/api/win/amount", {{"phone", kPhone}, {"winamount", "196"}}, "200"},
      {"/api/win/amount", {{"phone", kPhone}, {"winamount", "19x"}}, "400"},
      {"/api/win/amount", {{"phone", kPhone}, {"winamount", ""}}, "400"},
      {"/api/win/amount", {{"phone", "01000000000"}, {"winamount", "5"}}, "404"},
      {"/api/earn/cal", {{"date", "2025-03-07"}, {"amount", "150"}}, "200"},
      {"/api/earn/cal", {{"date", "2025-03-07"}, {"amount", "1.5"}}, "200"},
      {"/api/earn/cal", {{"date", "07/03/2025"}, {"amount", "150"}}, "400"},
      {"/api/earn/cal", {{"date", "2025-03-07"}, {"amount", "-4"}}, "400"},
  };
  for (const auto& c : cases) {
    auto r = Form(c.path, c.form);
    EXPECT_EQ(r.responseCode, 200);
    EXPECT_EQ(Parse(r.text)["status"].Text(), c.status) << c.path << " " << r.text;
  }
  // A reported win must not appear as a withdrawal.
  EXPECT_EQ(Parse(Get("/api/chipsout/history/" + kPhone).text)["chipsouthistory"].Size(), 0u);
  EXPECT_EQ(service->Balance(kPhone), 0) << "reports never move the balance";
}

}  // namespace
}  // namespace sandbox::testing
