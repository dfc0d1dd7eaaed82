/*
 * Checks how the chip balance travels between the session and the backend through three routes:
 * the repeated poll, the write of an absolute amount, and the decrement. The shared state is
 * login->balance, a decimal string that all three can change. BalanceUpdate sets it at once and
 * sends its writes one after another, GetBalanceUpdate takes over a polled value unless a newer
 * write is under way, and BalanceDecrement lowers it only after an accepted answer. The fixture's
 * backend records requests and gives scripted answers, while the client's latency and Run decide
 * which answer comes first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "backend/BackendRequest.h"
#include "backend/UserDetailsFetch.h"
#include "wallet/BalanceDecrement.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/DeveloperTools.h"
#include "wallet/GetBalanceUpdate.h"
#include "wallet/WalletObjects.h"

namespace wallet::testing {
namespace {

// Tests compare bodies as whole strings, so key order, the absence of blanks and the unquoted
// amount are all part of the expectation.
std::string UpdateBody(int amount) {
  return "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":" + std::to_string(amount) + "}";
}

TEST_F(MenuTest, PollRunsAtStartAndEverySevenSeconds) {
  Open();
  // Long enough for the poll at 21 s and short of the one at 28 s, which is why exactly four are
  // expected.
  Run(21.5);
  std::vector<double> times;
  for (const auto& s : backend.To("/api/balance/")) {
    times.push_back(s.time);
    EXPECT_EQ(s.request.url, kBase + "/api/balance/" + kPhone);
    EXPECT_EQ(s.request.method, platform::http::HttpMethod::Get);
    ASSERT_NE(s.request.Header("Content-Type"), nullptr);
    EXPECT_EQ(*s.request.Header("Content-Type"), "application/json");
  }
  // Start (the first frame), then 7, 14 and 21 seconds after it.
  ASSERT_EQ(times.size(), 4u);
  // Each time is measured from the first poll rather than from the one before, so a small delay
  // repeated on each round would add up and fail. The slack is a thirtieth of a second.
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(times[i] - times[0], 7.0 * static_cast<double>(i), 1.0 / 30 + 1e-9);
}

TEST_F(MenuTest, PollWithoutPhoneSendsNothing) {
  // Cleared before the scene opens, because the first poll already goes out on the first frame.
  login->phoneNumber.clear();
  Open();
  // Covers the poll at the start and the one at 7 s, so neither of them may send.
  Run(8);
  EXPECT_TRUE(backend.To("/api/balance/").empty());
  EXPECT_EQ(Label(MainMenuScene::kBalancePoll), "Phone number cannot be empty.");
}

struct PollCase {
  const char* name;
  HttpResponse answer;
  std::string session;  // balance afterwards; starts at "2040"
  // The loop empties the label before each poll, so an empty string here means that no text was
  // left for the user.
  std::string label;
  // nullopt leaves the log unchecked. It does not demand that nothing was logged.
  std::optional<std::string> errorLog;
};

TEST_F(MenuTest, EachPollAnswerIsHandledAsItsCase) {
  // A balance may come as text or as a number, and "1500.00" is stored as "1500". "1500.50" is not
  // rounded but rejected, and the session stays as it was. The refused row arrives with HTTP 200
  // and carries its 404 in the body: the label stays general while the log gets the backend's
  // reason.
  const std::vector<PollCase> cases = {
      {"text balance", Answer(200, R"({"status":200,"balance":"1500"})"), "1500", "Balance: 1500",
       std::nullopt},
      {"number balance", Answer(200, R"({"status":200,"balance":1500})"), "1500", "Balance: 1500",
       std::nullopt},
      {"text status", Answer(200, R"({"status":"200","balance":"1500"})"), "1500", "Balance: 1500",
       std::nullopt},
      {"whole decimal", Answer(200, R"({"status":200,"balance":"1500.00"})"), "1500",
       "Balance: 1500", std::nullopt},
      {"fraction", Answer(200, R"({"status":200,"balance":"1500.50"})"), "2040", "",
       "Unreadable balance: 1500.50"},
      {"refused", Answer(200, R"({"status":404,"message":"No user"})"), "2040",
       "Failed to get balance.", "Failed to get balance: No user"},
      {"not json", Answer(200, "<html>"), "2040", "", std::nullopt},
      {"unreachable", Unreachable(), "2040", "Error: Cannot connect to destination host",
       "Error: Cannot connect to destination host"},
      {"http 500", Answer(500, R"({"status":500})"), "2040",
       "Error: HTTP/1.1 500 Internal Server Error", std::nullopt},
  };
  Open();
  Run(0.5);
  auto* poll = device.FindObjectOfType<GetBalanceUpdate>();
  ASSERT_NE(poll, nullptr);
  // Nine cases of 0.3 s after the first 0.5 s end at 3.2 s, before the automatic poll at 7 s, so
  // each answer belongs to the explicit GetBalance call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    login->balance = "2040";
    poll->balanceText->text.clear();
    device.Log().Clear();
    backend.Answer("/api/balance/", c.answer);
    poll->GetBalance();
    Run(0.3);
    EXPECT_EQ(login->balance, c.session);
    EXPECT_EQ(poll->balanceText->text, c.label);
    if (c.errorLog) {
      EXPECT_TRUE(Logged(DeviceLog::Level::Error, *c.errorLog));
    }
  }
}

// A backend that keeps the balance whose write arrives last. Arrival is send time plus the
// latency the test gives that write, so writes can overtake each other as on a real network.
struct ArrivalOrderBackend {
  // Empty until a first write arrives, so "nothing written" can be told apart from a balance of 0.
  std::optional<int> kept;
  // Below any device time, so the first write is accepted even if it arrives at 0.
  double keptArrival = -1;
  // Called when the request is sent, with the time at which it would arrive. A write with a later
  // arrival therefore wins whatever the order of the calls.
  void Arrive(const std::string& body, double arrival) {
    const auto at = body.find("\"balanceAmount\":");
    if (at == std::string::npos)
      return;
    if (arrival >= keptArrival) {
      // 16 is the length of the quoted key with its colon, so the number starts there. stoi stops
      // at the closing brace: from ...:400} it reads 400.
      kept = std::stoi(body.substr(at + 16));
      keptArrival = arrival;
    }
  }
};

TEST_F(MenuTest, WritesSentTogetherCanLeaveAStaleBalanceButQueuedOnesCannot) {
  OpenQuietly();
  ArrivalOrderBackend model;
  // Must be kept equal to the client's latency, since the handlers use it to work out the arrival
  // while the client uses its own value to deliver the answer.
  double nextLatency = 0;
  backend.Route("/api/balance/update", [&](const HttpRequest& r) {
    model.Arrive(r.body, device.Time() + nextLatency);
    return Answer(200, R"({"status":200})");
  });
  auto send = [&](int amount, double latency) {
    nextLatency = latency;
    client->SetLatency(latency);
    auto* writer = BalanceUpdate::Instance.Get(device);
    writer->SendBalanceUpdateRequest(amount);
  };

  // Without the queue: two writes in flight, the older one slower, and it is the one kept.
  {
    ArrivalOrderBackend naive;
    backend.Route("/api/naive", [&](const HttpRequest& r) {
      naive.Arrive(r.body, device.Time() + nextLatency);
      return Answer(200, "{}");
    });
    nextLatency = 2.0;
    client->SetLatency(2.0);
    auto first = backend::BackendRequest::Send(
        device, backend::BackendRequest::JsonPost(kBase + "/api/naive", UpdateBody(1000)));
    nextLatency = 0.1;
    client->SetLatency(0.1);
    // The write of 1000 arrives after 2.0 s and this one after 0.1 s. The older amount lands last
    // and replaces the newer.
    auto second = backend::BackendRequest::Send(
        device, backend::BackendRequest::JsonPost(kBase + "/api/naive", UpdateBody(400)));
    Run(2.5);
    EXPECT_EQ(naive.kept, 1000);  // stale: the device last set 400
  }

  // Through the writer: the second waits for the first, the third replaces it while waiting.
  send(1000, 2.0);
  // Only one value waits behind the write in flight, and it is the newest: 400 takes the place of
  // 700, which is never sent.
  send(700, 0.1);
  send(400, 0.1);
  // Read before any frame has run, so the first write leaves during the call itself and the other
  // two are held back.
  EXPECT_EQ(backend.Bodies("/api/balance/update"), std::vector<std::string>{UpdateBody(1000)});
  // 2.0 s for the first answer plus 0.1 s for the second fit well within 3 s.
  Run(3);
  EXPECT_EQ(backend.Bodies("/api/balance/update"),
            (std::vector<std::string>{UpdateBody(1000), UpdateBody(400)}));
  EXPECT_EQ(model.kept, 400);
  const auto update = backend.To("/api/balance/update")[0].request;
  EXPECT_EQ(update.url, kBase + "/api/balance/update");
  ASSERT_NE(update.Header("Content-Type"), nullptr);
  EXPECT_EQ(*update.Header("Content-Type"), "application/json");
  EXPECT_FALSE(BalanceUpdate::Instance.Get(device)->Busy());
}

TEST_F(MenuTest, FailedWriteIsRetriedWithTheNewestValueAfterGrowingPauses) {
  OpenQuietly();
  // The handler tests the count before lowering it, so 3, 2 and 1 fail and the fourth attempt
  // succeeds.
  int failuresLeft = 3;
  backend.Route("/api/balance/update", [&](const HttpRequest&) {
    return failuresLeft-- > 0 ? Unreachable() : Answer(200, "{}");
  });
  auto* writer = BalanceUpdate::Instance.Get(device);
  writer->SendBalanceUpdateRequest(0);
  Run(0.5);  // the first attempt failed at 0.1 s; the retry is due at 1.1 s
  writer->SendBalanceUpdateRequest(250);  // set while the retry waits: this one goes next
  // The attempts fall at about 0, 1.1, 3.2 and 7.3 s, and this run ends at 10.5 s, so a needless
  // fifth attempt would have time to show up.
  Run(10);
  const auto sent = backend.To("/api/balance/update");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].request.body, UpdateBody(0));
  // A retry takes the newest value at the moment it is sent, not the value that failed, so the old
  // 0 goes out only once.
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].request.body, UpdateBody(250));
  // Pauses of 1, 2 and 4 seconds after each failed answer (which takes 0.1 s).
  const double expected[] = {1.1, 2.1, 4.1};
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_NEAR(sent[i].time - sent[i - 1].time, expected[i - 1], 0.07) << i;
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Balance update failed: Cannot connect to destination host; retrying in 1 s"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Balance update failed: Cannot connect to destination host; retrying in 4 s"));
  EXPECT_FALSE(writer->Busy());
}

TEST_F(MenuTest, WriteInFlightCompletesAcrossASceneLoad) {
  OpenQuietly();
  // One second keeps the first write unanswered while the scene is replaced right after it.
  client->SetLatency(1.0);
  backend.Answer("/api/balance/update", Answer(200, "{}"));
  BalanceUpdate::Instance.Get(device)->SendBalanceUpdateRequest(900);
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(0.2);
  // Still waiting on the first answer: a second value queues behind it on the same writer.
  BalanceUpdate::Instance.Get(device)->SendBalanceUpdateRequest(800);
  Run(3);
  // Both amounts arrive, each once and in order. Had the load dropped the writer, the 800 would
  // have gone out at once or the 900 would have lost its place in the queue.
  EXPECT_EQ(backend.Bodies("/api/balance/update"),
            (std::vector<std::string>{UpdateBody(900), UpdateBody(800)}));
  // The writer is the device's one persistent wallet object, the same before and after.
  EXPECT_EQ(EnsureWalletObjects(device), &BalanceUpdate::Instance.Get(device)->gameObject());
}

TEST_F(MenuTest, SuccessfulWriteRefreshesTheLiveProfileOnly) {
  OpenQuietly();
  backend.Answer("/api/balance/update", Answer(200, "{}"));
  BalanceUpdate::Instance.Get(device)->SendBalanceUpdateRequest(10);
  Run(0.5);
  // A successful write makes the profile view fetch the user's details again, once per write.
  EXPECT_EQ(backend.To("/api/user/details/").size(), 1u);
  // In a scene without a profile view nothing further is sent.
  ASSERT_TRUE(device.Scenes().LoadScene(3));
  Run(0.1);
  // Empties the record, so that the counts below cover only what is sent in the new scene.
  backend.seen.clear();
  BalanceUpdate::Instance.Get(device)->SendBalanceUpdateRequest(20);
  Run(0.5);
  EXPECT_EQ(backend.To("/api/balance/update").size(), 1u);
  EXPECT_TRUE(backend.To("/api/user/details/").empty());
}

TEST_F(MenuTest, PollAnswerOlderThanAWriteDoesNotOverwriteTheSession) {
  OpenQuietly();
  backend.Answer("/api/balance/", Answer(200, R"({"status":200,"balance":"1000"})"));
  backend.Answer("/api/balance/update", Answer(200, "{}"));
  // A finished write also triggers a profile refresh. Giving it the same 500 keeps the refresh
  // from disturbing the check on the session.
  backend.Answer("/api/user/details/", Answer(200, R"({"status":200,"balance":"500"})"));
  auto* poll = device.FindObjectOfType<GetBalanceUpdate>();
  // The request leaves before the write, so its 1000 is already out of date when the answer comes
  // in. Taking it over would give the player back chips already spent.
  poll->GetBalance();  // the backend still holds 1000
  login->balance = "500";
  BalanceUpdate::Instance.Get(device)->SendBalanceUpdateRequest(500);
  Run(1);
  EXPECT_EQ(login->balance, "500");
  EXPECT_TRUE(
      Logged(DeviceLog::Level::Info, "Balance poll skipped: a newer balance is being written"));
  // The next poll, sent after the write settled, is taken.
  backend.Answer("/api/balance/", Answer(200, R"({"status":200,"balance":"480"})"));
  // No write is pending any more, so the backend's lower figure counts as news and replaces the
  // 500.
  poll->GetBalance();
  Run(0.5);
  EXPECT_EQ(login->balance, "480");
}

TEST_F(MenuTest, EveryReportedBalanceBecomesTheSessionBalance) {
  OpenQuietly();
  // With a second of latency the checks straight after each call run before any answer is in, so
  // the session can have changed only through the call itself.
  client->SetLatency(1.0);
  backend.Answer("/api/balance/update", Answer(200, "{}"));
  auto* writer = BalanceUpdate::Instance.Get(device);
  // At once, before the backend has answered, and for a value waiting behind one in flight.
  writer->SendBalanceUpdateRequest(1700);
  EXPECT_EQ(login->balance, "1700");
  // Waits behind the 1700, yet the session takes it over at once, since the session follows the
  // reported value and not the progress of the queue.
  writer->SendBalanceUpdateRequest(1620);
  EXPECT_EQ(login->balance, "1620");
  // A failed write does not take the chips back: the player still has them.
  backend.Answer("/api/balance/update", Unreachable());
  writer->SendBalanceUpdateRequest(0);
  Run(1.5);
  EXPECT_EQ(login->balance, "0");
}

TEST_F(MenuTest, TypedUpdateAndDecrementSendTheirBodies) {
  OpenQuietly();
  auto& screen = device.CreateObject("DeveloperScreen");
  auto& decrement = screen.AddComponent<BalanceDecrement>();
  auto& typed = device.CreateObject("Amount", &screen).AddComponent<platform::InputField>();
  decrement.amountWritten = &typed;
  auto& reply = device.CreateObject("Reply", &screen).AddComponent<platform::Text>();
  decrement.responseText = &reply;
  auto* writer = BalanceUpdate::Instance.Get(device);
  // The writer outlives the scene, so it is handed this screen's field and label. Both components
  // share them, which lets one test read the reply of either.
  writer->amountWritten = &typed;
  writer->responseText = &reply;
  Run(0.1);
  backend.Answer("/api/balance/decrement", Answer(200, R"({"ok":true})"));
  backend.Answer("/api/balance/update", Answer(200, "{}"));

  struct Case {
    const char* typed;
    bool decrementSent;  // a zero or negative decrement would credit the account
    std::string reply;
  };
  // 99999999999 does not fit into a 32-bit integer and is refused like text, instead of being cut
  // down to some other amount.
  const std::vector<Case> cases = {
      {"50", true, R"({"ok":true})"},
      {"abc", false, "Error: Invalid input"},
      {"0", false, "Error: Invalid input"},
      {"-50", false, "Error: Invalid input"},
      {"99999999999", false, "Error: Invalid input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    backend.seen.clear();
    reply.text.clear();
    typed.SetText(c.typed);
    decrement.DecrementBalance();
    Run(0.3);
    EXPECT_EQ(backend.To("/api/balance/decrement").size(), c.decrementSent ? 1u : 0u);
    EXPECT_EQ(reply.text, c.reply);
  }
  backend.seen.clear();
  typed.SetText("50");
  decrement.DecrementBalance();
  // Read before any frame runs, so the request leaves within the call. The account key is "phone"
  // here and not "user_id" as in an update, and the amount is a bare number.
  EXPECT_EQ(backend.Bodies("/api/balance/decrement"),
            std::vector<std::string>{"{\"phone\":\"" + kPhone + "\",\"amount\":50}"});
  Run(0.3);
  // The typed absolute balance is a developer's tool: off, nothing typed is sent.
  typed.SetText("500");
  writer->BUpdateWithdraw();
  Run(0.5);
  EXPECT_TRUE(backend.To("/api/balance/update").empty());
  EXPECT_EQ(reply.text, "Typed balance updates are for developers only; nothing was sent.");
  // Two decrements of 50 went out above, but their answer {"ok":true} carries no status, so they
  // do not count as accepted and the session still holds its starting 2040.
  EXPECT_EQ(login->balance, "2040");
  // On, it sends what was typed, but never less than nothing.
  DeveloperTools tools;
  tools.balanceTools = true;
  // Installed on the device, so the tools stay on for the rest of the test. The local object has
  // been moved from and should not be read again.
  DeveloperTools::Install(device, std::move(tools));
  for (const char* refused : {"-50", "-1", "x", ""}) {
    SCOPED_TRACE(refused);
    reply.text.clear();
    typed.SetText(refused);
    writer->BUpdateWithdraw();
    EXPECT_EQ(reply.text, "Error: Invalid input");
  }
  // Zero is a valid absolute balance, although a decrement of zero is refused.
  typed.SetText("0");
  writer->BUpdateWithdraw();
  Run(0.5);
  // The record was last cleared before the tools were switched on, so the single body also proves
  // that the four refused entries sent nothing.
  EXPECT_EQ(backend.Bodies("/api/balance/update"), std::vector<std::string>{UpdateBody(0)});
  EXPECT_EQ(login->balance, "0");
  // A second decrement screen stands down for the first.
  platform::Ref<BalanceDecrement> second(
      device.CreateObject("Second").AddComponent<BalanceDecrement>());
  // The second component is removed during this run. It is held through a Ref because a plain
  // pointer would be left dangling, while the Ref reports that it is empty.
  Run(0.1);
  EXPECT_EQ(BalanceDecrement::Instance.Get(device), &decrement);
  EXPECT_TRUE(second.IsEmpty());
}

TEST_F(MenuTest, AcceptedDecrementLowersTheSessionOnceForADoubleTap) {
  OpenQuietly();
  auto& screen = device.CreateObject("DecrementScreen");
  auto& decrement = screen.AddComponent<BalanceDecrement>();
  auto& typed = device.CreateObject("Amount", &screen).AddComponent<platform::InputField>();
  decrement.amountWritten = &typed;
  Run(0.1);
  struct Case {
    const char* name;
    HttpResponse answer;
    std::string session;  // starts at "2040"; 50 is taken
  };
  // If the answer names a balance, the session takes it; if not, the amount is subtracted: 2040 -
  // 50 = 1990. The "refused" row comes with HTTP 200, so the status in the body has to be checked
  // as well before any chips are taken.
  const std::vector<Case> cases = {
      {"with its balance", Answer(200, R"({"status":200,"message":"ok","balance":"1990"})"),
       "1990"},
      {"balance as a number", Answer(200, R"({"status":200,"balance":1990})"), "1990"},
      {"without a balance", Answer(200, R"({"status":200,"message":"ok"})"), "1990"},
      {"refused", Answer(200, R"({"status":400,"message":"Insufficient balance."})"), "2040"},
      {"http error", Answer(400, R"({"status":400})"), "2040"},
      {"unreachable", Unreachable(), "2040"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    login->balance = "2040";
    backend.seen.clear();
    backend.Answer("/api/balance/decrement", c.answer);
    typed.SetText("50");
    decrement.DecrementBalance();
    // Must be ignored while the first is pending. Two requests would take 100 from the account.
    decrement.DecrementBalance();  // a double tap before the answer
    EXPECT_TRUE(decrement.Pending());
    Run(0.5);
    EXPECT_EQ(backend.To("/api/balance/decrement").size(), 1u);
    EXPECT_EQ(login->balance, c.session);
    EXPECT_FALSE(decrement.Pending());
  }
  // Once answered, the next press goes.
  backend.seen.clear();
  // The field still holds 50 after the failed last case, so the same amount can be sent again
  // without typing it anew.
  decrement.DecrementBalance();
  Run(0.5);
  EXPECT_EQ(backend.To("/api/balance/decrement").size(), 1u);
}

}  // namespace
}  // namespace wallet::testing
