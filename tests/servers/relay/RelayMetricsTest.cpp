// The operators' endpoint: /metrics and /health on a loopback port of their own, the relay's
// figures in the Prometheus text format.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "RelayFixtures.h"
#include "RelayTestKit.h"
#include "servers/metrics/MetricsEndpoint.h"
#include "servers/metrics/PrometheusText.h"

namespace servers::relay::testkit {
namespace {

namespace http = beast::http;
using servers::metrics::LatencyHistogram;
using servers::metrics::MetricsEndpoint;
using servers::metrics::PrometheusText;

// A default Answer has status 0, which no HTTP response carries, so a test can tell "nobody
// answered" from a refusal such as 404.
struct Answer {
  int status = 0;
  std::string contentType;
  std::string body;
};

// One request on a fresh connection; status 0 when nothing came back.
Answer Request(uint16_t port, const std::string& target, http::verb verb = http::verb::get) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.expires_after(std::chrono::seconds(5));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec)
    return {};
  // Synchronous reads ignore the stream's expiry: the socket's own time-out bounds them.
  timeval limit{2, 0};
  setsockopt(stream.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Beast writes HTTP/1.1 as 11. That version requires a Host field, which the next line sets.
  http::request<http::empty_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  // A connection closed without a response and a read that outlasts the two-second limit both end
  // up in `ec`, and so become the empty Answer.
  http::read(stream, buffer, res, ec);
  if (ec)
    return {};
  return {static_cast<int>(res.result_int()), std::string(res[http::field::content_type]),
          res.body()};
}

// The value of the sample written exactly `name` (labels included), or -1.
double Sample(const std::string& text, const std::string& name) {
  // The newline put in front lets a sample on the very first line match like the others and ties
  // the name to the start of a line, so the "# TYPE" lines do not match. The space after it keeps
  // a name from matching a longer one that begins the same way.
  const auto at = ("\n" + text).find("\n" + name + " ");
  if (at == std::string::npos)
    return -1;
  // The added newline shifts the search by one, so `at` is already where the name begins in
  // `text`. For "up 1\n" and "up", `at` is 0 and the number is read from index 3, past the name
  // and its space.
  return std::stod(text.substr(at + name.size() + 1));
}

TEST(MetricsEndpointTest, ServesMetricsAndHealthOnLoopbackAndRefusesTheRest) {
  // Atomic because the endpoint reads it on another thread: Request blocks the test's thread until
  // the answer is in.
  std::atomic<bool> healthy{true};
  MetricsEndpoint endpoint(
      [] { return std::string("up 1\n"); },
      [&] {
        return MetricsEndpoint::Health{healthy.load(), healthy ? "serving" : "draining"};
      });
  std::string error;
  // Port 0 lets the system choose a free port, so the requests below have to ask Port() for the
  // real one.
  ASSERT_TRUE(endpoint.Start(0, &error)) << error;
  EXPECT_EQ(endpoint.Url(), "http://127.0.0.1:" + std::to_string(endpoint.Port()));

  // A scraper that connects and says nothing holds up nobody else.
  asio::io_context io;
  // It stays open until the test ends, so the requests below and Stop() all run with a silent
  // client still connected.
  tcp::socket idle(io);
  idle.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint.Port()));

  const auto metrics = Request(endpoint.Port(), "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.body, "up 1\n");
  EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4; charset=utf-8");
  // A query string does not change which page is served.
  EXPECT_EQ(Request(endpoint.Port(), "/metrics?x=1").status, 200);
  EXPECT_EQ(Request(endpoint.Port(), "/health").body, "ok: serving\n");
  healthy = false;
  const auto draining = Request(endpoint.Port(), "/health");
  EXPECT_EQ(draining.status, 503);
  EXPECT_EQ(draining.body, "unavailable: draining\n");
  EXPECT_EQ(Request(endpoint.Port(), "/").status, 404);
  // A known path with the wrong method gives 405, while the unknown path above gives 404.
  EXPECT_EQ(Request(endpoint.Port(), "/metrics", http::verb::post).status, 405);

  // A port in use is a clear failure, not a silent second endpoint.
  MetricsEndpoint second([] { return std::string(); }, [] { return MetricsEndpoint::Health{}; });
  // This has to come before Stop(), while the first endpoint still holds the port.
  EXPECT_FALSE(second.Start(endpoint.Port(), &error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(endpoint.Port())), std::string::npos);
  endpoint.Stop();
  EXPECT_EQ(Request(endpoint.Port(), "/health").status, 0);
}

TEST(PrometheusTextTest, HistogramBucketsAreCumulativeAndLabelsEscaped) {
  LatencyHistogram h;
  // In microseconds. One value fits under 50, three under 100, four under 1000 and five under
  // 5000. The two-second one lies above the 1 s bound and shows up only in +Inf, which therefore
  // equals the count of 6.
  for (auto us : {10, 60, 60, 700, 3000, 2'000'000})
    h.Observe(std::chrono::microseconds(us));
  PrometheusText t;
  t.Histogram("d_seconds", "help", h.Read());
  t.Family("r_total", "counter", "by reason");
  // The label value holds a quote, a backslash and a real newline. Each must come out as a
  // two-character escape, or the newline would split the sample over two lines.
  t.Sample("r_total", {{"reason", "a\"b\\c\nd"}}, 3);
  const auto& text = t.Text();
  struct Case {
    const char* sample;
    double value;
  } cases[] = {
      {"d_seconds_bucket{le=\"5e-05\"}", 1},
      {"d_seconds_bucket{le=\"0.0001\"}", 3},
      {"d_seconds_bucket{le=\"0.001\"}", 4},
      {"d_seconds_bucket{le=\"0.005\"}", 5},
      {"d_seconds_bucket{le=\"1\"}", 5},
      {"d_seconds_bucket{le=\"+Inf\"}", 6},
      {"d_seconds_count", 6},
      {"r_total{reason=\"a\\\"b\\\\c\\nd\"}", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sample(text, c.sample), c.value) << c.sample << "\n" << text;
  // The sum is in seconds though the values went in as microseconds: 10 + 60 + 60 + 700 + 3000 +
  // 2000000 = 2003830 us. Adding fractions is inexact, hence the tolerance.
  EXPECT_NEAR(Sample(text, "d_seconds_sum"), 2.00383, 1e-6);
  EXPECT_NE(text.find("# TYPE d_seconds histogram\n"), std::string::npos);
}

TEST(RelayMetricsTest, TheRelayProcessCountsWhatItsDevicesDo) {
  RelayProcess relay({"--metrics-port", "0"});
  // Both ports were asked for as 0, so the announced line is the only place to learn them.
  const auto metricsUrl = relay.Announce().at("metrics").get<std::string>();
  ASSERT_EQ(metricsUrl.rfind("http://127.0.0.1:", 0), 0u) << relay.Announce();
  const uint16_t port = relay.Port();
  const uint16_t metricsPort = RelayProcess::PortOf(metricsUrl);

  RawClient host(port), guest(port), watcher(port), old(port);
  host.Join();
  guest.Join();
  watcher.Join();
  watcher.SendMessages({JoinLobbyRequest{}});
  host.SendMessages({CreateRoomRequest{"Metrics table", {}}});
  // Waiting for the host's first answer makes sure the room exists before the guest asks to join
  // it.
  ASSERT_TRUE(host.NextMessage());
  guest.SendMessages({JoinRoomRequest{"Metrics table"}});
  ASSERT_TRUE(guest.NextMessage());
  old.Hello(99);  // refused for its version
  EXPECT_FALSE(old.NextMessage());

  std::string text;
  // The relay's figures may trail what the devices have seen, so the page is fetched until the
  // lobby member is counted and the refused connection is gone. `text` keeps the last page
  // fetched, and the checks on it below all read that one snapshot.
  ASSERT_TRUE(WaitFor([&] {
    text = Request(metricsPort, "/metrics").body;
    return Sample(text, "threecard_relay_lobby_members") == 1 &&
           Sample(text, "threecard_relay_connections") == 3;
  })) << text;
  EXPECT_EQ(Sample(text, "threecard_relay_rooms"), 1);
  EXPECT_EQ(Sample(text, "threecard_relay_lobby_rooms"), 1);
  // The refused device counts here too: four were accepted, though only three are still connected.
  EXPECT_EQ(Sample(text, "threecard_relay_connections_accepted_total"), 4);
  EXPECT_EQ(Sample(text, "threecard_relay_refused_total{reason=\"version\"}"), 1);
  // Sample gives -1 for a missing line, so 0 also proves that a reason which has not occurred is
  // still listed.
  EXPECT_EQ(Sample(text, "threecard_relay_refused_total{reason=\"rate\"}"), 0);
  EXPECT_GE(Sample(text, "threecard_relay_messages_in_total"), 6);
  EXPECT_GE(Sample(text, "threecard_relay_messages_out_total"), 6);
  const double deliveries = Sample(text, "threecard_relay_delivery_seconds_count");
  EXPECT_GE(deliveries, 6);
  // The +Inf bucket takes in every delivery, so within one page it must equal the count.
  EXPECT_EQ(Sample(text, "threecard_relay_delivery_seconds_bucket{le=\"+Inf\"}"), deliveries);
  EXPECT_EQ(Request(metricsPort, "/health").status, 200);
  // The devices' port is not the operators'.
  EXPECT_NE(Request(port, "/metrics").status, 200);

  // A relay that ends badly says why on its stderr (a sanitizer's report, an escaped exception).
  EXPECT_EQ(relay.Terminate(), 0) << relay.Log();
}

// Cluster and metrics flags that cannot work are refused before anything starts.
TEST(RelayMetricsTest, FlagsThatCannotWorkAreRefusedAsBadUsage) {
  const char* cases[] = {
      "--metrics-port 70000",
      "--nats nats://127.0.0.1:1",                                     // no node id, no address
      "--nats nats://127.0.0.1:1 --node-id a",                         // no address
      "--nats nats://127.0.0.1:1 --node-id a --advertise http://x:1",  // not a relay address
      "--node-id a --advertise ws://x:1",                              // no NATS to join
      "--nats nats://127.0.0.1:1 --node-id a --advertise ws://x:1 --lease-ms 10",
  };
  for (const char* args : cases) {
    const std::string command =
        std::string(THREECARD_RELAY_BINARY) + " " + args + " >/dev/null 2>&1";
    // system() returns a wait status, not the exit code, so it has to be unpacked. Only exit code
    // 2 passes; a relay that fails in some other way does not count as refusing its flags.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}

}  // namespace
}  // namespace servers::relay::testkit
