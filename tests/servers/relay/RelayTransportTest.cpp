#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "RelayTestKit.h"

namespace servers::relay {
namespace {

using namespace testkit;

// `host` creates room "R" and `guest` joins it, each through its own transport.
void EnterRoomThrough(RelayTransport& host, RelayTransport& guest) {
  host.Send(ConnectRequest{});
  host.Send(CreateRoomRequest{"R", {}});
  ASSERT_EQ(Drain(host, 3).size(), 3u);  // connected, created, joined
  guest.Send(ConnectRequest{});
  guest.Send(JoinRoomRequest{"R"});
  ASSERT_EQ(Drain(guest, 2).size(), 2u);  // connected, joined
  ASSERT_EQ(Names(Drain(host, 1)), std::vector<std::string>{"PlayerEntered"});
}

// A certificate for "localhost", made for the test by the openssl tool.
struct TestCertificate {
  std::filesystem::path dir;
  std::string cert, key;
  TestCertificate() {
    dir = std::filesystem::temp_directory_path() / ("relay-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ~TestCertificate() { std::filesystem::remove_all(dir); }
};

TEST(RelayTransportTest, WssIsVerifiedAgainstTheTrustedAuthorityAndTheName) {
  TestCertificate certificate;
  RelayServerOptions options;
  options.tlsCert = certificate.cert;
  options.tlsKey = certificate.key;
  RunningRelay relay(options);
  ASSERT_EQ(relay.Url().rfind("wss://", 0), 0u);
  const std::string port = std::to_string(relay.Port());

  RelayTransportOptions trusted;
  trusted.url = "wss://localhost:" + port;
  trusted.caFile = certificate.cert;
  RelayTransport good(trusted);
  good.Send(ConnectRequest{});
  EXPECT_EQ(Names(Drain(good, 1)), std::vector<std::string>{"ConnectedToMaster"});

  struct Case {
    const char* name;
    std::string url, ca;
  };
  const std::vector<Case> refused = {
      {"untrusted certificate", "wss://localhost:" + port, ""},
      {"name not on the certificate", "wss://127.0.0.1:" + port, certificate.cert},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    RelayTransportOptions o;
    o.url = c.url;
    o.caFile = c.ca;
    RelayTransport bad(o);
    bad.Send(ConnectRequest{});
    auto got = Drain(bad, 1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Disconnected>(got[0]));
    EXPECT_NE(std::get<Disconnected>(got[0]).reason.find("TLS"), std::string::npos)
        << std::get<Disconnected>(got[0]).reason;
  }
}

// A wss:// device that joins a room on another of the relay's loops moves there with its TLS
// session, and both devices go on hearing each other's calls in order.
TEST(RelayTransportTest, AWssDeviceMovesToItsRoomsLoopAndKeepsTalking) {
  TestCertificate certificate;
  RelayServerOptions options;
  options.tlsCert = certificate.cert;
  options.tlsKey = certificate.key;
  RunningRelay relay(options);
  RelayTransportOptions o;
  o.url = "wss://localhost:" + std::to_string(relay.Port());
  o.caFile = certificate.cert;
  RelayTransport host(o), guest(o);
  ASSERT_NO_FATAL_FAILURE(EnterRoomThrough(host, guest));
  ASSERT_TRUE(WaitFor([&] { return relay.Counters().movedToRoomLoop == 1; }));
  constexpr int kCalls = 200;
  for (int n = 0; n < kCalls; ++n)
    for (auto* t : {&host, &guest}) {
      auto call = std::make_shared<RemoteCall>();
      call->viewId = (t == &host ? 1 : 2) * kViewIdsPerActor + 1;
      call->name = "Ping";
      call->args = {n};
      t->Send(RemoteCallRequest{call});
    }
  for (auto* t : {&host, &guest}) {
    auto got = Drain(*t, kCalls);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCalls));
    for (int n = 0; n < kCalls; ++n) {
      const auto* call = std::get_if<RemoteCallArrived>(&got[static_cast<size_t>(n)]);
      ASSERT_TRUE(call);
      EXPECT_EQ(std::get<int32_t>(call->call->args[0]), n);
    }
  }
  EXPECT_EQ(relay.Counters().movedToRoomLoop, 1u);
}

TEST(RelayTransportTest, ALostConnectionIsTheServicesDisconnectAndTheNextConnectTriesAgain) {
  RelayTransportOptions o;
  {
    RunningRelay probe;  // learn a free port, then leave nobody listening on it
    o.url = probe.Url();
  }
  RelayTransport t(o);
  t.Send(ConnectRequest{});
  t.Send(JoinLobbyRequest{});  // dropped with the failed connection, never sent later
  auto got = Drain(t, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<Disconnected>(got[0]));
  EXPECT_NE(std::get<Disconnected>(got[0]).reason.find("cannot connect"), std::string::npos);

  RunningRelay relay;
  o.url = relay.Url();
  RelayTransport u(o);
  u.Send(ConnectRequest{});
  u.Send(CreateRoomRequest{"R", {}});
  EXPECT_EQ(Names(Drain(u, 3)),
            (std::vector<std::string>{"ConnectedToMaster", "CreatedRoom", "JoinedRoom"}));
  relay.Stop();
  got = Drain(u, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<Disconnected>(got[0]));
  EXPECT_EQ(std::get<Disconnected>(got[0]).reason, "The relay is shutting down.");
  EXPECT_FALSE(u.IsOpen());
  u.Send(RemoteCallRequest{std::make_shared<RemoteCall>()});  // nowhere to go: dropped
  EXPECT_TRUE(Drain(u, 1, 0.05).empty());
}

// A node that holds no rooms (of the version before sessions resume): it welcomes, connects, and
// sends every room request on to `target`. Runs on its own thread for one device.
class RedirectingNode {
 public:
  explicit RedirectingNode(std::string target)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        target_(std::move(target)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~RedirectingNode() {
    beast::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::string Url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  std::vector<std::string> heard;

 private:
  void Serve() {
    beast::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec)
      return;
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.binary(true);
    ws.accept(ec);
    for (int frames = 0; !ec && frames < 10; ++frames) {
      beast::flat_buffer buffer;
      ws.read(buffer, ec);
      if (ec)
        break;
      const auto data = buffer.cdata();
      std::span<const uint8_t> frame(static_cast<const uint8_t*>(data.data()), data.size());
      Bytes answer;
      std::vector<std::span<const uint8_t>> parts;
      if (RelayProtocol::KindOf(frame) == uint8_t(RelayFrameKind::Hello)) {
        answer = RelayProtocol::Encode(RelayWelcome{2, {}});  // a node of the version before
      } else if (RelayProtocol::SplitMessages(frame, parts)) {
        for (auto part : parts) {
          ClientMessage m;
          if (!RoomCodec::Decode(part, m))
            continue;
          heard.push_back(MessageName(m));
          if (std::holds_alternative<ConnectRequest>(m)) {
            RelayProtocol::BeginMessages(answer);
            RelayProtocol::AppendMessage(ServiceMessage{ConnectedToMaster{}}, answer);
          } else if (const auto* join = std::get_if<JoinRoomRequest>(&m)) {
            answer = RelayProtocol::Encode(RelayRedirect{target_, join->name});
          }
        }
      }
      if (!answer.empty())
        ws.write(asio::buffer(answer), ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string target_;
  std::thread thread_;
};

TEST(RelayTransportTest, ARedirectIsFollowedAndTheDeviceSeesOnlyTheAnswerToItsRequest) {
  RunningRelay relay;
  RelayTransportOptions o;
  o.url = relay.Url();
  RelayTransport host(o);
  host.Send(ConnectRequest{});
  host.Send(CreateRoomRequest{"R", {}});
  ASSERT_EQ(Drain(host, 3).size(), 3u);

  RedirectingNode node(relay.Url());
  o.url = node.Url();
  RelayTransport device(o);
  device.Send(ConnectRequest{});
  device.Send(SetNicknameRequest{"Rina"});
  ASSERT_EQ(Names(Drain(device, 1)), std::vector<std::string>{"ConnectedToMaster"});
  device.Send(JoinRoomRequest{"R"});
  auto got = Drain(device, 1);
  ASSERT_EQ(Names(got), std::vector<std::string>{"JoinedRoom"});  // no second "connected"
  const auto& joined = std::get<JoinedRoom>(got[0]);
  ASSERT_EQ(joined.players.size(), 2u);
  EXPECT_EQ(joined.players[1].nickname, "Rina");  // repeated on the new node
  EXPECT_EQ(device.CurrentUrl(), relay.Url());
  EXPECT_EQ(device.RedirectsFollowed(), 1u);
  EXPECT_EQ(Names(Drain(host, 1)), std::vector<std::string>{"PlayerEntered"});
}

RemoteCallRequest Ping(int32_t value) {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 1001;
  call->name = "Ping";
  call->args = {value};
  return RemoteCallRequest{call};
}

// The calls among `messages`, by value; anything else by -1 (a departure, a disconnect).
std::vector<int32_t> Values(const std::vector<ServiceMessage>& messages) {
  std::vector<int32_t> out;
  for (const auto& m : messages) {
    const auto* arrived = std::get_if<RemoteCallArrived>(&m);
    out.push_back(arrived ? std::get<int32_t>(arrived->call->args.at(0)) : -1);
  }
  return out;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> out;
  for (int32_t v = from; v <= to; ++v)
    out.push_back(v);
  return out;
}

// A cut link and a held one: the game on either side sees no disconnect and no departure, only
// every call once, in order, including what the away device sent while it was away.
TEST(RelayTransportTest, ALostLinkIsTakenUpAgainAndTheGameSeesNothingOfIt) {
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "held");
    RelayServerOptions resuming;
    resuming.resume = true;
    RunningRelay relay(resuming);
    RelayTransportOptions o;
    o.url = relay.Url();
    RelayTransport host(o), guest(o);
    ASSERT_NO_FATAL_FAILURE(EnterRoomThrough(host, guest));

    host.Send(Ping(1));
    ASSERT_EQ(Values(Drain(guest, 1)), Range(1, 1));
    guest.DropLink(cut);
    for (int v = 2; v <= 40; ++v)
      host.Send(Ping(v));
    for (int v = 100; v <= 110; ++v)
      guest.Send(Ping(v));  // while away: queued, then sent once
    EXPECT_EQ(Values(Drain(guest, 39)), Range(2, 40));
    EXPECT_EQ(Values(Drain(host, 11)), Range(100, 110));
    host.Send(Ping(41));
    guest.Send(Ping(111));
    EXPECT_EQ(Values(Drain(guest, 1)), Range(41, 41));
    EXPECT_EQ(Values(Drain(host, 1, 0.3)), Range(111, 111));
    EXPECT_TRUE(guest.IsOpen());
    EXPECT_EQ(guest.ResumeStats().drops, 1u);
    EXPECT_EQ(guest.ResumeStats().resumed, 1u);
    EXPECT_EQ(relay.Counters().resumes, 1u);
  }
}

// A device that cannot come back in time is told, once, that the table went on without it; the
// others saw it leave.
TEST(RelayTransportTest, AFailedResumeIsADisconnectThatSaysTheTableWentOn) {
  RelayServerOptions options;
  options.resume = true;
  options.resumeWindow = std::chrono::milliseconds(300);
  RunningRelay relay(options);
  RelayTransportOptions o;
  o.url = relay.Url();
  RelayTransport host(o), guest(o);
  ASSERT_NO_FATAL_FAILURE(EnterRoomThrough(host, guest));
  guest.DropLink();
  EXPECT_EQ(Names(Drain(host, 1)), std::vector<std::string>{"PlayerLeft"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the guest's frames stall
  const auto got = Drain(guest, 1);
  ASSERT_EQ(Names(got), std::vector<std::string>{"Disconnected"});
  EXPECT_EQ(std::get<Disconnected>(got[0]).reason, kTableWentOn);
  EXPECT_EQ(guest.ResumeStats().notResumed, 1u);
  EXPECT_FALSE(guest.IsOpen());
  EXPECT_TRUE(Drain(guest, 1, 0.3).empty());  // once
}

// A node that welcomes one device into a session that may resume, cuts its link, and then takes
// every resume and never answers it, the link left open: as a relay whose traffic is held once
// the handshake is through.
class MuteOnResumeNode {
 public:
  MuteOnResumeNode() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~MuteOnResumeNode() {
    // A blocked accept is not woken by closing its socket: a last connection wakes it.
    stopping_ = true;
    asio::io_context io;
    tcp::socket wake(io);
    beast::error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string Url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  std::atomic<int> resumes{0};

 private:
  void Serve() {
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> held;
    for (bool first = true;; first = false) {
      beast::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_)
        return;
      auto ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
      ws->binary(true);
      ws->accept(ec);
      beast::flat_buffer buffer;
      if (!ec)
        ws->read(buffer, ec);
      if (ec)
        continue;
      const auto data = buffer.cdata();
      std::span<const uint8_t> frame(static_cast<const uint8_t*>(data.data()), data.size());
      if (first && RelayProtocol::KindOf(frame) == uint8_t(RelayFrameKind::Hello)) {
        ws->write(asio::buffer(RelayProtocol::Encode(
                      RelayWelcome{kRelayResumeVersion, std::string(kRelayResumeTokenBytes, 'k')})),
                  ec);
        ws->next_layer().close(ec);
        continue;
      }
      if (RelayProtocol::KindOf(frame) == uint8_t(RelayFrameKind::Resume))
        ++resumes;
      held.push_back(std::move(ws));
    }
  }

  std::atomic<bool> stopping_{false};
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// A resume the relay never answers is tried again on a new link, and once the window has passed
// the game hears that its connection has gone, rather than waiting on a link that says nothing.
TEST(RelayTransportTest, AResumeThatIsNeverAnsweredIsTriedAgainAndEndsWithTheWindow) {
  MuteOnResumeNode node;
  RelayTransportOptions o;
  o.url = node.Url();
  o.pingInterval = 0.1;
  o.resumeWindow = 1.5;
  RelayTransport device(o);
  device.Send(ConnectRequest{});
  const auto start = std::chrono::steady_clock::now();
  std::vector<ServiceMessage> got;
  while (got.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    ServiceMessage m;
    if (device.Receive(m))
      got.push_back(std::move(m));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(node.resumes.load(), 2);
  ASSERT_EQ(Names(got), std::vector<std::string>{"Disconnected"});
  EXPECT_EQ(std::get<Disconnected>(got[0]).reason, "The link to the table was down for too long.");
  EXPECT_EQ(device.ResumeStats().drops, 1u);
  EXPECT_FALSE(device.IsOpen());
}

}  // namespace
}  // namespace servers::relay
