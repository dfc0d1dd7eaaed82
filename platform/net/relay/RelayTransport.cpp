#include "platform/net/relay/RelayTransport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>

#include "platform/net/RelayUrl.h"
#include "platform/net/RoomCodec.h"
#include "platform/net/relay/ClaimWatch.h"

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

// One connection to one node. Its completion handlers hold it, so a connection replaced by a
// redirect or a loss stays valid until its last handler has run; `generation` tells the owner
// whether a report is from the current connection.
class RelayConnection : public std::enable_shared_from_this<RelayConnection> {
 public:
  struct Events {
    virtual ~Events() = default;
    virtual void OnOpen(uint64_t generation) = 0;
    virtual void OnFrame(uint64_t generation, std::span<const uint8_t> frame) = 0;
    virtual void OnHeard(uint64_t generation) = 0;
    virtual void OnWritten(uint64_t generation) = 0;
    // `final`: the relay closed the connection itself, on purpose; not a lost link.
    virtual void OnLost(uint64_t generation, std::string reason, bool final) = 0;
  };
  RelayConnection(Events& events, uint64_t generation) : events_(events), generation_(generation) {}
  virtual ~RelayConnection() = default;
  virtual void Start(const RelayUrl& url, const RelayTransportOptions& options) = 0;
  virtual void Write(const Bytes& frame) = 0;  // one at a time; OnWritten follows
  virtual void Ping() = 0;
  virtual void Abort() = 0;
  // Says goodbye with a close frame, so the relay knows the device left on purpose.
  virtual void Close() = 0;

 protected:
  Events& events_;
  uint64_t generation_;
};

namespace {

template <bool Tls>
class Connection final : public RelayConnection {
  using Stream = std::conditional_t<Tls, websocket::stream<beast::ssl_stream<beast::tcp_stream>>,
                                    websocket::stream<beast::tcp_stream>>;

 public:
  Connection(Events& events, uint64_t generation, asio::io_context& io, ssl::context* tls)
      : RelayConnection(events, generation), resolver_(io), ws_(MakeStream(io, tls)) {}

  void Start(const RelayUrl& url, const RelayTransportOptions& options) override {
    url_ = url;
    timeout_ = Millis(options.connectTimeout);
    resolver_.async_resolve(
        url.host, url.port, [self = Self()](beast::error_code ec, tcp::resolver::results_type r) {
          if (ec)
            return self->Lose("cannot resolve " + self->url_.host + ": " + ec.message());
          self->Connect(r);
        });
  }

  void Write(const Bytes& frame) override {
    ws_.async_write(asio::buffer(frame), [self = Self()](beast::error_code ec, size_t) {
      if (ec)
        return self->Lose("sending to the relay failed: " + ec.message());
      self->events_.OnWritten(self->generation_);
    });
  }

  void Ping() override {
    if (pinging_)
      return;
    pinging_ = true;
    ws_.async_ping({}, [self = Self()](beast::error_code ec) {
      self->pinging_ = false;
      if (ec)
        self->Lose("pinging the relay failed: " + ec.message());
    });
  }

  void Close() override {
    if (lost_)
      return;
    ws_.async_close(websocket::close_code::normal,
                    [self = Self()](beast::error_code) { self->lost_ = true; });
  }

  void Abort() override {
    lost_ = true;
    beast::error_code ec;
    resolver_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  static Stream MakeStream(asio::io_context& io, ssl::context* tls) {
    if constexpr (Tls)
      return Stream(io, *tls);
    else
      return Stream(io);
  }
  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }

  void Lose(std::string reason, bool final = false) {
    if (lost_)
      return;
    lost_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    events_.OnLost(generation_, std::move(reason), final);
  }

  void Connect(const tcp::resolver::results_type& results) {
    beast::get_lowest_layer(ws_).expires_after(timeout_);
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = Self()](beast::error_code ec, const tcp::endpoint&) {
          if (ec)
            return self->Lose("cannot connect to the relay: " + ec.message());
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
          if constexpr (Tls) {
            auto& stream = self->ws_.next_layer();
            if (!SSL_set_tlsext_host_name(stream.native_handle(), self->url_.host.c_str()))
              return self->Lose("cannot set the TLS server name");
            stream.set_verify_callback(ssl::host_name_verification(self->url_.host));
            stream.async_handshake(ssl::stream_base::client, [self](beast::error_code e) {
              if (e)
                return self->Lose("TLS with the relay failed: " + e.message());
              self->Handshake();
            });
          } else {
            self->Handshake();
          }
        });
  }

  void Handshake() {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = timeout_;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.read_message_max(kMaxFrameBytes);
    ws_.binary(true);
    ws_.control_callback(
        [this](websocket::frame_type, beast::string_view) { events_.OnHeard(generation_); });
    ws_.async_handshake(
        url_.host + ":" + url_.port, url_.target, [self = Self()](beast::error_code ec) {
          if (ec)
            return self->Lose("WebSocket handshake with the relay failed: " + ec.message());
          self->events_.OnOpen(self->generation_);
          self->Read();
        });
  }

  void Read() {
    ws_.async_read(buffer_, [self = Self()](beast::error_code ec, size_t) {
      if (self->lost_)
        return;
      if (ec) {
        // Once the relay's close frame has arrived, its reason is what counts, even if
        // answering it failed.
        const auto& reason = self->ws_.reason();
        if (reason.code != websocket::close_code::none && !reason.reason.empty())
          return self->Lose(std::string(reason.reason.data(), reason.reason.size()), true);
        if (ec == websocket::error::closed)
          return self->Lose("The relay closed the connection.", true);
        return self->Lose("lost the connection to the relay: " + ec.message());
      }
      const auto data = self->buffer_.cdata();
      self->events_.OnHeard(self->generation_);
      if (self->ws_.got_binary())
        self->events_.OnFrame(self->generation_,
                              {static_cast<const uint8_t*>(data.data()), data.size()});
      self->buffer_.consume(self->buffer_.size());
      if (!self->lost_)
        self->Read();
    });
  }

  tcp::resolver resolver_;
  Stream ws_;
  beast::flat_buffer buffer_;
  RelayUrl url_;
  std::chrono::milliseconds timeout_{10000};
  bool pinging_ = false;
  bool lost_ = false;
};

}  // namespace

class RelayTransport::Impl final : private RelayConnection::Events {
 public:
  explicit Impl(RelayTransportOptions options)
      : options_(std::move(options)), rng_(std::random_device{}()) {
    currentUrl_ = options_.url;
    // Set by a soak or a drill to see when each session's window counts from: one line a drop,
    // a resume written, an answer and a give-up, never one a message.
    trace_ = std::getenv("THREECARD_RESUME_TRACE") != nullptr;
  }
  ~Impl() override {
    if (connection_ && socketOpen_ && (state_ == State::Open || state_ == State::Opening)) {
      // A device that goes away on purpose is a departure at once, not a link the relay keeps
      // its seat for; the goodbye is bounded, so a dead link does not hold the device up.
      connection_->Close();
      io_.restart();
      io_.run_for(std::chrono::milliseconds(200));
    }
    if (connection_)
      connection_->Abort();
    // Lets the aborted operations finish while this object is still whole.
    io_.poll();
  }

  void Send(ClientMessage message) {
    if (std::holds_alternative<ConnectRequest>(message) && state_ == State::Closed) {
      currentUrl_ = options_.url;
      Open();
    }
    if (state_ == State::Closed)
      return;  // not connected: the device has already been told so
    if (std::holds_alternative<DisconnectRequest>(message) && LinkDown()) {
      // Leaving is not worth waiting on a link that may stay down for the whole window: the
      // game hears at once, as the room would have told it, and the relay lets the seat go
      // when its window ends (at once, if this link is up to say so).
      ++stats_.leftWhileAway;
      return GiveUp("Disconnected by the client.");
    }
    Remember(message);
    Queue(message);
    Poll();
  }

  bool Receive(ServiceMessage& out) {
    if (inbox_.empty())
      Poll();
    if (inbox_.empty())
      return false;
    out = std::move(inbox_.front());
    inbox_.pop_front();
    if (replayUnread_ > 0)
      --replayUnread_;
    return true;
  }

  void Poll() {
    io_.poll();
    io_.restart();
    const auto now = SteadyClock::now();
    if (state_ == State::Away) {
      if (WindowPassed(now)) {
        Trace("gave_up_away");
        return GiveUp("The link to the table was down for too long.");
      }
      if (now >= nextAttempt_)
        StartResume();
      io_.poll();
      io_.restart();
      return;
    }
    if (state_ == State::Resuming) {
      // A relay that took the link but does not answer the resume (its traffic held after the
      // handshake, say) would keep the device waiting long past the window: the try is given
      // up for another, and the session once the window has passed.
      if (WindowPassed(now)) {
        Trace("gave_up_resuming");
        return GiveUp("The link to the table was down for too long.");
      }
      if (now - resumeStarted_ > Millis(kResumeAnswerPings * options_.pingInterval))
        Lose(generation_, "the relay did not answer the resume");
      return;
    }
    if (state_ != State::Open)
      return;
    if (now - lastHeard_ > Millis(options_.silence)) {
      Lose(generation_, "The relay stopped answering.");
      return;
    }
    if (now - lastPing_ >= Millis(options_.pingInterval)) {
      lastPing_ = now;
      connection_->Ping();
    }
    WriteNext();
    io_.poll();
    io_.restart();
  }

  bool IsOpen() const { return state_ == State::Open; }
  bool LinkDown() const { return state_ == State::Away || state_ == State::Resuming; }
  bool CatchingUp() const { return state_ == State::Open && (catchingUp_ || replayUnread_ > 0); }
  std::string CurrentUrl() const { return currentUrl_; }
  size_t Redirects() const { return redirects_; }
  uint16_t WelcomedVersion() const { return welcomedVersion_; }
  const RelayResumeStats& Stats() const { return stats_; }

  void DropLink(bool closeSocket, double holdSeconds) {
    // Only a link that is up can be lost: one still being made again (its resume not yet
    // written) is not, or a drill's drop of at most so long would keep the link down for two.
    if (state_ != State::Open && !(state_ == State::Resuming && helloSent_))
      return;
    const auto hold = SteadyClock::now() + Millis(holdSeconds);
    if (closeSocket) {
      Lose(generation_, "the link was cut");
      nextAttempt_ = std::max(nextAttempt_, hold);
      return;
    }
    // The old connection stays open but unused, as a link whose traffic is held: the relay
    // learns of the loss only from the resume.
    held_.push_back(connection_);
    connection_.reset();
    Lose(++generation_, "the link was held");
    nextAttempt_ = std::max(nextAttempt_, hold);
  }

 private:
  // Away: the link went while the session could resume; a new connection is tried from
  // nextAttempt_. Resuming: that connection is open or opening and has sent its resume.
  enum class State { Closed, Opening, Open, Away, Resuming };
  uint16_t welcomedVersion_ = 0;                   // the version of the node's last welcome
  uint16_t helloVersion_ = kRelayProtocolVersion;  // what the current connection said
  bool olderRelay_ = false;  // the current connection's relay refused that version
  // Across every node and session of this device, so a node that lost a room is refused even
  // after the device has moved on and come back.
  ClaimWatch claims_;

  // One room message the device sends, under its number when the session numbers them.
  struct Outbound {
    uint64_t seq;
    Bytes encoded;
  };

  RelayConnection::Events& Self() { return *this; }

  // One line on stderr: how far the session is from its drop, its window's start and its last
  // resume written, in milliseconds of the steady clock.
  void Trace(const char* event) {
    if (!trace_)
      return;
    const auto now = SteadyClock::now();
    auto ago = [&](SteadyClock::time_point t) {
      return static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count());
    };
    std::fprintf(
        stderr,
        "{\"resume_trace\":\"%s\",\"device\":\"%p\",\"at_ms\":%lld,\"since_drop_ms\":%lld,"
        "\"since_window_ms\":%lld,\"since_resume_written_ms\":%lld,\"tries\":%u}\n",
        event, static_cast<const void*>(this),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()),
        ago(firstDrop_), ago(droppedAt_), ago(resumeWrittenAt_), attempt_);
  }

  // The relay's window counts from the last thing it heard from the device, which is a resume
  // written on a later link when there was one; however often that happens, a device never
  // waits past twice the window from its first drop.
  bool WindowPassed(SteadyClock::time_point now) const {
    return now - droppedAt_ > Millis(options_.resumeWindow) ||
           now - firstDrop_ > Millis(kWindowBound * options_.resumeWindow);
  }

  void Warn(const std::string& text) {
    if (options_.warn)
      options_.warn(text);
  }

  // A new connection to currentUrl_, whose first frame is `first`. False (having told the device)
  // when it cannot be made.
  bool Connect(Bytes first, const RelayTransportOptions& options) {
    RelayUrl url;
    std::string error;
    outFrames_.clear();
    if (!RelayUrl::Parse(currentUrl_, url, error)) {
      Close(error);
      return false;
    }
    if (url.tls && !tls_) {
      tls_.emplace(ssl::context::tls_client);
      tls_->set_default_verify_paths();
      tls_->set_verify_mode(ssl::verify_peer);
      if (!options_.caFile.empty()) {
        beast::error_code ec;
        tls_->load_verify_file(options_.caFile, ec);
        if (ec) {
          tls_.reset();
          Close("cannot read " + options_.caFile + ": " + ec.message());
          return false;
        }
      }
    }
    ++generation_;
    if (url.tls)
      connection_ = std::make_shared<Connection<true>>(Self(), generation_, io_, &*tls_);
    else
      connection_ = std::make_shared<Connection<false>>(Self(), generation_, io_, nullptr);
    socketOpen_ = helloSent_ = writing_ = false;
    refusal_.clear();
    connection_->Start(url, options);
    // The hello (or the resume) goes first, before anything the device queues.
    outFrames_.push_back(std::move(first));
    return true;
  }

  void Open() {
    // A new session: nothing of an old one carries over.
    pending_.clear();
    unacked_.clear();
    pendingBytes_ = unackedBytes_ = 0;
    nextSeq_ = 1;
    lastReceived_ = lastAcked_ = 0;
    droppedUpTo_ = 0;
    token_.clear();
    numbered_ = false;
    state_ = State::Opening;
    helloVersion_ = kRelayProtocolVersion;
    Connect(RelayProtocol::Encode(RelayHello{helloVersion_}), options_);
  }

  void StartResume() {
    RelayTransportOptions quick = options_;
    // A try that does not connect quickly is given up for the next; the window is short.
    quick.connectTimeout = std::min(options_.connectTimeout, 1.0);
    state_ = State::Resuming;
    resumeStarted_ = SteadyClock::now();
    Connect(RelayProtocol::Encode(RelayResume{token_, lastReceived_}), quick);
  }

  // What a redirect has to repeat on the next node.
  void Remember(const ClientMessage& message) {
    if (const auto* m = std::get_if<SetNicknameRequest>(&message))
      nickname_ = *m;
    else if (const auto* m = std::get_if<CreateRoomRequest>(&message))
      roomRequest_ = *m;
    else if (const auto* m = std::get_if<JoinRoomRequest>(&message))
      roomRequest_ = *m;
  }

  void Queue(const ClientMessage& message) {
    Outbound out{nextSeq_, {}};
    RoomCodec::Encode(message, out.encoded);
    if (out.encoded.size() > kMaxRoomMessageBytes) {
      inbox_.push_back(
          RequestRefused{std::string("Message too large to send: ") + MessageName(message) + "."});
      return;
    }
    ++nextSeq_;
    pendingBytes_ += out.encoded.size();
    pending_.push_back(std::move(out));
    if (state_ == State::Away || state_ == State::Resuming) {
      // What the game sends while the link is down waits for it, within bounds: past them the
      // table has surely gone on, and the device is told instead of sending stale moves.
      if (pending_.size() + unacked_.size() > kRelayAwayMessages ||
          pendingBytes_ + unackedBytes_ > kRelayAwayBytes)
        GiveUp("Too much to send while the link to the table was down.");
    }
  }

  // Builds the next frame of room messages from what waits, all of it when it fits.
  bool FrameNext() {
    if (pending_.empty())
      return false;
    Bytes frame;
    if (numbered_)
      RelayProtocol::BeginSequenced({pending_.front().seq, lastReceived_}, frame);
    else
      RelayProtocol::BeginMessages(frame);
    while (!pending_.empty() &&
           (frame.size() <= 24 ||
            frame.size() + pending_.front().encoded.size() + 8 <= kMaxFrameBytes)) {
      auto& m = pending_.front();
      RelayProtocol::AppendEncoded(m.encoded, frame);
      pendingBytes_ -= m.encoded.size();
      if (numbered_) {
        // Kept until the relay says it has them, to be sent again after a resume.
        unackedBytes_ += m.encoded.size();
        unacked_.push_back(std::move(m));
      }
      pending_.pop_front();
    }
    if (numbered_) {
      lastAcked_ = lastReceived_;
      // Bounded even while connected: the oldest go, and a resume that needs one of them fails.
      while (unacked_.size() > kRelayAwayMessages || unackedBytes_ > kRelayAwayBytes) {
        droppedUpTo_ = unacked_.front().seq;
        unackedBytes_ -= unacked_.front().encoded.size();
        unacked_.pop_front();
      }
    }
    outFrames_.push_back(std::move(frame));
    return true;
  }

  void WriteNext() {
    if (writing_ || state_ == State::Closed || state_ == State::Away)
      return;
    // Before the welcome (or the resumed) only the first frame may go.
    if (state_ == State::Opening || state_ == State::Resuming) {
      if (!socketOpen_ || helloSent_ || outFrames_.empty())
        return;
      helloSent_ = true;
      if (state_ == State::Resuming) {
        // A relay that takes this resume holds the session on this link from here, and counts
        // its window from the last thing it hears on it once the link goes: at the earliest,
        // this. So does the device, or it would give up a seat the relay still keeps.
        resumeWrittenAt_ = SteadyClock::now();
        droppedAt_ = std::max(droppedAt_, resumeWrittenAt_);
        Trace("resume_written");
      }
    } else if (outFrames_.empty() && !FrameNext()) {
      if (!numbered_ || lastReceived_ == lastAcked_)
        return;
      // Nothing to send: an acknowledgement alone, now and then, so the relay holds little.
      const auto now = SteadyClock::now();
      if (lastReceived_ - lastAcked_ < kAckEvery && now - lastAckAt_ < std::chrono::seconds(1))
        return;
      lastAckAt_ = now;
      lastAcked_ = lastReceived_;
      Bytes ack;
      RelayProtocol::BeginSequenced({nextSeq_, lastReceived_}, ack);
      outFrames_.push_back(std::move(ack));
    }
    current_ = std::move(outFrames_.front());
    outFrames_.pop_front();
    writing_ = true;
    connection_->Write(current_);
  }

  // ---- connection events ----
  void OnOpen(uint64_t generation) override {
    if (generation != generation_)
      return;
    socketOpen_ = true;
    if (state_ != State::Resuming)
      lastHeard_ = SteadyClock::now();
    lastPing_ = SteadyClock::now();
    WriteNext();
  }
  void OnHeard(uint64_t generation) override {
    if (generation == generation_)
      lastHeard_ = SteadyClock::now();
  }
  void OnWritten(uint64_t generation) override {
    if (generation != generation_)
      return;
    writing_ = false;
    WriteNext();
  }
  void OnLost(uint64_t generation, std::string reason, bool final) override {
    if (final && generation == generation_)
      refusal_ = refusal_.empty() ? reason : refusal_;  // the relay's own word: no resume
    Lose(generation, reason);
  }

  void OnFrame(uint64_t generation, std::span<const uint8_t> frame) override {
    if (generation != generation_)
      return;
    std::string error;
    switch (static_cast<RelayFrameKind>(RelayProtocol::KindOf(frame))) {
      case RelayFrameKind::Welcome: {
        RelayWelcome welcome;
        if (state_ != State::Opening || !RelayProtocol::Decode(frame, welcome, &error))
          return Lose(generation, "The relay sent a bad welcome.");
        numbered_ = welcome.version >= kRelayResumeVersion;
        token_ = welcome.token;
        state_ = State::Open;
        welcomedVersion_ = welcome.version;
        WriteNext();
        return;
      }
      case RelayFrameKind::Resumed: {
        RelayResumed resumed;
        if (state_ != State::Resuming || !RelayProtocol::Decode(frame, resumed, &error))
          return Lose(generation, "The relay sent a bad answer to a resume.");
        return OnResumed(resumed);
      }
      case RelayFrameKind::NotResumed: {
        RelayNotResumed no;
        RelayProtocol::Decode(frame, no, &error);
        ++stats_.notResumed;
        Warn("relay: not resumed: " + no.reason);
        return GiveUp(kTableWentOn);
      }
      case RelayFrameKind::Refusal: {
        RelayRefusal refusal;
        if (RelayProtocol::Decode(frame, refusal, &error)) {
          refusal_ = refusal.reason;  // the close that follows carries it to the device
          // A relay older than this device turns its version down in these words.
          olderRelay_ = state_ == State::Opening && helloVersion_ > kRelayResumeVersion &&
                        refusal.reason.rfind("Protocol version ", 0) == 0;
        }
        return;
      }
      case RelayFrameKind::Redirect: {
        RelayRedirect redirect;
        if (!RelayProtocol::Decode(frame, redirect, &error))
          return Lose(generation, "The relay sent a bad redirect.");
        return FollowRedirect(redirect);
      }
      case RelayFrameKind::Claim: {
        RelayClaim claim;
        if (!RelayProtocol::Decode(frame, claim, &error)) {
          Warn("relay: dropped a malformed claim: " + error);
          return;
        }
        if (claims_.Accept(claim.room, claim.revision))
          return;
        // Another node has served this room since this one claimed it: whatever this one
        // sends for it now is from a holder that lost it. Nothing more is taken from it, and
        // the game looks for a table afresh.
        Warn("relay: " + currentUrl_ + " no longer holds room " + claim.room + " (revision " +
             std::to_string(claim.revision) + ", seen " +
             std::to_string(claims_.Newest(claim.room)) + ")");
        return GiveUp(kStaleTable);
      }
      case RelayFrameKind::Messages: {
        if (numbered_) {
          Warn("relay: dropped an unnumbered frame");
          return;
        }
        if (!RelayProtocol::SplitMessages(frame, parts_, &error)) {
          Warn("relay: dropped a malformed frame: " + error);
          return;
        }
        for (auto part : parts_)
          Take(part);
        return;
      }
      case RelayFrameKind::Sequenced: {
        RelaySequence head;
        if (!numbered_ || !RelayProtocol::SplitSequenced(frame, head, parts_, &error)) {
          Warn("relay: dropped a malformed frame: " + error);
          return;
        }
        Acked(head.ack);
        for (size_t i = 0; i < parts_.size(); ++i) {
          const uint64_t seq = head.first + i;
          if (seq <= lastReceived_) {
            ++stats_.duplicates;
            continue;  // had it already
          }
          if (seq != lastReceived_ + 1) {
            ++stats_.gaps;
            // Something is missing: take the session up again from the last one held, rather
            // than apply anything out of order.
            Warn("relay: a gap in the relay's numbers");
            return Lose(generation, "a gap in the relay's numbers");
          }
          lastReceived_ = seq;
          Take(parts_[i]);
          if (catchingUp_ && lastReceived_ >= caughtUpAt_) {
            catchingUp_ = false;
            replayUnread_ = inbox_.size();
            stats_.catchUpSeconds.push_back(
                std::chrono::duration<double>(SteadyClock::now() - resumeStarted_).count());
          }
        }
        return;
      }
      default:
        Warn("relay: dropped a frame of unknown kind");
    }
  }

  void Take(std::span<const uint8_t> part) {
    ServiceMessage message;
    std::string error;
    if (!RoomCodec::Decode(part, message, &error)) {
      Warn("relay: dropped a malformed message: " + error);
      return;
    }
    if (suppressConnected_ > 0 && std::holds_alternative<ConnectedToMaster>(message)) {
      --suppressConnected_;  // the device is connected already; this is the new node's
      return;
    }
    inbox_.push_back(std::move(message));
  }

  void Acked(uint64_t upTo) {
    while (!unacked_.empty() && unacked_.front().seq <= upTo) {
      unackedBytes_ -= unacked_.front().encoded.size();
      unacked_.pop_front();
    }
  }

  void OnResumed(const RelayResumed& resumed) {
    Acked(resumed.lastReceived);
    // What the relay lacks must all still be here, or the table would miss a move of ours.
    const uint64_t next = unacked_.empty() ? (pending_.empty() ? nextSeq_ : pending_.front().seq)
                                           : unacked_.front().seq;
    if (droppedUpTo_ > resumed.lastReceived || next != resumed.lastReceived + 1)
      return GiveUp("Some of what this device sent while its link was down was lost.");
    token_ = resumed.token;
    ++stats_.resumed;
    Trace("resumed");
    stats_.replayed += resumed.replaying;
    // Sent again, in order, ahead of what the game sent since.
    while (!unacked_.empty()) {
      pendingBytes_ += unacked_.back().encoded.size();
      unackedBytes_ -= unacked_.back().encoded.size();
      pending_.push_front(std::move(unacked_.back()));
      unacked_.pop_back();
    }
    outFrames_.clear();
    state_ = State::Open;
    attempt_ = 0;
    caughtUpAt_ = lastReceived_ + resumed.replaying;
    catchingUp_ = resumed.replaying > 0;
    if (!catchingUp_)
      stats_.catchUpSeconds.push_back(
          std::chrono::duration<double>(SteadyClock::now() - resumeStarted_).count());
    WriteNext();
  }

  void FollowRedirect(const RelayRedirect& redirect) {
    constexpr size_t kMaxRedirects = 4;
    if (++hops_ > kMaxRedirects)
      return Lose(generation_, "Too many redirects for room " + redirect.room + ".");
    ++redirects_;
    connection_->Abort();
    currentUrl_ = redirect.url;
    Open();
    if (state_ == State::Closed)
      return;
    // The device asked once; the new node hears the same, and its "connected" stays unseen.
    ++suppressConnected_;
    Queue(ConnectRequest{});
    if (nickname_)
      Queue(*nickname_);
    if (roomRequest_)
      std::visit([this](const auto& m) { Queue(m); }, *roomRequest_);
  }

  void Lose(uint64_t generation, std::string reason) {
    if (generation != generation_ || state_ == State::Closed || state_ == State::Away)
      return;
    if (connection_)
      connection_->Abort();
    if (std::exchange(olderRelay_, false) && state_ == State::Opening) {
      // Hello again in the newest version every older relay speaks; what the device queued
      // waits for that welcome.
      helloVersion_ = kRelayResumeVersion;
      Connect(RelayProtocol::Encode(RelayHello{helloVersion_}), options_);
      return;
    }
    // A session that may resume waits for a new link; the game sees nothing of it. A refusal
    // is the relay's answer, not a lost link.
    if (numbered_ && !token_.empty() && refusal_.empty() &&
        (state_ == State::Open || state_ == State::Resuming)) {
      if (state_ == State::Open) {
        ++stats_.drops;
        // Counted as the relay counts it: a live relay is heard at least once a ping interval
        // (it answers every ping), so the link went no later than that after it was last heard.
        droppedAt_ = std::min(SteadyClock::now(), lastHeard_ + Millis(options_.pingInterval));
        firstDrop_ = droppedAt_;
      }
      Trace(state_ == State::Open ? "dropped" : "lost_while_resuming");
      state_ = State::Away;
      socketOpen_ = helloSent_ = writing_ = false;
      outFrames_.clear();
      catchingUp_ = false;
      // Backoff with jitter, from 100-250 ms, doubling to at most 1 s: a link back just before
      // the window ends is still tried inside it.
      const double base = 0.1 * static_cast<double>(1u << std::min(attempt_, 4u));
      std::uniform_real_distribution<double> jitter(base, base * 2.5);
      nextAttempt_ = SteadyClock::now() + Millis(std::min(kRelayResumeBackoffMax, jitter(rng_)));
      ++attempt_;
      (void)reason;
      return;
    }
    Close(refusal_.empty() ? std::move(reason) : refusal_);
  }

  // The session is over for good: the game hears that its connection has gone.
  // A link that is still up is closed with the relay told, so it lets the seat go at once: a
  // device that gives its session up is not coming back, and its table should not wait out
  // the resume window for it.
  void GiveUp(const std::string& reason) { Close(reason, /*tellRelay=*/true); }

  void Close(std::string reason, bool tellRelay = false) {
    if (state_ == State::Closed)
      return;
    const bool linkUp = socketOpen_;
    state_ = State::Closed;
    socketOpen_ = helloSent_ = writing_ = false;
    outFrames_.clear();
    pending_.clear();
    unacked_.clear();
    pendingBytes_ = unackedBytes_ = 0;
    suppressConnected_ = 0;
    hops_ = 0;
    attempt_ = 0;
    catchingUp_ = false;
    // The close goes out as the game goes on polling (it does until it drops the transport,
    // which then cuts the socket as before).
    if (connection_ && tellRelay && linkUp)
      connection_->Close();
    else if (connection_)
      connection_->Abort();
    held_.clear();
    inbox_.push_back(Disconnected{std::move(reason)});
  }

  static constexpr uint64_t kAckEvery = 256;
  // A live relay is heard at least once a ping interval; an answer to a resume is given this
  // many before the try is taken for lost.
  static constexpr double kResumeAnswerPings = 2;
  // The longest a device waits from its first drop, in windows.
  static constexpr double kWindowBound = 2;

  RelayTransportOptions options_;
  asio::io_context io_{1};
  std::optional<ssl::context> tls_;
  std::shared_ptr<RelayConnection> connection_;
  std::vector<std::shared_ptr<RelayConnection>> held_;  // links a test holds open, unused
  uint64_t generation_ = 0;
  State state_ = State::Closed;
  bool socketOpen_ = false;
  bool helloSent_ = false;
  bool writing_ = false;
  std::deque<Bytes> outFrames_;
  Bytes current_;
  std::deque<ServiceMessage> inbox_;
  std::vector<std::span<const uint8_t>> parts_;
  SteadyClock::time_point lastHeard_;
  // While away: what the window counts from (when the link went, or the last resume written
  // since), when the link first went, and when the last resume was written.
  SteadyClock::time_point droppedAt_;
  SteadyClock::time_point firstDrop_;
  SteadyClock::time_point resumeWrittenAt_;
  bool trace_ = false;
  SteadyClock::time_point lastPing_;
  std::string currentUrl_;
  std::string refusal_;
  std::optional<SetNicknameRequest> nickname_;
  std::optional<std::variant<CreateRoomRequest, JoinRoomRequest>> roomRequest_;
  int suppressConnected_ = 0;
  size_t hops_ = 0;
  size_t redirects_ = 0;
  // The session's numbering: what waits to be framed, what was sent and not yet acknowledged,
  // the next number, the relay's last number received and last acknowledged.
  bool numbered_ = false;
  std::string token_;  // never logged: it would let a reader of the log take the seat
  std::deque<Outbound> pending_;
  std::deque<Outbound> unacked_;
  size_t pendingBytes_ = 0;
  size_t unackedBytes_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t droppedUpTo_ = 0;
  uint64_t lastReceived_ = 0;
  uint64_t lastAcked_ = 0;
  SteadyClock::time_point lastAckAt_{};
  // Reconnecting.
  std::mt19937 rng_;
  unsigned attempt_ = 0;
  SteadyClock::time_point nextAttempt_{};
  SteadyClock::time_point resumeStarted_{};
  uint64_t caughtUpAt_ = 0;
  bool catchingUp_ = false;
  size_t replayUnread_ = 0;  // replayed messages in the inbox the game has not taken yet
  RelayResumeStats stats_;
};

RelayTransport::RelayTransport(RelayTransportOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
RelayTransport::~RelayTransport() = default;
void RelayTransport::Send(ClientMessage message) {
  impl_->Send(std::move(message));
}
bool RelayTransport::Receive(ServiceMessage& out) {
  return impl_->Receive(out);
}
void RelayTransport::Poll() {
  impl_->Poll();
}
bool RelayTransport::IsOpen() const {
  return impl_->IsOpen();
}
bool RelayTransport::LinkDown() const {
  return impl_->LinkDown();
}
bool RelayTransport::CatchingUp() const {
  return impl_->CatchingUp();
}
std::string RelayTransport::CurrentUrl() const {
  return impl_->CurrentUrl();
}
size_t RelayTransport::RedirectsFollowed() const {
  return impl_->Redirects();
}
const RelayResumeStats& RelayTransport::ResumeStats() const {
  return impl_->Stats();
}
void RelayTransport::DropLink(bool closeSocket, double holdSeconds) {
  impl_->DropLink(closeSocket, holdSeconds);
}

bool RelayTransport::DealsPrivateTables() const {
  return impl_->WelcomedVersion() >= kRelayPrivateVersion;
}

}  // namespace platform::net
