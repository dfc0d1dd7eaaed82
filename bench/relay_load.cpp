// relay_load: the table's traffic pattern against a relay. R rooms of S devices, each device on
// its own WebSocket connection, each sending B-byte "to all" calls at N per second for T
// seconds, every call stamped with its send time. Prints one JSON line with deliveries per
// second, latency percentiles and what was lost. A relay does not echo a "to all" call to its
// sender (the sender ran it inside the send), so each call is expected S-1 times.
//
// With --ledger the calls are chip transfers between the players of a room: every device starts
// each player at 1000 chips, applies its own transfers when it sends them and everyone else's
// as they arrive (debiting the sender the relay stamped), and prints its view at the end. Every
// device that stayed must end with the same view, and the chips must add up: a relay that lost,
// duplicated or misattributed a call, or delivered it to only some of the room, breaks that.
#include <netinet/in.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bench/RelayDriver.h"
#include "bench/relay_load_ledger.h"
#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace platform::net;
using Clock = std::chrono::steady_clock;

constexpr size_t kBuckets = 200000;  // 5 us each, up to 1 s
// The driver speaks the paged lobby's version and reads plain Messages frames: it measures the
// table's traffic, not what later versions add to a session.
constexpr uint16_t kLoadProtocolVersion = 2;

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

struct Settings {
  std::string url = "ws://127.0.0.1:4000";
  int rooms = 100, seats = 6, payload = 64, threads = 4;
  double rate = 300, seconds = 10;
  std::string host;
  uint16_t port = 0;
  std::string prefix = "load-";  // room names; distinct per driver when several share a relay
  int sourceBase = 1;            // first loopback source address: 127.0.0.sourceBase
  bool ledger = false;
  bool joinOnly = false;    // the rooms are created by another driver
  int maxPlayers = 0;       // room size asked for by a creator; 0: seats
  double drain = 3;         // ledger: seconds to keep reading after the last send
  bool listed = false;      // the rooms are listed in the lobby
  bool lobbyProbe = false;  // once every room is up, time a newcomer's lobby list
};

struct Stats {
  std::vector<uint64_t> hist = std::vector<uint64_t>(kBuckets, 0);
  uint64_t delivered = 0, sent = 0, refused = 0, joined = 0, failed = 0;
};

class Worker;

// One device: connects, says hello, enters its room, then sends on schedule and reads.
class LoadDevice : public std::enable_shared_from_this<LoadDevice> {
 public:
  LoadDevice(Worker& worker, asio::io_context& io, int room, int seat)
      : worker_(worker), ws_(io), room_(room), seat_(seat) {}
  void Start(const tcp::endpoint& target, const asio::ip::address& source);
  void SendCall();
  // A sign of life, as a device sends every few seconds, so a long setup is not taken for
  // silence.
  void Ping();
  bool Joined() const { return joined_; }
  bool Failed() const { return failed_; }
  nlohmann::ordered_json LedgerView() const;
  uint64_t nextDue = 0;
  uint64_t nextPing = 0;
  uint64_t sentCount = 0;

 private:
  void Fail(const std::string& why);
  void Read();
  void OnFrame(std::span<const uint8_t> frame);
  void Write(Bytes frame);
  void WriteNext();

  Worker& worker_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  int room_, seat_;
  bool welcomed_ = false, joined_ = false, writing_ = false, failed_ = false, pinging_ = false;
  std::deque<Bytes> out_;
  Bytes current_;
  std::vector<std::span<const uint8_t>> parts_;
  // Ledger mode: every player starts at kStartChips.
  static constexpr int64_t kStartChips = 1000;
  bench::SeatLedger ledger_;
  uint64_t transfers_ = 0, hostChanges_ = 0;
};

class Worker {
 public:
  Worker(const Settings& s) : settings(s), timer_(io) {}
  const Settings& settings;
  asio::io_context io{1};
  Stats stats;
  std::vector<std::shared_ptr<LoadDevice>> devices;
  std::atomic<bool> sending{false}, stop{false};
  std::atomic<uint64_t> joinedCount{0}, failedCount{0}, sentCount{0}, deliveredCount{0};
  uint64_t periodNs = 0, startNs = 0;

  // Every device sends (and pings) on a phase of its own, spread evenly by its place in
  // `devices`, so the devices fall due in that order, round after round. A tick walks on from
  // where the last one stopped to the first device not yet due: its cost is what is due, not the
  // number of devices (a scan of 15,000 devices every millisecond took a sixth of a core).
  void Tick() {
    timer_.expires_after(std::chrono::milliseconds(1));
    timer_.async_wait([this](beast::error_code ec) {
      if (ec)
        return;
      if (devices.empty() || stop.load())
        return Tick();
      const uint64_t now = NowNs();
      // Pinging them all in one tick, every few seconds, would stall this thread and the relay
      // with thousands of writes at once; phones ping on phases of their own too.
      const auto interval = static_cast<uint64_t>(kRelayPingInterval * 1e9);
      if (pingStartNs == 0)
        pingStartNs = now;
      WalkDue(pingCursor_, [&](LoadDevice& d, size_t i) {
        if (d.nextPing == 0)
          d.nextPing = pingStartNs + interval * i / devices.size();
        if (d.nextPing > now)
          return false;
        d.nextPing += interval;
        d.Ping();
        return true;
      });
      if (sending.load()) {
        WalkDue(sendCursor_, [&](LoadDevice& d, size_t) {
          if (d.nextDue > now)
            return false;
          if (d.Joined())
            d.SendCall();
          d.nextDue += periodNs;
          return true;
        });
      }
      Tick();
    });
  }
  // Gives each device the send phase of its place; sending starts at `t0`.
  void SetPhases(uint64_t t0, uint64_t period) {
    periodNs = period;
    for (size_t i = 0; i < devices.size(); ++i)
      devices[i]->nextDue = t0 + period * i / devices.size();
  }

 private:
  // Calls `due` on the devices from `cursor` on while it says the device was due, wrapping
  // round; a tick late by several rounds catches up, a bounded number of rounds at a time.
  template <typename Due>
  void WalkDue(size_t& cursor, Due due) {
    const size_t limit = devices.size() * 4;
    for (size_t n = 0; n < limit; ++n) {
      if (!due(*devices[cursor], cursor))
        return;
      cursor = (cursor + 1) % devices.size();
    }
  }
  uint64_t pingStartNs = 0;
  size_t pingCursor_ = 0, sendCursor_ = 0;

 private:
  asio::steady_timer timer_;
};

void LoadDevice::Fail(const std::string& why) {
  if (failed_)
    return;
  failed_ = true;
  ++worker_.stats.failed;
  worker_.failedCount.fetch_add(1);
  if (worker_.stats.failed <= 3)
    std::cerr << "{\"device_failed\":\"" << why << "\"}\n";
}

void LoadDevice::Start(const tcp::endpoint& target, const asio::ip::address& source) {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  if (std::string why; !bench::OpenFrom(socket, source, why))
    return Fail(why);
  socket.async_connect(target, [self = shared_from_this()](beast::error_code e) {
    if (e)
      return self->Fail("connect: " + e.message());
    bench::PrepareStream(self->ws_);
    self->ws_.async_handshake(
        self->worker_.settings.host + ":" + std::to_string(self->worker_.settings.port), "/",
        [self](beast::error_code e2) {
          if (e2)
            return self->Fail("handshake: " + e2.message());
          self->Write(RelayProtocol::Encode(RelayHello{kLoadProtocolVersion}));
          self->Read();
        });
  });
}

void LoadDevice::Write(Bytes frame) {
  out_.push_back(std::move(frame));
  WriteNext();
}

void LoadDevice::WriteNext() {
  if (writing_ || out_.empty() || failed_)
    return;
  current_ = std::move(out_.front());
  out_.pop_front();
  writing_ = true;
  ws_.async_write(asio::buffer(current_),
                  [self = shared_from_this()](beast::error_code ec, size_t) {
                    self->writing_ = false;
                    if (ec)
                      return self->Fail("write: " + ec.message());
                    self->WriteNext();
                  });
}

void LoadDevice::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      if (!self->worker_.stop.load())
        self->Fail("read: " + ec.message());
      return;
    }
    const auto data = self->buffer_.cdata();
    self->OnFrame({static_cast<const uint8_t*>(data.data()), data.size()});
    self->buffer_.consume(self->buffer_.size());
    self->Read();
  });
}

void LoadDevice::OnFrame(std::span<const uint8_t> frame) {
  if (!welcomed_) {
    RelayWelcome welcome;
    if (!RelayProtocol::Decode(frame, welcome))
      return Fail("not welcomed");
    welcomed_ = true;
    Bytes out;
    RelayProtocol::BeginMessages(out);
    RelayProtocol::AppendMessage(ClientMessage{ConnectRequest{}}, out);
    const std::string name = worker_.settings.prefix + std::to_string(room_);
    if (seat_ == 0 && !worker_.settings.joinOnly) {
      RoomOptions options;
      options.maxPlayers =
          worker_.settings.maxPlayers ? worker_.settings.maxPlayers : worker_.settings.seats;
      options.isVisible = worker_.settings.listed;
      RelayProtocol::AppendMessage(ClientMessage{CreateRoomRequest{name, options}}, out);
    } else {
      RelayProtocol::AppendMessage(ClientMessage{JoinRoomRequest{name}}, out);
    }
    Write(std::move(out));
    return;
  }
  if (!RelayProtocol::SplitMessages(frame, parts_))
    return Fail("malformed frame");
  for (auto part : parts_) {
    ServiceMessage m;
    if (!RoomCodec::Decode(part, m))
      return Fail("malformed message");
    if (const auto* call = std::get_if<RemoteCallArrived>(&m)) {
      const auto* bytes =
          call->call->args.empty() ? nullptr : std::get_if<Bytes>(&call->call->args[0]);
      if (bytes && bytes->size() >= 8) {
        uint64_t sent;
        std::memcpy(&sent, bytes->data(), 8);
        const uint64_t bucket = std::min<uint64_t>((NowNs() - sent) / 5000, kBuckets - 1);
        ++worker_.stats.hist[bucket];
      }
      if (worker_.settings.ledger && bytes && bytes->size() >= 16) {
        uint32_t to, amount;
        std::memcpy(&to, bytes->data() + 8, 4);
        std::memcpy(&amount, bytes->data() + 12, 4);
        ledger_.Transfer(call->call->senderActor, static_cast<ActorNumber>(to), amount);
      }
      ++worker_.stats.delivered;
      worker_.deliveredCount.fetch_add(1, std::memory_order_relaxed);
    } else if (ledger_.Take(m)) {
      if (std::holds_alternative<JoinedRoom>(m)) {
        joined_ = true;
        ++worker_.stats.joined;
        worker_.joinedCount.fetch_add(1);
      }
    } else if (std::holds_alternative<MasterSwitched>(m)) {
      ++hostChanges_;
    } else if (const auto* r = std::get_if<RequestRefused>(&m)) {
      ++worker_.stats.refused;
      if (worker_.stats.refused <= 3)
        std::cerr << "{\"refused\":\"" << r->message << "\"}\n";
    } else if (const auto* f = std::get_if<JoinRoomFailed>(&m)) {
      Fail("join failed: " + f->message);
    } else if (const auto* f2 = std::get_if<CreateRoomFailed>(&m)) {
      Fail("create failed: " + f2->message);
    }
  }
}

void LoadDevice::Ping() {
  if (!welcomed_ || failed_ || pinging_)
    return;
  pinging_ = true;
  ws_.async_ping({}, [self = shared_from_this()](beast::error_code ec) {
    self->pinging_ = false;
    if (ec && !self->worker_.stop.load())
      self->Fail("ping: " + ec.message());
  });
}

void LoadDevice::SendCall() {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = (seat_ + 1) * kViewIdsPerActor + 1;
  call->name = "Load";
  Bytes payload(static_cast<size_t>(worker_.settings.payload), 0);
  const uint64_t now = NowNs();
  std::memcpy(payload.data(), &now, 8);
  call->args = {std::move(payload)};
  call->target = RpcTarget::All;
  if (worker_.settings.ledger) {
    // A transfer to the next player in turn, which this device applies as it sends it.
    const auto& others = ledger_.Others();
    if (others.empty())
      return;
    const ActorNumber to = others[transfers_ % others.size()];
    const uint32_t amount = 1 + static_cast<uint32_t>(transfers_ % 5);
    if (kStartChips + ledger_.NetOf(ledger_.Self()) < amount)
      return;
    ++transfers_;
    ledger_.Transfer(ledger_.Self(), to, amount);
    auto& payload = std::get<Bytes>(call->args[0]);
    if (payload.size() < 16)
      payload.resize(16);
    const uint32_t toWire = to;
    std::memcpy(payload.data() + 8, &toWire, 4);
    std::memcpy(payload.data() + 12, &amount, 4);
  }
  // Calls due together (a late tick) go out as one frame, as a device's frame would send them.
  if (writing_ && !out_.empty() && out_.back().size() < 16384) {
    RelayProtocol::AppendMessage(ClientMessage{RemoteCallRequest{call}}, out_.back());
  } else {
    Bytes frame;
    RelayProtocol::BeginMessages(frame);
    RelayProtocol::AppendMessage(ClientMessage{RemoteCallRequest{call}}, frame);
    Write(std::move(frame));
  }
  ++sentCount;
  ++worker_.stats.sent;
  worker_.sentCount.fetch_add(1, std::memory_order_relaxed);
}

nlohmann::ordered_json LoadDevice::LedgerView() const {
  // The players whose chips moved, as "actor:chips" in actor order, and what the room holds
  // beyond its starting chips (zero when nothing was made or lost).
  std::string view;
  for (const auto& [actor, net] : ledger_.Net()) {
    if (net == 0)
      continue;
    if (!view.empty())
      view += ",";
    view += std::to_string(actor) + ":" + std::to_string(kStartChips + net);
  }
  nlohmann::ordered_json j;
  j["actor"] = ledger_.Self();
  j["failed"] = failed_;
  j["transfers_sent"] = transfers_;
  j["host_changes"] = hostChanges_;
  j["net"] = ledger_.Sum();
  j["view"] = view;
  return j;
}

double Percentile(const std::vector<uint64_t>& hist, uint64_t total, double p) {
  const auto want = static_cast<uint64_t>(static_cast<double>(total) * p);
  uint64_t acc = 0;
  for (size_t i = 0; i < hist.size(); ++i) {
    acc += hist[i];
    if (want && acc >= want)
      return static_cast<double>(i) * 5.0;
  }
  return -1;
}

// A newcomer to the lobby, on a connection of its own: the time from its join to the end of the
// first complete list, and how many rooms that list held. Pages and changes are applied as a
// device applies them; the first page resets the list.
nlohmann::ordered_json ProbeLobby(const tcp::endpoint& target, const std::string& host) {
  nlohmann::ordered_json out;
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  beast::error_code ec;
  ws.next_layer().connect(target, ec);
  if (!ec)
    ws.handshake(host, "/", ec);
  if (ec) {
    out["lobby_error"] = ec.message();
    return out;
  }
  ws.binary(true);
  ws.read_message_max(kMaxFrameBytes);
  const Bytes hello = RelayProtocol::Encode(RelayHello{kLoadProtocolVersion});
  ws.write(asio::buffer(hello), ec);
  beast::flat_buffer buffer;
  ws.read(buffer, ec);  // the welcome
  Bytes join;
  RelayProtocol::BeginMessages(join);
  RelayProtocol::AppendMessage(ClientMessage{ConnectRequest{}}, join);
  RelayProtocol::AppendMessage(ClientMessage{JoinLobbyRequest{}}, join);
  const auto start = Clock::now();
  ws.write(asio::buffer(join), ec);
  std::map<std::string, bool> rooms;
  uint64_t frames = 0, bytes = 0;
  std::vector<std::span<const uint8_t>> parts;
  while (!ec) {
    buffer.clear();
    ws.read(buffer, ec);
    if (ec)
      break;
    ++frames;
    bytes += buffer.size();
    const std::span<const uint8_t> frame(static_cast<const uint8_t*>(buffer.data().data()),
                                         buffer.size());
    if (!RelayProtocol::SplitMessages(frame, parts))
      continue;
    for (auto part : parts) {
      ServiceMessage m;
      if (!RoomCodec::Decode(part, m))
        continue;
      const auto* changes = std::get_if<RoomListChanges>(&m);
      if (!changes)
        continue;
      if (changes->reset)
        rooms.clear();
      if (changes->rooms)
        for (const auto& r : *changes->rooms) {
          if (r.removed)
            rooms.erase(r.name);
          else
            rooms[r.name] = true;
        }
      if (changes->complete) {
        out["lobby_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        out["lobby_rooms"] = rooms.size();
        out["lobby_frames"] = frames;
        out["lobby_bytes"] = bytes;
        return out;
      }
    }
  }
  out["lobby_error"] = ec ? ec.message() : "no complete list";
  return out;
}

using bench::WaitUntil;

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App cli{"relay_load: the table's traffic pattern against a relay"};
  cli.set_version_flag("--version", std::string("relay_load ") + THREECARD_VERSION);
  cli.add_option("--url", s.url, "relay address, ws://HOST:PORT")->required();
  cli.add_option("--rooms", s.rooms)->check(CLI::Range(1, 1000000))->capture_default_str();
  cli.add_option("--seats", s.seats, "devices per room in this driver")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cli.add_flag("--ledger", s.ledger, "calls are chip transfers; print each device's view");
  cli.add_flag("--join-only", s.joinOnly, "join rooms that another driver creates");
  cli.add_option("--max-players", s.maxPlayers, "room size a creator asks for (default: seats)")
      ->check(CLI::Range(0, 64));
  cli.add_option("--drain", s.drain, "ledger: seconds to keep reading after the last send")
      ->check(CLI::Range(0.0, 60.0))
      ->capture_default_str();
  cli.add_option("--rate", s.rate, "calls per second per device")
      ->check(CLI::Range(0.01, 100000.0))
      ->capture_default_str();
  cli.add_option("--seconds", s.seconds)->check(CLI::Range(0.1, 3600.0))->capture_default_str();
  cli.add_option("--payload", s.payload, "bytes per call (at least 8)")
      ->check(CLI::Range(8, 16384))
      ->capture_default_str();
  cli.add_option("--room-prefix", s.prefix, "prefix of the room names")->capture_default_str();
  cli.add_option("--source-base", s.sourceBase,
                 "first loopback source address (127.0.0.N); one more per 20,000 connections")
      ->check(CLI::Range(1, 250))
      ->capture_default_str();
  cli.add_option("--threads", s.threads)->check(CLI::Range(1, 64))->capture_default_str();
  cli.add_flag("--listed", s.listed, "the rooms are listed in the lobby");
  cli.add_flag("--lobby-probe", s.lobbyProbe,
               "once every room is up, a newcomer joins the lobby: time to its complete list");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "relay_load: " << e.what() << "\n";
    return 2;
  }
  bench::RelayTarget relay;
  if (std::string why; !bench::ParseRelayTarget(s.url, relay, why)) {
    std::cerr << "relay_load: --url: " << why << "\n";
    return 2;
  }
  s.host = relay.host;
  s.port = relay.port;
  const tcp::endpoint target = relay.endpoint;
  const auto address = target.address();

  const uint64_t devices = static_cast<uint64_t>(s.rooms) * static_cast<uint64_t>(s.seats);
  // Each connection is a descriptor: ask for enough, above the hard limit where the process may
  // raise it (as root), else for as many as the hard limit allows.
  if (const rlim_t limit = bench::RaiseOpenFiles(static_cast<rlim_t>(devices + 1024));
      devices + 64 > limit) {
    std::cerr << "relay_load: " << devices << " connections need more open files than " << limit
              << "\n";
    return 1;
  }
  // One loopback source address per 20,000 connections keeps clear of the ephemeral port range.
  const bool loopback = address.is_v4() && (address.to_v4().to_uint() >> 24) == 127;
  const size_t sources = loopback ? devices / 20000 + 1 : 1;

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < s.threads; ++t)
    workers.push_back(std::make_unique<Worker>(s));
  auto sum = [&](auto member) {
    uint64_t n = 0;
    for (auto& w : workers)
      n += ((*w).*member).load();
    return n;
  };
  uint64_t index = 0;
  for (int seat = 0; seat < s.seats; ++seat)
    for (int room = 0; room < s.rooms; ++room) {
      Worker& w = *workers[static_cast<size_t>(room % s.threads)];
      w.devices.push_back(std::make_shared<LoadDevice>(w, w.io, room, seat));
    }
  std::vector<std::thread> threads;
  auto guards = std::vector<asio::executor_work_guard<asio::io_context::executor_type>>();
  for (auto& w : workers)
    guards.push_back(asio::make_work_guard(w->io));
  for (auto& w : workers)
    threads.emplace_back([&w] { w->io.run(); });
  for (auto& w : workers)
    asio::post(w->io, [wp = w.get()] { wp->Tick(); });

  // Creators first, then everyone else, so every join finds its room.
  const auto setupStart = Clock::now();
  // Creators first, then everyone else, so every join finds its room; at most kWave
  // connections are opening at once, so the relay's accept queue is never overrun.
  constexpr uint64_t kWave = 2000;
  uint64_t posted = 0;
  auto settled = [&](uint64_t count) {
    if (WaitUntil([&] { return sum(&Worker::joinedCount) + sum(&Worker::failedCount) >= count; },
                  120))
      return true;
    std::cerr << "relay_load: only " << sum(&Worker::joinedCount) << " of " << count
              << " devices entered their rooms\n";
    return false;
  };
  for (int seat = 0; seat < s.seats; ++seat) {
    for (auto& w : workers) {
      const size_t perSeat = w->devices.size() / static_cast<size_t>(s.seats);
      for (size_t i = 0; i < perSeat; ++i) {
        auto d = w->devices[static_cast<size_t>(seat) * perSeat + i];
        const auto source = loopback ? asio::ip::address(asio::ip::address_v4(
                                           (127u << 24) + static_cast<uint32_t>(s.sourceBase) +
                                           static_cast<uint32_t>(index++ % sources)))
                                     : asio::ip::address(asio::ip::address_v4::any());
        asio::post(w->io, [d, target, source] { d->Start(target, source); });
        if (++posted % kWave == 0 && !settled(posted))
          return 1;
      }
    }
    if (!settled(posted))
      return 1;
  }
  if (sum(&Worker::failedCount) > 0) {
    std::cerr << "relay_load: " << sum(&Worker::failedCount) << " devices failed to start\n";
    return 1;
  }
  std::cerr << "{\"setup_s\":" << std::chrono::duration<double>(Clock::now() - setupStart).count()
            << "}\n";
  nlohmann::ordered_json lobby;
  if (s.lobbyProbe)
    lobby = ProbeLobby(target, s.host);

  // Sending starts at a spread of phases, as devices of different tables would.
  const uint64_t period = static_cast<uint64_t>(1e9 / s.rate);
  const uint64_t t0 = NowNs();
  for (auto& w : workers) {
    w->SetPhases(t0, period);
    w->sending = true;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  for (auto& w : workers)
    w->sending = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t sent = sum(&Worker::sentCount);
  const uint64_t expected = sent * static_cast<uint64_t>(s.seats - 1);
  if (s.ledger)
    // Transfers from other drivers may still be on their way; every device reads on.
    std::this_thread::sleep_for(std::chrono::duration<double>(s.drain));
  else
    WaitUntil([&] { return sum(&Worker::deliveredCount) >= expected; }, 5);
  const double elapsed = static_cast<double>(NowNs() - t0) / 1e9;
  for (auto& w : workers)
    w->stop = true;
  for (auto& w : workers)
    asio::post(w->io, [wp = w.get()] { wp->io.stop(); });
  for (auto& t : threads)
    t.join();

  Stats total;
  for (auto& w : workers) {
    for (size_t i = 0; i < kBuckets; ++i)
      total.hist[i] += w->stats.hist[i];
    total.delivered += w->stats.delivered;
    total.refused += w->stats.refused;
  }
  uint64_t measured = 0;
  for (auto v : total.hist)
    measured += v;
  nlohmann::ordered_json line;
  line["peer"] = "threecard-relay";
  line["rooms"] = s.rooms;
  line["seats"] = s.seats;
  line["rate_per_device"] = s.rate;
  line["payload"] = s.payload;
  line["seconds"] = s.seconds;
  line["sent"] = sent;
  line["delivered"] = total.delivered;
  line["expected"] = expected;
  line["deliveries_per_s"] = std::round(static_cast<double>(total.delivered) / elapsed);
  line["p50_us"] = Percentile(total.hist, measured, 0.5);
  line["p99_us"] = Percentile(total.hist, measured, 0.99);
  line["p999_us"] = Percentile(total.hist, measured, 0.999);
  line["lost"] = expected > total.delivered ? expected - total.delivered : 0;
  line["refused"] = total.refused;
  for (const auto& [key, value] : lobby.items())
    line[key] = value;
  if (s.ledger) {
    line["ledgers"] = nlohmann::ordered_json::array();
    for (auto& w : workers)
      for (auto& d : w->devices)
        line["ledgers"].push_back(d->LedgerView());
  }
  std::cout << line.dump() << std::endl;
  // Connections are left to the process exit: closing 60,000 of them one by one adds nothing.
  std::_Exit(0);
}
