/*
 * Checks two deposit forms: the one in the menu scene, worked through button presses and typed
 * text, and the older DepositReq, built by hand and called directly. In the menu form, opening the
 * panel fetches the operators' numbers, choosing a wallet shows the number of that type, and
 * sending checks the fields before it posts the record. Outcomes are read from labels, the banner,
 * the clipboard, the log and the requests the backend recorded. The backend's answer for a path
 * has to be set before the press that uses it, and Run has to pass before the answer shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuFixture.h"
#include "platform/engine/Dropdown.h"
#include "wallet/BalanceRequest.h"
#include "wallet/DepositReq.h"
#include "wallet/NumberRequest.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;

// The entries are neither in the order of the wallet buttons nor in their spelling (bKash, NAGAD),
// so a number can be found only by its type, without regard to case.
const char* kList =
    R"({"status":200,"allAccountData":[{"id":1,"type":"Rocket","number":"01900000003"},)"
    R"({"id":2,"type":"bKash","number":"01700000001"},{"id":3,"type":"NAGAD","number":"01800000002"}]})";

class DepositTest : public MenuTest {
 protected:
  void SetUp() override {
    OpenQuietly();
    backend.Answer("/api/deposit/number/list", Answer(200, kList));
    backend.Answer("/api/balance/request", Answer(200, R"({"status":200,"message":"Saved"})"));
  }
  // The 0.3 s lets the number list arrive. A test that wants to act before that presses the button
  // itself.
  void OpenDeposit() {
    Press(S::kOpenDeposit);
    Run(0.3);
  }
  void Wallet(const char* name) { Press(std::string(S::kDepositWallets) + "/" + name); }
  void Close() { Press(std::string(S::kDepositPanel) + "/Close"); }
};

TEST_F(DepositTest, NumbersAreMatchedByTypeWhateverTheListOrder) {
  OpenDeposit();
  const auto fetch = backend.To("/api/deposit/number/list");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].request.method, platform::http::HttpMethod::Get);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Bkash", "01700000001"}, {"Nagad", "01800000002"}, {"Rocket", "01900000003"}};
  for (const auto& [wallet, number] : cases) {
    // The fetched list starts with Rocket, so choosing by position would show Rocket's number for
    // Bkash.
    Wallet(wallet);
    EXPECT_EQ(Label(S::kDepositNumber), number) << wallet;
    Press(S::kDepositCopy);
    EXPECT_EQ(media.clipboard->GetText(), number);
  }
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Operator Number ########## Rocket"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Phone number copied to clipboard: " + kPhone));
}

TEST_F(DepositTest, NoNumberIsShownThatTheLatestFetchDidNotGive) {
  // Without the mend a failed or short list left the configured or previous numbers up.
  OpenDeposit();
  Wallet("Bkash");
  ASSERT_EQ(Label(S::kDepositNumber), "01700000001");
  Close();
  // Closing the panel wipes the number, so the next opening starts without one.
  EXPECT_EQ(Label(S::kDepositNumber), "");
  // From here the fetch fails. The label has to stay empty, because money sent to an outdated
  // number could go to the wrong account.
  backend.Answer("/api/deposit/number/list", Unreachable());
  OpenDeposit();
  Wallet("Bkash");
  EXPECT_EQ(Label(S::kDepositNumber), "");
  EXPECT_EQ(Label(S::kDepositFetchError), "Error: Cannot connect to destination host");
  // Counting the copies, and not just reading the clipboard, shows that pressing Copy without a
  // number does not even write an empty text.
  const int copies = media.clipboard->Copies();
  Press(S::kDepositCopy);
  EXPECT_EQ(media.clipboard->Copies(), copies);
  Close();
  // A list without Nagad gives no Nagad number, and says the list is short.
  backend.Answer("/api/deposit/number/list",
                 Answer(200, R"({"status":200,"allAccountData":[{"type":"bkash","number":"B"},)"
                             R"({"type":"rocket","number":"R"}]})"));
  OpenDeposit();
  Wallet("Nagad");
  EXPECT_EQ(Label(S::kDepositNumber), "");
  EXPECT_EQ(Label(S::kDepositFetchError), "Unexpected number of accounts in the response.");
  // The complaint about the short list does not block the entries that did arrive: Rocket can
  // still be used.
  Wallet("Rocket");
  EXPECT_EQ(Label(S::kDepositNumber), "R");
}

TEST_F(DepositTest, LateListUpdatesTheShownNumber) {
  // Two seconds leave time to choose the wallet before the list is there.
  client->SetLatency(2.0);
  Press(S::kOpenDeposit);
  Wallet("Nagad");
  EXPECT_EQ(Label(S::kDepositNumber), "");
  // The choice is remembered, so the number appears when the list arrives, without a second press
  // on the wallet.
  Run(2.5);
  EXPECT_EQ(Label(S::kDepositNumber), "01800000002");
}

struct CheckCase {
  const char* phone;
  const char* wallet;  // nullptr: none chosen
  const char* txt;
  const char* amount;
  const char* message;  // nullptr: sent
};

TEST_F(DepositTest, ChecksRunInOrderWithTheirMessages) {
  // Each refused row breaks the rule its message names. The transaction text is checked for its
  // length and not for being digits, since ABCDEFGHIJ passes for Bkash: ten characters there and
  // for Rocket, eight for Nagad. Amounts must be positive, written in ASCII digits and fit into an
  // int, so thirty digits fail while 2147483647 is sent.
  const std::vector<CheckCase> cases = {
      {"", "Bkash", "ABCDEFGHIJ", "500", "User phone number is not available."},
      {kPhone.c_str(), nullptr, "ABCDEFGHIJ", "500", "Operator field cannot be empty."},
      {kPhone.c_str(), "Bkash", "", "500", "Transaction text field cannot be empty."},
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "0", "Invalid amount."},
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "-5", "Invalid amount."},
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "123456789012345678901234567890", "Invalid amount."},
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "\xE0\xA7\xAB\xE0\xA7\xA6\xE0\xA7\xA6",
       "Invalid amount."},  // Bengali digits five, zero, zero
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "12a", "Invalid amount."},
      {kPhone.c_str(), "Upay", "ABCDEFGHIJ", "500", "Invalid account type."},
      {kPhone.c_str(), "Bkash", "123456789", "500", "bKash transaction ID must be 10 digits."},
      {kPhone.c_str(), "Nagad", "ABCDEFGHIJ", "500", "Nagad transaction ID must be 8 digits."},
      {kPhone.c_str(), "Rocket", "ABCDEFGH", "500", "Rocket transaction ID must be 10 digits."},
      {kPhone.c_str(), "Bkash", "ABCDEFGHIJ", "500", nullptr},
      {kPhone.c_str(), "Nagad", "12345678", "2147483647", nullptr},
  };
  auto* form = device.FindObjectOfType<BalanceRequest>(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wallet ? c.wallet : "-") + " " + c.txt + " " + c.amount);
    login->phoneNumber = c.phone;
    OpenDeposit();
    // Calls the form directly instead of pressing a wallet button, so a row can name a type the
    // form does not accept, such as Upay, or leave the choice open.
    if (c.wallet)
      form->SetOperator(c.wallet);
    Type(S::kDepositTxt, c.txt);
    Type(S::kDepositAmount, c.amount);
    // Requests and sounds of earlier rows are dropped, so the checks below see only what this row
    // causes.
    backend.seen.clear();
    media.audio->ClearHeard();
    Run(0.5);
    Press(S::kDepositSend);
    if (c.message) {
      EXPECT_TRUE(backend.To("/api/balance/request").empty());
      EXPECT_EQ(Label(S::kDepositResponse), c.message);
      EXPECT_EQ(BannerText(), c.message);
      EXPECT_EQ(Banner().color, Color32::Red());
      // Exactly one sound: a refusal stops at the first failed check and does not warn once for
      // each rule.
      EXPECT_EQ(Heard(), std::vector<std::string>{"warning"});
    } else {
      EXPECT_EQ(backend.To("/api/balance/request").size(), 1u);
    }
    // Lets the answer of a sent row come in before the panel is closed and the next row begins.
    Run(0.3);
    Close();
  }
}

TEST_F(DepositTest, SendsTheRecordAndShowsEveryOutcome) {
  struct Case {
    const char* name;
    HttpResponse answer;
    std::string shown;
    Color32 colour;
    // After an answer this is the raw body, even when it is not JSON. If the backend could not be
    // reached, it is the error text.
    std::string response;  // the response label
  };
  // The answered rows all come with HTTP 200, so green or red is decided by the status inside the
  // body. Text that is not JSON counts as a failure.
  const std::vector<Case> cases = {
      {"saved", Answer(200, R"({"status":200,"message":"Saved"})"), "Saved", Color32::Green(),
       R"({"status":200,"message":"Saved"})"},
      {"server error", Answer(200, R"({"status":500,"message":"Down"})"), "Down", Color32::Red(),
       R"({"status":500,"message":"Down"})"},
      {"other status", Answer(200, R"({"status":404,"message":"Duplicate"})"), "Duplicate",
       Color32::Red(), R"({"status":404,"message":"Duplicate"})"},
      {"not json", Answer(200, "oops"), "Error: Invalid server response.", Color32::Red(), "oops"},
      {"unreachable", Unreachable(), "Error: Cannot connect to destination host", Color32::Red(),
       "Error: Cannot connect to destination host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.Answer("/api/balance/request", c.answer);
    OpenDeposit();
    Wallet("Nagad");
    // Eight characters including the quote, which is the length Nagad asks for, so the text passes
    // the check and also tests the escaping.
    Type(S::kDepositTxt, "TX\"12345");
    Type(S::kDepositAmount, "500");
    backend.seen.clear();
    Press(S::kDepositSend);
    Press(S::kDepositSend);  // a double tap files one deposit
    ASSERT_EQ(backend.To("/api/balance/request").size(), 1u);
    const auto sent = backend.To("/api/balance/request")[0].request;
    EXPECT_EQ(sent.url, kBase + "/api/balance/request");
    // The quote must go out escaped, otherwise it would end the JSON string early. The amount is
    // sent as a number, without quotes.
    EXPECT_EQ(sent.body, "{\"user_phone\":\"" + kPhone +
                             R"(","accType":"Nagad","amount":500,"txt":"TX\"12345"})");
    ASSERT_NE(sent.Header("Content-Type"), nullptr);
    EXPECT_EQ(*sent.Header("Content-Type"), "application/json");
    Run(0.5);
    EXPECT_EQ(BannerText(), c.shown);
    EXPECT_EQ(Banner().color, c.colour);
    EXPECT_EQ(Label(S::kDepositResponse), c.response);
    // Closing also clears the response and the amount, so the next case starts with an empty form.
    Close();
    EXPECT_EQ(Label(S::kDepositResponse), "");
    EXPECT_EQ(Field(S::kDepositAmount), "");
  }
}

TEST_F(DepositTest, FiledDepositClearsItsFormAndOnlyAFiledOne) {
  OpenDeposit();
  Wallet("Bkash");
  // Refused: the form stays filled for the user to correct or send again.
  backend.Answer("/api/balance/request", Answer(200, R"({"status":404,"message":"Duplicate"})"));
  Type(S::kDepositTxt, "ABCDE12345");
  Type(S::kDepositAmount, "500");
  Press(S::kDepositSend);
  Run(0.5);
  EXPECT_EQ(Field(S::kDepositTxt), "ABCDE12345");
  EXPECT_EQ(Field(S::kDepositAmount), "500");
  // Filed: the same transaction id cannot go a second time.
  backend.Answer("/api/balance/request", Answer(200, R"({"status":200,"message":"Saved"})"));
  // Nothing is typed again: the fields kept after the refusal are enough to send the deposit a
  // second time.
  Press(S::kDepositSend);
  Run(0.5);
  EXPECT_EQ(BannerText(), "Saved");
  EXPECT_EQ(Field(S::kDepositTxt), "");
  EXPECT_EQ(Field(S::kDepositAmount), "");
  // Both fields are empty now, and the message is the one about the transaction text, so that
  // check comes before the one on the amount.
  Press(S::kDepositSend);
  Run(0.5);
  // The refused one and the filed one; the third press sent nothing.
  EXPECT_EQ(backend.To("/api/balance/request").size(), 2u);
  EXPECT_EQ(BannerText(), "Transaction text field cannot be empty.");
}

TEST_F(DepositTest, DropDownListsEachTypeOnceWithItsLastNumber) {
  OpenDeposit();
  auto& dropdown = *device.Find(S::kDepositListChoice)->GetComponent<platform::Dropdown>();
  backend.Answer("/api/deposit/number/list",
                 Answer(200, R"({"status":200,"allAccountData":[{"type":"bkash","number":"1"},)"
                             R"({"type":"nagad","number":"2"},{"type":"bkash","number":"3"}]})"));
  Press(S::kDepositListLoad);
  Run(0.3);
  // "bkash" occurs twice, with the numbers 1 and 3. It keeps the place of its first entry and
  // takes the number of its last, which is why 3 is copied below.
  EXPECT_EQ(dropdown.options, (std::vector<std::string>{"bkash", "nagad"}));
  // Choosing entry 1 first makes the following choice of entry 0 a real change of selection.
  ASSERT_EQ(device.Events().Choose(S::kDepositListChoice, 1), platform::EventSystem::Result::Done);
  ASSERT_EQ(device.Events().Choose(S::kDepositListChoice, 0), platform::EventSystem::Result::Done);
  EXPECT_EQ(media.clipboard->GetText(), "3");
  EXPECT_EQ(Label(S::kDepositListCopied), "Copied Number: 3");
  // The typed reader needs a JSON number: a text status empties the list and logs.
  backend.Answer("/api/deposit/number/list",
                 Answer(200, R"({"status":"200","allAccountData":[]})"));
  Press(S::kDepositListLoad);
  Run(0.3);
  EXPECT_TRUE(dropdown.options.empty());
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Error parsing deposit number list response."));
  // Not JSON, or unreachable: the list stays as it was.
  backend.Answer("/api/deposit/number/list",
                 Answer(200, R"({"status":200,"allAccountData":[{"type":"x","number":"9"}]})"));
  // Loads a list with one known entry, so that the failing loads below have something they must
  // leave alone.
  Press(S::kDepositListLoad);
  Run(0.3);
  for (const auto& answer : {Answer(200, "nope"), Unreachable()}) {
    backend.Answer("/api/deposit/number/list", answer);
    Press(S::kDepositListLoad);
    Run(0.3);
    EXPECT_EQ(dropdown.options, std::vector<std::string>{"x"});
  }
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Error retrieving deposit number list: Cannot connect to destination host"));
}

class OlderFormTest : public MenuTest {
 protected:
  void SetUp() override {
    OpenQuietly();
    auto& root = device.CreateObject("OldDeposit");
    form = &root.AddComponent<DepositReq>();
    form->amountInputField =
        &device.CreateObject("Amount", &root).AddComponent<platform::InputField>();
    form->txtInputField = &device.CreateObject("Txt", &root).AddComponent<platform::InputField>();
    form->accTypeInputField =
        &device.CreateObject("Acc", &root).AddComponent<platform::InputField>();
    Run(0.1);
  }
  // Owned by the device. Set anew in SetUp for each test.
  DepositReq* form = nullptr;
};

TEST_F(OlderFormTest, SendsTheSpacedBodyToTheDoubledSlashPath) {
  backend.Answer("//api/balance/request",
                 Answer(200, R"({"status": 200, "message": "Data successfully saved"})"));
  // The type is set through the method and not typed into its field. The quote in it tests the
  // escaping.
  form->SetACC("Bk\"ash");
  form->txtInputField->SetText("TX1");
  form->amountInputField->SetText("500");
  form->SendDepoReq();
  // The first request is still unanswered, so this second call must not file the deposit twice.
  form->SendDepoReq();
  const auto sent = backend.To("//api/balance/request");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.url, "https://api.test//api/balance/request");
  // Compared character by character: this form puts a blank after each colon and comma, unlike the
  // body of the menu form.
  EXPECT_EQ(sent[0].request.body, "{\"user_phone\": \"" + kPhone +
                                      R"(", "accType": "Bk\"ash", "amount": 500, "txt": "TX1"})");
  ASSERT_NE(sent[0].request.Header("Content-Type"), nullptr);
  Run(0.3);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Deposit request successful!"));
  EXPECT_EQ(BannerText(), "Deposit request successful!");
  EXPECT_EQ(Banner().color, Color32::Green());
  // Filed: the same transaction id cannot go a second time.
  EXPECT_EQ(form->txtInputField->text(), "");
  EXPECT_EQ(form->amountInputField->text(), "");
  // The fields were cleared by the success, so this call has nothing valid to send and the count
  // stays at one.
  form->SendDepoReq();
  Run(0.3);
  EXPECT_EQ(backend.To("//api/balance/request").size(), 1u);
  // Compact spacing is not the answer this form knows.
  backend.Answer("//api/balance/request",
                 Answer(200, R"({"status":200,"message":"Data successfully saved"})"));
  // The fields have to be filled again, because filing the first deposit emptied them.
  form->txtInputField->SetText("TX2");
  form->amountInputField->SetText("500");
  form->SendDepoReq();
  Run(0.3);
  // The same JSON without blanks is reported as a failure, so success is recognised by the exact
  // text of the answer and not by its parsed status.
  EXPECT_EQ(BannerText(), "Deposit request failed. Check the response for details.");
  EXPECT_EQ(Banner().color, Color32::Red());
}

TEST_F(OlderFormTest, RefusesAmountsThatAreNotPositiveAsciiIntegers) {
  // Before, "-500", thirty digits and other scripts' digits all went out, and nothing was shown.
  for (const char* amount : {"", "12a", "-500", "0", "123456789012345678901234567890",
                             "\xE0\xA7\xAB\xE0\xA7\xA6\xE0\xA7\xA6"}) {
    SCOPED_TRACE(amount);
    // The transaction and account fields stay empty throughout this test, so the amount alone
    // decides whether a request goes out.
    form->amountInputField->SetText(amount);
    form->SendDepoReq();
    Run(0.3);
    EXPECT_TRUE(backend.To("//api/balance/request").empty());
    EXPECT_EQ(BannerText(), "Invalid amount.");
    EXPECT_EQ(Banner().color, Color32::Red());
  }
  // Now the amount is valid, and the network error on the banner proves that the request really
  // was sent.
  backend.Answer("//api/balance/request", Unreachable());
  form->amountInputField->SetText("500");
  form->SendDepoReq();
  Run(0.3);
  EXPECT_EQ(BannerText(), "Error: Cannot connect to destination host");
}

}  // namespace
}  // namespace wallet::testing
