/*
 * Tests the HTTP client that answers from a handler function in the same process, on virtual time.
 * The handler runs inside Send, its answer is held until the latency has passed on the clock, and
 * Poll hands it over, so nothing here sleeps or opens a socket. The last tests put the client
 * behind HttpService and await it from a routine, where the fate of the owning component decides
 * whether the answer is applied. Dropping a handle releases its request, so a test keeps the
 * handle for as long as it wants the answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/Component.h"
#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"

namespace platform::http {
namespace {

HttpRequest Get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(InProcessHttpClientTest, AnswersArriveAfterTheLatencyInDeviceTime) {
  // Steps of 0.1 never land on the 0.25 latency, so rounding cannot decide the outcome: 0.2 is
  // clearly too early and 0.3 clearly late enough.
  VirtualClock clock(0.1);
  std::vector<std::string> seen;
  InProcessHttpClient client(
      clock,
      [&](const HttpRequest& r) {
        seen.push_back(r.url);
        // The fields are the result, the status, the body and the error text, in that order.
        return HttpResponse{HttpResult::Success, 200, "ok:" + r.url, {}};
      },
      0.25);
  auto handle = client.Send(Get("/a"));
  // The server sees the request when it is sent; the answer waits for the latency.
  EXPECT_EQ(seen, std::vector<std::string>{"/a"});
  EXPECT_FALSE(handle.Done());
  client.Poll();  // t = 0.0
  clock.Advance();
  clock.Advance();
  client.Poll();  // t = 0.2 < 0.25
  EXPECT_FALSE(handle.Done());
  clock.Advance();
  client.Poll();  // t = 0.3
  ASSERT_TRUE(handle.Done());
  EXPECT_EQ(handle.Response().result, HttpResult::Success);
  EXPECT_EQ(handle.Response().text, "ok:/a");
  EXPECT_EQ(client.Pending(), 0u);
}

TEST(InProcessHttpClientTest, ZeroLatencyStillCompletesOnlyFromPoll) {
  VirtualClock clock;
  InProcessHttpClient client(clock, [](const HttpRequest&) {
    return HttpResponse{HttpResult::Success, 200, "x", {}};
  });
  int calls = 0;
  // Even with no latency the answer may not come from inside Send, or it would be there before the
  // caller had a chance to attach OnDone.
  auto handle = client.Send(Get("/"));
  handle.OnDone([&](const HttpResponse&) { ++calls; });
  EXPECT_EQ(calls, 0);
  client.Poll();
  EXPECT_EQ(calls, 1);
  // A second Poll shows that a finished request is not delivered again.
  client.Poll();
  EXPECT_EQ(calls, 1);
}

// `fromHandler` is mostly marked Success whatever its status; `result` and `error` are what the
// client must make of it.
struct ClassifyCase {
  HttpResponse fromHandler;
  HttpResult result;
  std::string error;
};

// A handler's Success is judged again by status: 200 to 299 stays Success, while the redirects and
// the codes from 399 up become ProtocolError with a status line as the error. A code without a
// known reason phrase ends after the number, as in "HTTP/1.1 399". Failures the handler reports
// itself pass through with their own text, even beside a status of 200.
TEST(InProcessHttpClientTest, HandlerAnswersAreClassifiedLikeTheWire) {
  const std::vector<ClassifyCase> cases = {
      {{HttpResult::Success, 200, "{}", {}}, HttpResult::Success, ""},
      {{HttpResult::Success, 204, "", {}}, HttpResult::Success, ""},
      {{HttpResult::Success, 299, "", {}}, HttpResult::Success, ""},
      // Redirects are not followed, and their bodies are not the backend's answer.
      {{HttpResult::Success, 301, "{\"status\":200}", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 301 Moved Permanently"},
      {{HttpResult::Success, 302, "{\"status\":200}", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 302 Found"},
      {{HttpResult::Success, 307, "", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 307 Temporary Redirect"},
      {{HttpResult::Success, 308, "", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 308 Permanent Redirect"},
      {{HttpResult::Success, 399, "", {}}, HttpResult::ProtocolError, "HTTP/1.1 399"},
      {{HttpResult::Success, 400, "{\"status\":400}", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 400 Bad Request"},
      {{HttpResult::Success, 500, "{\"status\":500}", {}},
       HttpResult::ProtocolError,
       "HTTP/1.1 500 Internal Server Error"},
      {{HttpResult::Success, 599, "", {}}, HttpResult::ProtocolError, "HTTP/1.1 599"},
      {{HttpResult::ConnectionError, 0, "", "Cannot resolve destination host"},
       HttpResult::ConnectionError,
       "Cannot resolve destination host"},
      {{HttpResult::DataProcessingError, 200, "", "bad encoding"},
       HttpResult::DataProcessingError,
       "bad encoding"},
  };
  // The clock is never advanced, so one Poll per case is enough only because the default latency
  // is zero.
  VirtualClock clock;
  for (const auto& c : cases) {
    InProcessHttpClient client(clock, [&](const HttpRequest&) { return c.fromHandler; });
    auto handle = client.Send(Get("/"));
    client.Poll();
    ASSERT_TRUE(handle.Done());
    EXPECT_EQ(handle.Response().result, c.result) << c.fromHandler.responseCode;
    EXPECT_EQ(handle.Response().error, c.error);
    // The body is kept even for protocol errors (a few readers want it).
    EXPECT_EQ(handle.Response().text, c.fromHandler.text);
  }
}

TEST(InProcessHttpClientTest, ReleasedRequestIsNeverAnswered) {
  VirtualClock clock;
  InProcessHttpClient client(
      clock,
      [](const HttpRequest&) {
        return HttpResponse{HttpResult::Success, 200, "x", {}};
      },
      1.0);
  int calls = 0;
  {
    auto handle = client.Send(Get("/"));
    handle.OnDone([&](const HttpResponse&) { ++calls; });
    EXPECT_EQ(client.Pending(), 1u);
  }  // owner gone
  // Checked with no Poll in between: letting go of the handle takes the request out at once.
  EXPECT_EQ(client.Pending(), 0u);
  for (int i = 0; i < 60; ++i) {
    clock.Advance();
    client.Poll();
  }
  EXPECT_EQ(calls, 0);
}

TEST(InProcessHttpClientTest, AnswersArriveInDueOrderAndCallbacksMaySendMore) {
  VirtualClock clock(0.1);
  double latency = 0.5;
  InProcessHttpClient client(
      clock,
      [](const HttpRequest& r) {
        return HttpResponse{HttpResult::Success, 200, r.url, {}};
      },
      latency);
  std::vector<std::string> order;
  auto slow = client.Send(Get("slow"));
  // A new latency counts only for requests sent after it. `slow` stays due at 0.5 and `fast` is
  // due at 0.1; `follow`, sent from the callback of `fast`, is due at about 0.2 and so still
  // overtakes `slow`.
  client.SetLatency(0.1);
  auto fast = client.Send(Get("fast"));
  // Lives outside the callback because a handle local to it would release the new request as soon
  // as the callback returned.
  HttpRequestHandle follow;
  slow.OnDone([&](const HttpResponse& r) { order.push_back(r.text); });
  fast.OnDone([&](const HttpResponse& r) {
    order.push_back(r.text);
    follow = client.Send(Get("follow"));
    follow.OnDone([&](const HttpResponse& f) { order.push_back(f.text); });
  });
  for (int i = 0; i < 10; ++i) {
    clock.Advance();
    client.Poll();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "follow", "slow"}));
}

TEST(InProcessHttpClientTest, WithoutHandlerEveryRequestIsAConnectionError) {
  VirtualClock clock;
  // A null handler is allowed: the request is still accepted, and the failure arrives through Poll
  // like an ordinary answer.
  InProcessHttpClient client(clock, nullptr);
  auto handle = client.Send(Get("/"));
  client.Poll();
  ASSERT_TRUE(handle.Done());
  EXPECT_EQ(handle.Response().result, HttpResult::ConnectionError);
  EXPECT_FALSE(handle.Response().error.empty());
}

// A routine awaits a request; when its component goes away mid-wait the request is released.
class Fetcher : public Component {
 public:
  std::string url;
  std::vector<HttpResponse> answers;
  Routine Fetch() {
    HttpRequest r;
    r.url = url;
    // The handle is a temporary that lives in the routine's frame while it waits, so destroying
    // the routine also releases the request.
    auto response = co_await HttpService::Get(GetDevice())->Send(r);
    answers.push_back(response);
  }
};

class HttpRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client runs on the device's own clock, so stepping the device is what makes the 0.5
    // latency pass. The handler counts in `served` when a request is sent, not when it is
    // answered.
    client = std::make_shared<InProcessHttpClient>(
        device.GetClock(),
        [this](const HttpRequest& r) {
          ++served;
          return HttpResponse{HttpResult::Success, 200, "body of " + r.url, {}};
        },
        0.5);
    HttpService::Install(device, client);
  }
  Device device;
  std::shared_ptr<InProcessHttpClient> client;
  int served = 0;
};

TEST_F(HttpRoutineTest, RoutineResumesWithTheAnswer) {
  auto& f = device.CreateObject("f").AddComponent<Fetcher>();
  f.url = "/x";
  device.Step();
  f.StartCoroutine(f.Fetch());
  // No step has been taken since the start, so this shows that the routine runs up to its first
  // wait inside StartCoroutine.
  EXPECT_EQ(served, 1);
  // 0.4 is short of the 0.5 latency; the further 0.2 brings the total to 0.6, past it.
  device.RunFor(0.4);
  EXPECT_TRUE(f.answers.empty());
  device.RunFor(0.2);
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].text, "body of /x");
}

TEST_F(HttpRoutineTest, DestroyedOwnerReleasesTheRequest) {
  auto& object = device.CreateObject("f");
  auto& f = object.AddComponent<Fetcher>();
  // The Ref turns false once the component is gone, whereas the plain reference `f` must not be
  // touched after that.
  Ref<Fetcher> ref(f);
  device.Step();
  f.StartCoroutine(f.Fetch());
  EXPECT_EQ(client->Pending(), 1u);
  device.Destroy(object);
  device.Step();
  EXPECT_FALSE(ref);
  EXPECT_EQ(client->Pending(), 0u);
  device.RunFor(1.0);  // nothing is applied to the gone component
}

TEST_F(HttpRoutineTest, DeactivatedOwnerNeverAppliesTheAnswer) {
  auto& object = device.CreateObject("f");
  auto& f = object.AddComponent<Fetcher>();
  device.Step();
  f.StartCoroutine(f.Fetch());
  object.SetActive(false);
  device.RunFor(1.0);
  // An answer that had been delivered would also leave nothing pending after 1.0, so it is the
  // empty list below that proves it was not applied.
  EXPECT_EQ(client->Pending(), 0u);
  EXPECT_TRUE(f.answers.empty());
}

}  // namespace
}  // namespace platform::http
