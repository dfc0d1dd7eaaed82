// relay_away: every device's link cut at once, then every device back at once. R rooms of S
// devices that will go away, and L more per room that stay, all speaking the resume version and
// sending one "to all" call every 1/RATE seconds. At --cut-at (Unix milliseconds, so several
// drivers cut together) the away devices' sockets are closed under them, with no close frame,
// as a phone's link goes; the others go on sending. At --resume-at every away device connects
// again and presents its token and the last number it received. Prints one JSON line: how many
// resumed and how many were refused (by reason), the messages replayed, the time from starting
// the new connection to holding everything the relay had sent before it (percentiles), and any
// number received out of order or twice.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "bench/RelayDriver.h"
#include "platform/cli/CliMain.h"
#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace platform::net;
using Clock = std::chrono::steady_clock;
using Stream = websocket::stream<beast::tcp_stream>;

// Filled from the command line in main, which also parses url into target. A room holds seats +
// live devices: the first seats of them are cut and come back, the remaining live ones stay
// connected throughout.
struct Settings {
  std::string url;
  bench::RelayTarget target;
  int rooms = 100, seats = 6, live = 1, threads = 2, payload = 64;
  double rate = 1;
  int64_t cutAt = 0, resumeAt = 0;  // Unix ms
  double after = 3;                 // seconds of traffic after the resume
  std::string prefix = "away-";
  int sourceBase = 1;
};

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The steady-clock moment of a Unix-millisecond time.
Clock::time_point At(int64_t unixMs) {
  // The distance from the wall clock's now is added to the steady clock's now, so a time already
  // past gives a past moment and sleeping until it returns at once.
  return Clock::now() + std::chrono::milliseconds(unixMs - UnixMs());
}

// Totals of the whole run, shared by the worker threads and Drive; the mutex guards every field
// while the workers run.
struct Tally {
  std::mutex mutex;
  uint64_t joined = 0, failed = 0, cut = 0, resumed = 0, replayed = 0, seqErrors = 0, sent = 0,
           delivered = 0, caughtUp = 0, left = 0;
  std::map<std::string, uint64_t> notResumed;
  std::vector<double> catchUpMs;
  std::vector<std::string> failures;
};

class Worker;

// One device: a session that may be cut and taken up again on a new connection.
class AwayDevice : public std::enable_shared_from_this<AwayDevice> {
 public:
  // After construction these methods run on the thread of the device's worker, posted there by
  // Drive, so the fields below need no lock.
  AwayDevice(Worker& w, int room, int seat, bool goesAway);
  void Start();
  void Cut();
  void Resume();
  void Close();
  bool goesAway;

 private:
  void Connect(std::function<void()> then);
  void Read(uint32_t gen);
  void OnFrame(std::span<const uint8_t> frame);
  void OnMessages(std::span<const uint8_t> frame);
  void Send(const std::vector<ClientMessage>& messages);
  void WriteNext(uint32_t gen);
  void ArmSend();
  void Fail(const std::string& why);
  void CaughtUp();

  Worker& w_;
  const int room_, seat_;
  std::unique_ptr<Stream> ws_;
  uint32_t gen_ = 0;  // bumped by every new connection: completions of an older one do nothing
  beast::flat_buffer buffer_;
  std::deque<Bytes> out_;
  // The frame being written, held here because async_write needs its bytes to stay put until it
  // completes.
  Bytes current_;
  // away_ is true from the cut until the new connection's handshake is done; resuming_ goes on
  // until the replay has been received or the resume refused. No calls are sent while either is
  // set.
  bool writing_ = false, welcomed_ = false, joined_ = false, failed_ = false, away_ = false;
  bool resuming_ = false, closing_ = false;
  std::string token_;
  // lastSeq_ is the highest number received from the relay, nextSeq_ the number the next message
  // sent will carry. Both outlive a connection, which is what makes a resume possible.
  uint64_t lastSeq_ = 0, nextSeq_ = 1;
  uint64_t catchUpTo_ = 0;  // while resuming: the number that ends the replay
  Clock::time_point reconnectAt_;
  asio::steady_timer sendTimer_;
  // Filled by OnFrame and read by OnMessages. The spans own nothing, so they are used up before
  // Read consumes its buffer.
  std::vector<std::span<const uint8_t>> parts_;
};

// One io_context run by one thread, with the devices that live on it. It is reached by reference
// from its devices and by address from its thread, so it must stay where it is.
class Worker {
 public:
  Worker(const Settings& s, Tally& t, asio::ip::address source)
      : settings(s), tally(t), source(source) {}
  const Settings& settings;
  Tally& tally;
  asio::ip::address source;
  asio::io_context io{1};
  std::vector<std::shared_ptr<AwayDevice>> devices;
  // Counted here besides the tally so that Drive can poll them during setup without taking the
  // mutex.
  std::atomic<uint64_t> joined{0}, failed{0};
};

AwayDevice::AwayDevice(Worker& w, int room, int seat, bool away)
    : goesAway(away), w_(w), room_(room), seat_(seat), sendTimer_(w.io) {}

// Only a device's first failure counts, and none once it is closing. After it failed_ stops the
// reading, the writing and the send loop, and just the first five reasons are kept as a sample.
void AwayDevice::Fail(const std::string& why) {
  if (failed_ || closing_)
    return;
  failed_ = true;
  w_.failed.fetch_add(1);
  std::lock_guard lock(w_.tally.mutex);
  ++w_.tally.failed;
  if (w_.tally.failures.size() < 5)
    w_.tally.failures.push_back(why);
}

// Used for the first connection and for a resume alike: opens a socket from the worker's source
// address, connects, shakes hands, runs then to queue the first frame, and starts the reading.
void AwayDevice::Connect(std::function<void()> then) {
  ws_ = std::make_unique<Stream>(w_.io);
  // Each handler carries the number of its connection, so one still pending from the replaced
  // stream sees a different gen_ and returns without touching the new state.
  const uint32_t gen = ++gen_;
  // Bytes and frames left from the old connection must not leak into the new one. writing_ is
  // reset by hand because the old write's completion returns at the generation check before it
  // could clear it; left set, it would block every later write.
  buffer_.clear();
  out_.clear();
  writing_ = false;
  auto& socket = beast::get_lowest_layer(*ws_).socket();
  if (std::string why; !bench::OpenFrom(socket, w_.source, why))
    return Fail(why);
  const auto& target = w_.settings.target;
  socket.async_connect(
      target.endpoint, [self = shared_from_this(), gen, then](beast::error_code e) {
        if (gen != self->gen_)
          return;
        if (e)
          return self->Fail("connect: " + e.message());
        bench::PrepareStream(*self->ws_);
        self->ws_->async_handshake(self->w_.settings.target.HandshakeHost(), "/",
                                   [self, gen, then](beast::error_code e2) {
                                     if (gen != self->gen_)
                                       return;
                                     if (e2)
                                       return self->Fail("handshake: " + e2.message());
                                     then();
                                     self->Read(gen);
                                   });
      });
}

void AwayDevice::Start() {
  // Capturing a bare this is enough, since the handlers that call it hold a shared pointer to the
  // device. The hello goes straight into the queue and not through Send, so it takes no sequence
  // number.
  Connect([this] {
    out_.push_back(RelayProtocol::Encode(RelayHello{kRelayProtocolVersion}));
    WriteNext(gen_);
  });
}

// Keeps one read outstanding by starting the next from the completion of the last, until the
// connection is replaced, an error arrives or the device fails.
void AwayDevice::Read(uint32_t gen) {
  ws_->async_read(buffer_, [self = shared_from_this(), gen](beast::error_code ec, size_t) {
    if (gen != self->gen_)
      return;
    if (ec) {
      // Cut does not change gen_, so the read it breaks off does arrive here; away_ and closing_
      // keep such expected ends from counting as failures.
      if (!self->away_ && !self->closing_)
        self->Fail("read: " + ec.message());
      return;
    }
    const auto data = self->buffer_.cdata();
    self->OnFrame({static_cast<const uint8_t*>(data.data()), data.size()});
    // Consumed only after OnFrame returns, because the frame handed to it is a view of this
    // buffer.
    self->buffer_.consume(self->buffer_.size());
    if (gen == self->gen_ && !self->failed_)
      self->Read(gen);
  });
}

// Packs the messages into one numbered frame whose header holds the first message's number and the
// last number received. The first Send, with two messages, starts at 1 and leaves nextSeq_ at 3.
void AwayDevice::Send(const std::vector<ClientMessage>& messages) {
  Bytes frame;
  RelayProtocol::BeginSequenced({nextSeq_, lastSeq_}, frame);
  nextSeq_ += messages.size();
  for (const auto& m : messages)
    RelayProtocol::AppendMessage(m, frame);
  out_.push_back(std::move(frame));
  WriteNext(gen_);
}

void AwayDevice::WriteNext(uint32_t gen) {
  // A websocket stream allows one write at a time, so frames queued meanwhile wait for the
  // completion handler, which calls this again. While the device is away nothing is written.
  if (writing_ || out_.empty() || failed_ || away_ || gen != gen_)
    return;
  current_ = std::move(out_.front());
  out_.pop_front();
  writing_ = true;
  ws_->async_write(asio::buffer(current_),
                   [self = shared_from_this(), gen](beast::error_code ec, size_t) {
                     if (gen != self->gen_)
                       return;
                     self->writing_ = false;
                     if (ec) {
                       if (!self->away_ && !self->closing_)
                         self->Fail("write: " + ec.message());
                       return;
                     }
                     self->WriteNext(gen);
                   });
}

void AwayDevice::OnFrame(std::span<const uint8_t> frame) {
  const auto kind = RelayProtocol::KindOf(frame);
  // The first frame must be a welcome with a token, as there is no resuming without one. welcomed_
  // stays set over a resume, so the answer on a new connection goes to the branches below instead.
  if (!welcomed_) {
    RelayWelcome welcome;
    if (!RelayProtocol::Decode(frame, welcome) || welcome.token.empty())
      return Fail("not welcomed with a token");
    welcomed_ = true;
    token_ = welcome.token;
    const std::string name = w_.settings.prefix + std::to_string(room_);
    if (seat_ == 0) {
      RoomOptions options;
      // Room for those that go away and those that stay: 6 + 1 = 7 with the defaults.
      options.maxPlayers = w_.settings.seats + w_.settings.live;
      options.isVisible = false;
      Send({ConnectRequest{}, CreateRoomRequest{name, options}});
    } else {
      Send({ConnectRequest{}, JoinRoomRequest{name}});
    }
    return;
  }
  if (kind == uint8_t(RelayFrameKind::Resumed)) {
    RelayResumed r;
    if (!resuming_ || !RelayProtocol::Decode(frame, r))
      return Fail("unexpected resumed frame");
    token_ = r.token;
    // Numbering goes on from what the relay really received. If nextSeq_ was 40 and the relay had
    // got up to 36, the next message is 37; the calls lost with the link are not sent again.
    nextSeq_ = r.lastReceived + 1;
    // With 120 received before the cut and 15 messages to replay, the device has caught up at 135.
    // With none to replay the target is already met, and the check below ends the resume at once.
    catchUpTo_ = lastSeq_ + r.replaying;
    {
      std::lock_guard lock(w_.tally.mutex);
      ++w_.tally.resumed;
      w_.tally.replayed += r.replaying;
    }
    if (lastSeq_ >= catchUpTo_)
      CaughtUp();
    return;
  }
  if (kind == uint8_t(RelayFrameKind::NotResumed)) {
    RelayNotResumed no;
    RelayProtocol::Decode(frame, no);
    std::lock_guard lock(w_.tally.mutex);
    // A refusal is tallied by its reason and not as a failure. Setting closing_ ends the send loop
    // and hushes the read error when the connection then goes.
    ++w_.tally.notResumed[no.reason];
    resuming_ = false;
    closing_ = true;
    return;
  }
  RelaySequence head;
  if (RelayProtocol::SplitSequenced(frame, head, parts_)) {
    // Numbers must follow on without a gap or repeat: after 10, a frame of three messages must
    // start at 11 and leaves lastSeq_ at 13. A frame without messages is not checked.
    if (head.first != lastSeq_ + 1 && !parts_.empty()) {
      std::lock_guard lock(w_.tally.mutex);
      ++w_.tally.seqErrors;
    }
    if (!parts_.empty())
      lastSeq_ = std::max(lastSeq_, head.first + parts_.size() - 1);
    OnMessages(frame);
    // catchUpTo_ is zero from the start of a resume until the relay's answer sets it, so a frame
    // arriving before that cannot end the replay.
    if (resuming_ && lastSeq_ >= catchUpTo_ && catchUpTo_ != 0)
      CaughtUp();
  }
  // Claims and anything else a later version adds: nothing this driver needs.
}

void AwayDevice::OnMessages(std::span<const uint8_t>) {
  // Summed over the frame first, so the shared mutex is taken once a frame and not once a call.
  uint64_t delivered = 0;
  for (auto part : parts_) {
    ServiceMessage m;
    if (!RoomCodec::Decode(part, m))
      return Fail("malformed message");
    if (std::holds_alternative<RemoteCallArrived>(m)) {
      ++delivered;
    } else if (std::holds_alternative<JoinedRoom>(m)) {
      // A second JoinedRoom must neither count the device twice nor start another send loop.
      if (!joined_) {
        joined_ = true;
        w_.joined.fetch_add(1);
        ArmSend();
      }
    } else if (std::holds_alternative<PlayerLeft>(m)) {
      // A player that was away and came back was never gone: a departure seen here is the
      // fault this driver looks for, unless the driver is ending.
      if (!closing_) {
        std::lock_guard lock(w_.tally.mutex);
        ++w_.tally.left;
      }
    } else if (const auto* f = std::get_if<JoinRoomFailed>(&m)) {
      return Fail("join failed: " + f->message);
    } else if (const auto* f2 = std::get_if<CreateRoomFailed>(&m)) {
      return Fail("create failed: " + f2->message);
    }
  }
  if (delivered) {
    std::lock_guard lock(w_.tally.mutex);
    w_.tally.delivered += delivered;
  }
}

void AwayDevice::ArmSend() {
  // Each device on a phase of its own, so the sends spread over the period.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // At a rate of 4 the period is 0.25 s, and the first call falls at a random point within it.
  const auto period = std::chrono::duration<double>(1.0 / w_.settings.rate);
  const auto first = std::chrono::duration_cast<Clock::duration>(
      period * std::uniform_real_distribution<double>(0, 1)(rng));
  sendTimer_.expires_after(first);
  sendTimer_.async_wait([self = shared_from_this(), period](beast::error_code ec) {
    if (ec)
      return;
    // A lambda cannot name itself, so a static function of a local struct does the repeating; the
    // shared pointer it passes along keeps the device alive while the timer waits.
    struct Loop {
      static void Go(std::shared_ptr<AwayDevice> d, std::chrono::duration<double> p) {
        if (d->closing_ || d->failed_)
          return;
        // A tick while away or resuming sends nothing but still arms the next one, so sending
        // picks up in the same phase once the device has caught up.
        if (!d->away_ && !d->resuming_) {
          auto call = std::make_shared<RemoteCall>();
          call->viewId = 1001;
          call->name = "Away";
          call->args = {Bytes(static_cast<size_t>(d->w_.settings.payload), 7)};
          call->target = RpcTarget::All;
          d->Send({RemoteCallRequest{call}});
          std::lock_guard lock(d->w_.tally.mutex);
          ++d->w_.tally.sent;
        }
        // Counted from the last expiry and not from now, so a handler that runs late does not
        // stretch the period.
        d->sendTimer_.expires_at(d->sendTimer_.expiry() +
                                 std::chrono::duration_cast<Clock::duration>(p));
        d->sendTimer_.async_wait([d, p](beast::error_code e) {
          if (!e)
            Go(d, p);
        });
      }
    };
    Loop::Go(self, period);
  });
}

// Passes over devices that stay, have failed or never joined. away_ is set before the socket
// closes, so the errors of the pending read and write are taken as expected.
void AwayDevice::Cut() {
  if (!goesAway || failed_ || !joined_)
    return;
  away_ = true;
  beast::error_code ec;
  beast::get_lowest_layer(*ws_).socket().close(ec);
  std::lock_guard lock(w_.tally.mutex);
  ++w_.tally.cut;
}

void AwayDevice::Resume() {
  if (!away_ || failed_)
    return;
  // Taken before the connection is opened, so the catch-up time includes the connect and the
  // handshake.
  reconnectAt_ = Clock::now();
  resuming_ = true;
  catchUpTo_ = 0;
  Connect([this] {
    // Must come before WriteNext, which writes nothing while away_ is set.
    away_ = false;
    out_.push_back(RelayProtocol::Encode(RelayResume{token_, lastSeq_}));
    WriteNext(gen_);
  });
}

// Clearing resuming_ lets the send loop start again and keeps this to one call per resume.
void AwayDevice::CaughtUp() {
  resuming_ = false;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - reconnectAt_).count();
  std::lock_guard lock(w_.tally.mutex);
  ++w_.tally.caughtUp;
  w_.tally.catchUpMs.push_back(ms);
}

void AwayDevice::Close() {
  // Set first, so that the errors which follow from closing are not taken for failures.
  closing_ = true;
  sendTimer_.cancel();
  if (!ws_ || away_ || failed_)
    return;
  // A goodbye, so the relay lets the seat go at once instead of keeping it for a resume.
  ws_->async_close(websocket::close_code::normal,
                   [self = shared_from_this()](beast::error_code) {});
}

// Takes the vector by value, so sorting leaves the tally's order alone. Of 200 values, 0.99 picks
// index 198, and 1.0 would give 200 but is held to 199, the largest. With no values the result is
// -1.
double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  const auto i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

using bench::WaitUntil;

int Drive(Settings& s);

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App cli{"relay_away: every device away at once, then back at once", "relay_away"};
  cli.add_option("--url", s.url, "relay address, ws://HOST:PORT")->required();
  cli.add_option("--rooms", s.rooms)->check(CLI::Range(1, 100000))->capture_default_str();
  cli.add_option("--seats", s.seats, "devices per room that go away")
      ->check(CLI::Range(1, 32))
      ->capture_default_str();
  cli.add_option("--live", s.live, "devices per room that stay and keep sending")
      ->check(CLI::Range(0, 32))
      ->capture_default_str();
  cli.add_option("--rate", s.rate, "calls per second per device")
      ->check(CLI::Range(0.1, 1000.0))
      ->capture_default_str();
  cli.add_option("--payload", s.payload, "bytes per call")
      ->check(CLI::Range(1, 16384))
      ->capture_default_str();
  cli.add_option("--cut-at", s.cutAt, "Unix milliseconds at which the away devices are cut")
      ->required();
  cli.add_option("--resume-at", s.resumeAt, "Unix milliseconds at which they all come back")
      ->required();
  cli.add_option("--after", s.after, "seconds of traffic after the resume")
      ->check(CLI::Range(0.0, 600.0))
      ->capture_default_str();
  cli.add_option("--room-prefix", s.prefix, "prefix of the room names")->capture_default_str();
  cli.add_option("--source-base", s.sourceBase, "loopback source address 127.0.0.N")
      ->check(CLI::Range(1, 250))
      ->capture_default_str();
  cli.add_option("--threads", s.threads)->check(CLI::Range(1, 64))->capture_default_str();
  int exitCode = platform::cli::kExitOk;
  cli.callback([&] {
    if (std::string why; !bench::ParseRelayTarget(s.url, s.target, why))
      throw CLI::ValidationError("--url: " + why);
    if (s.resumeAt <= s.cutAt)
      throw CLI::ValidationError("--resume-at must come after --cut-at");
    exitCode = Drive(s);
  });
  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}

namespace {

// Runs the whole campaign: seats everyone before the cut, cuts and resumes at the given times,
// waits for the outcome, then stops the workers and prints the tally. Returns 0 only if every
// check at the end holds.
int Drive(Settings& s) {
  const uint64_t perRoom = static_cast<uint64_t>(s.seats + s.live);
  // The defaults make 100 rooms of 7, so 700 devices; with the 256 spare the open-file limit must
  // be at least 956.
  const uint64_t devices = static_cast<uint64_t>(s.rooms) * perRoom;
  // A device away holds no descriptor, so the most at once is every device plus its new
  // connection for one that has not yet seen its old one close.
  if (const rlim_t limit = bench::RaiseOpenFiles(0); devices + 256 > limit) {
    std::cerr << "relay_away: " << devices << " connections need more open files than " << limit
              << "; run several drivers\n";
    return 1;
  }

  // Declared before the workers, which hold references to it, so that it is destroyed after them.
  Tally tally;
  const auto source = asio::ip::make_address_v4("127.0.0." + std::to_string(s.sourceBase));
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < s.threads; ++t)
    workers.push_back(std::make_unique<Worker>(s, tally, source));
  auto joined = [&] {
    uint64_t n = 0;
    for (auto& w : workers)
      n += w->joined.load();
    return n;
  };
  // Failures count towards the setup waits, so a device that cannot join does not hold them up
  // until the cut.
  auto failed = [&] {
    uint64_t n = 0;
    for (auto& w : workers)
      n += w->failed.load();
    return n;
  };
  // A room's devices share a worker, so its traffic stays on one thread of the driver.
  for (int r = 0; r < s.rooms; ++r) {
    // With two threads, room 5 goes to worker 1. Rooms are added whole and seat 0 first, and the
    // start loops below rely on this order to find each room's creator.
    auto& w = *workers[static_cast<size_t>(r) % workers.size()];
    for (int seat = 0; seat < s.seats + s.live; ++seat)
      w.devices.push_back(std::make_shared<AwayDevice>(w, r, seat, seat < s.seats));
  }
  std::vector<std::thread> threads;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& w : workers) {
    // Without a guard, run would return as soon as a worker had nothing to do, and work posted
    // later would never be carried out.
    guards.push_back(asio::make_work_guard(w->io));
    threads.emplace_back([&io = w->io] { io.run(); });
  }
  // Posts f to each worker, so that a device is touched only by its own thread. It returns without
  // waiting for the devices to be done.
  auto onAll = [&](auto f) {
    for (auto& w : workers)
      asio::post(w->io, [&w, f] {
        for (auto& d : w->devices)
          f(*d);
      });
  };
  const auto started = Clock::now();
  // Creators first, so no join arrives before its room.
  for (auto& w : workers)
    asio::post(w->io, [&w, &s] {
      // Steps from one room's seat 0 to the next: with rooms of 7, indices 0, 7, 14 and so on.
      for (size_t i = 0; i < w->devices.size(); i += static_cast<size_t>(s.seats + s.live))
        w->devices[i]->Start();
    });
  const bool created =
      WaitUntil([&] { return joined() + failed() >= static_cast<uint64_t>(s.rooms); }, At(s.cutAt));
  for (auto& w : workers)
    asio::post(w->io, [&w, &s] {
      // The remaining seats, which join by name and so had to wait for the creators.
      for (size_t i = 0; i < w->devices.size(); ++i)
        if (i % static_cast<size_t>(s.seats + s.live) != 0)
          w->devices[i]->Start();
    });
  const bool allJoined =
      created && WaitUntil([&] { return joined() + failed() >= devices; }, At(s.cutAt));
  const double setupS = std::chrono::duration<double>(Clock::now() - started).count();
  nlohmann::ordered_json out;
  out["devices"] = devices;
  out["away_devices"] = static_cast<uint64_t>(s.rooms) * static_cast<uint64_t>(s.seats);
  out["joined"] = joined();
  out["setup_s"] = setupS;
  if (!allJoined)
    std::cerr << "{\"relay_away\":\"not every device joined before the cut\"}\n";
  std::this_thread::sleep_until(At(s.cutAt));
  onAll([](AwayDevice& d) { d.Cut(); });
  std::this_thread::sleep_until(At(s.resumeAt));
  onAll([](AwayDevice& d) { d.Resume(); });
  // Everyone back, or the resume window (and a little) gone.
  const auto deadline = At(s.resumeAt) + std::chrono::seconds(20);
  WaitUntil(
      [&] {
        std::lock_guard lock(tally.mutex);
        uint64_t refused = 0;
        for (auto& [why, n] : tally.notResumed)
          refused += n;
        // A cut device ends up caught up, refused or failed; counting all three lets the wait
        // finish before the deadline even when some do not come back.
        return tally.caughtUp + refused + tally.failed >= tally.cut;
      },
      deadline);
  std::this_thread::sleep_for(std::chrono::duration<double>(s.after));
  onAll([](AwayDevice& d) { d.Close(); });
  // Time for the closing handshakes to go out before the workers are stopped.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  guards.clear();
  for (auto& w : workers)
    w->io.stop();
  for (auto& t : threads)
    t.join();

  std::lock_guard lock(tally.mutex);
  out["cut"] = tally.cut;
  out["resumed"] = tally.resumed;
  out["caught_up"] = tally.caughtUp;
  // Made an object explicitly, so that a run without refusals prints {} and not null.
  nlohmann::ordered_json refused = nlohmann::ordered_json::object();
  uint64_t notResumed = 0;
  for (auto& [why, n] : tally.notResumed) {
    refused[why] = n;
    notResumed += n;
  }
  out["not_resumed"] = notResumed;
  out["not_resumed_by_reason"] = refused;
  out["replayed"] = tally.replayed;
  out["catch_up_ms"] = {{"p50", Percentile(tally.catchUpMs, 0.50)},
                        {"p99", Percentile(tally.catchUpMs, 0.99)},
                        {"max", Percentile(tally.catchUpMs, 1.0)}};
  out["seq_errors"] = tally.seqErrors;
  out["left_seen"] = tally.left;
  out["sent"] = tally.sent;
  out["delivered"] = tally.delivered;
  out["failed"] = tally.failed;
  if (!tally.failures.empty())
    out["failures"] = tally.failures;
  std::cout << out.dump() << std::endl;
  // A refused resume fails the run just as a lost or repeated number or a departure seen by others
  // does. Requiring at least one cut keeps a run in which nobody went away from passing.
  const bool ok = tally.failed == 0 && tally.seqErrors == 0 && tally.left == 0 && notResumed == 0 &&
                  tally.caughtUp == tally.cut && tally.cut > 0;
  return ok ? 0 : 1;
}

}  // namespace
