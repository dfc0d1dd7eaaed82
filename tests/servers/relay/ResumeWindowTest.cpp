#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/write.hpp>

#include "RelayTestKit.h"

// Names of their own: the test programs are built a few files to a unit.
namespace servers::relay::resume_window_test {
namespace {

using namespace testkit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kWindow = 1.5;  // seconds, on both sides

RemoteCallRequest Numbered(int32_t value) {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 1001;
  call->name = "Ping";
  call->args = {value};
  return RemoteCallRequest{call};
}

// The numbers of the calls among `messages`; anything else (a departure, a disconnect) is -1.
std::vector<int32_t> Numbers(const std::vector<ServiceMessage>& messages) {
  std::vector<int32_t> out;
  for (const auto& m : messages) {
    const auto* arrived = std::get_if<RemoteCallArrived>(&m);
    out.push_back(arrived && !arrived->call->args.empty() &&
                          std::holds_alternative<int32_t>(arrived->call->args[0])
                      ? std::get<int32_t>(arrived->call->args[0])
                      : -1);
  }
  return out;
}

// A link between the device and the relay that can go quiet one way: with `Mute`, what the
// relay sends on a connection opened from then on stops after its handshake answer, while
// what the device sends still reaches the relay. So the relay takes each resume and its answer
// never arrives, as on a link lost between the two.
class OneWayLink {
 public:
  explicit OneWayLink(uint16_t relayPort)
      : relayPort_(relayPort),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneWayLink() {
    stopping_ = true;
    {
      std::lock_guard lock(mutex_);
      for (auto& s : sockets_) {
        beast::error_code ec;
        s->shutdown(tcp::socket::shutdown_both, ec);
      }
    }
    asio::io_context io;  // a blocked accept is woken by a last connection only
    tcp::socket wake(io);
    beast::error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : pumps_)
      t.join();
  }
  std::string Url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  void Mute(bool on) { muted_ = on; }

 private:
  void Serve() {
    for (;;) {
      auto device = std::make_shared<tcp::socket>(io_);
      beast::error_code ec;
      acceptor_.accept(*device, ec);
      if (ec || stopping_)
        return;
      auto relay = std::make_shared<tcp::socket>(io_);
      relay->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), relayPort_), ec);
      if (ec)
        continue;
      const bool muted = muted_;
      std::lock_guard lock(mutex_);
      sockets_.push_back(device);
      sockets_.push_back(relay);
      pumps_.emplace_back([device, relay] { Pump(*device, *relay, false); });
      pumps_.emplace_back([relay, device, muted] { Pump(*relay, *device, muted); });
    }
  }
  // Copies `from` to `to` until either closes; a muted copy stops after the handshake answer.
  static void Pump(tcp::socket& from, tcp::socket& to, bool muteAfterHandshake) {
    std::array<char, 4096> buffer;
    std::string head;
    bool quiet = false;
    for (;;) {
      beast::error_code ec;
      size_t n = from.read_some(asio::buffer(buffer), ec);
      if (ec)
        break;
      size_t pass = quiet ? 0 : n;
      if (muteAfterHandshake && !quiet) {
        head.append(buffer.data(), n);
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
          quiet = true;
          pass = n - (head.size() - (end + 4));
        }
      }
      asio::write(to, asio::buffer(buffer.data(), pass), ec);
      if (ec)
        break;
    }
    beast::error_code ec;
    from.shutdown(tcp::socket::shutdown_both, ec);
    to.shutdown(tcp::socket::shutdown_both, ec);
  }

  uint16_t relayPort_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false}, muted_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::vector<std::thread> pumps_;
  std::thread thread_;
};

// A host and a guest in room "W"; the guest reaches the relay through a link that can go quiet.
struct Table {
  RunningRelay relay;
  OneWayLink link;
  RelayTransport host, guest;
  static RelayServerOptions Relay(double window) {
    RelayServerOptions o;
    o.resume = true;
    o.resumeWindow = std::chrono::milliseconds(static_cast<int>(window * 1000));
    o.masterGrace = 60s;
    return o;
  }
  static RelayTransportOptions Device(const std::string& url, double window) {
    RelayTransportOptions o;
    o.url = url;
    o.resumeWindow = window;
    o.pingInterval = 0.2;  // a resume unanswered for two of these is tried again
    return o;
  }
  explicit Table(double window = kWindow)
      : relay(Relay(window)),
        link(relay.Port()),
        host(Device(relay.Url(), window)),
        guest(Device(link.Url(), window)) {}
  void Enter() {
    host.Send(ConnectRequest{});
    host.Send(CreateRoomRequest{"W", {}});
    ASSERT_EQ(Drain(host, 3, 5).size(), 3u);  // connected, created, joined
    guest.Send(ConnectRequest{});
    guest.Send(JoinRoomRequest{"W"});
    ASSERT_EQ(Drain(guest, 2, 5).size(), 2u);  // connected, joined
    ASSERT_EQ(Drain(host, 1, 5).size(), 1u);   // the guest entered
  }
};

// A resume the relay took, on a link lost before its answer came, is the last the relay heard
// of the device: the session is taken up again from there, though its first drop is longer ago
// than the window, and the table never sees the player leave.
TEST(ResumeWindowTest, AResumeTakenOnALaterLinkRestartsTheWindowOnBothSides) {
  // A window long enough that, on a loaded machine, the last resume taken is still well inside
  // it when the link comes back, though the first drop is further back than the window.
  constexpr double kLongWindow = 3.0;
  Table t(kLongWindow);
  ASSERT_NO_FATAL_FAILURE(t.Enter());
  t.host.Send(Numbered(1));
  ASSERT_EQ(Numbers(Drain(t.guest, 1, 5)), std::vector<int32_t>{1});

  const auto firstDrop = Clock::now();
  t.link.Mute(true);
  t.guest.DropLink(/*closeSocket=*/false, 0.8);
  for (int v = 2; v <= 5; ++v)
    t.host.Send(Numbered(v));
  // Back at 0.8 s: each resume is taken, its answer lost, and tried again.
  ASSERT_TRUE(WaitFor([&] { return t.relay.Counters().resumes >= 2; }, [&] { t.guest.Poll(); }));
  ASSERT_TRUE(WaitFor([&] { return Clock::now() - firstDrop > 3.3s; }, [&] { t.guest.Poll(); }));
  ASSERT_TRUE(t.guest.LinkDown());
  t.link.Mute(false);
  const auto got = Drain(t.guest, 4, 3);
  EXPECT_EQ(Numbers(got), (std::vector<int32_t>{2, 3, 4, 5}));
  EXPECT_TRUE(t.guest.IsOpen());
  EXPECT_EQ(t.guest.ResumeStats().drops, 1u);
  EXPECT_EQ(t.guest.ResumeStats().resumed, 1u);
  EXPECT_EQ(t.guest.ResumeStats().notResumed, 0u);
  EXPECT_EQ(t.guest.ResumeStats().leftWhileAway, 0u);  // a resumed drop is not a departure
  const auto c = t.relay.Counters();
  EXPECT_EQ(c.resumeExpired + c.resumeFailedWindow + c.resumeFailedUnknown, 0u);
  t.guest.Send(Numbered(6));
  EXPECT_EQ(Numbers(Drain(t.host, 1, 3)), std::vector<int32_t>{6});  // no departure first
}

// However many resumes are taken and their answers lost, a device gives its seat up by twice
// the window from its first drop.
TEST(ResumeWindowTest, ADeviceNeverWaitsPastTwiceTheWindowFromItsFirstDrop) {
  Table t;
  ASSERT_NO_FATAL_FAILURE(t.Enter());
  const auto firstDrop = Clock::now();
  t.link.Mute(true);
  t.guest.DropLink(/*closeSocket=*/false, 0.1);
  const auto got = Drain(t.guest, 1, 4 * kWindow);
  const double after = std::chrono::duration<double>(Clock::now() - firstDrop).count();
  ASSERT_EQ(Names(got), std::vector<std::string>{"Disconnected"});
  EXPECT_EQ(std::get<Disconnected>(got[0]).reason, "The link to the table was down for too long.");
  EXPECT_GE(after, 2 * kWindow);
  EXPECT_LT(after, 2 * kWindow + 1.5);        // room for a loaded machine, well short of 3 windows
  EXPECT_GE(t.relay.Counters().resumes, 2u);  // the tries were taken
}

// A player who leaves while the link is down (away, or waiting on a resume's answer) is not kept
// waiting for the link to come back, however long the window: the game hears at once that it
// has disconnected, and the relay lets the seat go when its window ends, or at once when the
// link is up to say so.
TEST(ResumeWindowTest, LeavingWhileTheLinkIsDownDisconnectsAtOnceWithALongWindow) {
  for (const bool resuming : {false, true}) {
    SCOPED_TRACE(resuming ? "waiting on a resume" : "away");
    Table t(60);
    ASSERT_NO_FATAL_FAILURE(t.Enter());
    if (resuming) {
      t.link.Mute(true);
      t.guest.DropLink(/*closeSocket=*/false, 0.1);
      ASSERT_TRUE(
          WaitFor([&] { return t.relay.Counters().resumes >= 1; }, [&] { t.guest.Poll(); }));
    } else {
      t.guest.DropLink(/*closeSocket=*/true, 30);
    }
    ASSERT_TRUE(t.guest.LinkDown());
    const auto asked = Clock::now();
    t.guest.Send(DisconnectRequest{});
    const auto got = Drain(t.guest, 1, 2);
    EXPECT_LT(Clock::now() - asked, 500ms);
    ASSERT_EQ(Names(got), std::vector<std::string>{"Disconnected"});
    EXPECT_EQ(std::get<Disconnected>(got[0]).reason, "Disconnected by the client.");
    EXPECT_FALSE(t.guest.LinkDown());
    EXPECT_TRUE(Drain(t.guest, 1, 0.3).empty());  // once, and no try to come back
    // The drop is counted as ended by leaving: neither taken up again nor refused.
    const auto& stats = t.guest.ResumeStats();
    EXPECT_EQ(stats.drops, 1u);
    EXPECT_EQ(stats.leftWhileAway, 1u);
    EXPECT_EQ(stats.resumed, 0u);
    EXPECT_EQ(stats.notResumed, 0u);
  }
}

}  // namespace
}  // namespace servers::relay::resume_window_test
