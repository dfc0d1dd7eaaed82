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
#include <deque>
#include <optional>
#include <type_traits>

#include "platform/net/RoomCodec.h"

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct RelayUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target = "/";
};

bool ParseUrl(const std::string& url, RelayUrl& out, std::string& error) {
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    out.tls = true;
    rest = url.substr(6);
  } else {
    error = "the relay address must start with ws:// or wss://: " + url;
    return false;
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos)
    out.target = rest.substr(slash);
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    out.host = authority.substr(0, colon);
    out.port = authority.substr(colon + 1);
  } else {
    out.host = authority;
    out.port = out.tls ? "443" : "80";
  }
  if (out.host.empty() || out.port.empty() ||
      out.port.find_first_not_of("0123456789") != std::string::npos) {
    error = "not a relay address: " + url;
    return false;
  }
  return true;
}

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
    virtual void OnLost(uint64_t generation, std::string reason) = 0;
  };
  RelayConnection(Events& events, uint64_t generation) : events_(events), generation_(generation) {}
  virtual ~RelayConnection() = default;
  virtual void Start(const RelayUrl& url, const RelayTransportOptions& options) = 0;
  virtual void Write(const Bytes& frame) = 0;  // one at a time; OnWritten follows
  virtual void Ping() = 0;
  virtual void Abort() = 0;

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

  void Lose(std::string reason) {
    if (lost_)
      return;
    lost_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    events_.OnLost(generation_, std::move(reason));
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
          return self->Lose(std::string(reason.reason.data(), reason.reason.size()));
        if (ec == websocket::error::closed)
          return self->Lose("The relay closed the connection.");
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
  explicit Impl(RelayTransportOptions options) : options_(std::move(options)) {
    currentUrl_ = options_.url;
  }
  ~Impl() override {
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
    return true;
  }

  void Poll() {
    io_.poll();
    io_.restart();
    if (state_ != State::Open)
      return;
    const auto now = SteadyClock::now();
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
  std::string CurrentUrl() const { return currentUrl_; }
  size_t Redirects() const { return redirects_; }
  uint16_t WelcomedVersion() const { return welcomedVersion_; }

 private:
  enum class State { Closed, Opening, Open };
  uint16_t welcomedVersion_ = 0;  // the version of the node's last welcome

  RelayConnection::Events& Self() { return *this; }

  void Warn(const std::string& text) {
    if (options_.warn)
      options_.warn(text);
  }

  void Open() {
    RelayUrl url;
    std::string error;
    outFrames_.clear();
    if (!ParseUrl(currentUrl_, url, error)) {
      inbox_.push_back(Disconnected{error});
      return;
    }
    if (url.tls && !tls_) {
      tls_.emplace(ssl::context::tls_client);
      tls_->set_default_verify_paths();
      tls_->set_verify_mode(ssl::verify_peer);
      if (!options_.caFile.empty()) {
        beast::error_code ec;
        tls_->load_verify_file(options_.caFile, ec);
        if (ec) {
          inbox_.push_back(Disconnected{"cannot read " + options_.caFile + ": " + ec.message()});
          tls_.reset();
          return;
        }
      }
    }
    ++generation_;
    if (url.tls)
      connection_ = std::make_shared<Connection<true>>(Self(), generation_, io_, &*tls_);
    else
      connection_ = std::make_shared<Connection<false>>(Self(), generation_, io_, nullptr);
    state_ = State::Opening;
    socketOpen_ = helloSent_ = writing_ = false;
    refusal_.clear();
    connection_->Start(url, options_);
    // The hello goes first, before anything the device queues.
    outFrames_.push_back(RelayProtocol::Encode(RelayHello{}));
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
    scratch_.clear();
    RoomCodec::Encode(message, scratch_);
    if (scratch_.size() > kMaxRoomMessageBytes) {
      inbox_.push_back(
          RequestRefused{std::string("Message too large to send: ") + MessageName(message) + "."});
      return;
    }
    // Everything sent between two polls travels as one frame, up to the frame limit.
    if (outFrames_.size() <= 1 || outFrames_.back()[0] != uint8_t(RelayFrameKind::Messages) ||
        outFrames_.back().size() + scratch_.size() + 8 > kMaxFrameBytes) {
      outFrames_.emplace_back();
      RelayProtocol::BeginMessages(outFrames_.back());
    }
    RelayProtocol::AppendEncoded(scratch_, outFrames_.back());
  }

  void WriteNext() {
    if (writing_ || outFrames_.empty() || state_ == State::Closed)
      return;
    // Before the welcome only the hello may go.
    if (state_ == State::Opening && (!socketOpen_ || helloSent_))
      return;
    current_ = std::move(outFrames_.front());
    outFrames_.pop_front();
    if (state_ == State::Opening)
      helloSent_ = true;
    writing_ = true;
    connection_->Write(current_);
  }

  // ---- connection events ----
  void OnOpen(uint64_t generation) override {
    if (generation != generation_)
      return;
    socketOpen_ = true;
    lastHeard_ = lastPing_ = SteadyClock::now();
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
  void OnLost(uint64_t generation, std::string reason) override { Lose(generation, reason); }

  void OnFrame(uint64_t generation, std::span<const uint8_t> frame) override {
    if (generation != generation_)
      return;
    std::string error;
    switch (static_cast<RelayFrameKind>(RelayProtocol::KindOf(frame))) {
      case RelayFrameKind::Welcome: {
        RelayWelcome welcome;
        if (state_ != State::Opening || !RelayProtocol::Decode(frame, welcome, &error))
          return Lose(generation, "The relay sent a bad welcome.");
        state_ = State::Open;
        welcomedVersion_ = welcome.version;
        WriteNext();
        return;
      }
      case RelayFrameKind::Refusal: {
        RelayRefusal refusal;
        if (RelayProtocol::Decode(frame, refusal, &error))
          refusal_ = refusal.reason;  // the close that follows carries it to the device
        return;
      }
      case RelayFrameKind::Redirect: {
        RelayRedirect redirect;
        if (!RelayProtocol::Decode(frame, redirect, &error))
          return Lose(generation, "The relay sent a bad redirect.");
        return FollowRedirect(redirect);
      }
      case RelayFrameKind::Messages: {
        if (!RelayProtocol::SplitMessages(frame, parts_, &error)) {
          Warn("relay: dropped a malformed frame: " + error);
          return;
        }
        for (auto part : parts_) {
          ServiceMessage message;
          if (!RoomCodec::Decode(part, message, &error)) {
            Warn("relay: dropped a malformed message: " + error);
            continue;
          }
          if (suppressConnected_ > 0 && std::holds_alternative<ConnectedToMaster>(message)) {
            --suppressConnected_;  // the device is connected already; this is the new node's
            continue;
          }
          inbox_.push_back(std::move(message));
        }
        return;
      }
      default:
        Warn("relay: dropped a frame of unknown kind");
    }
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
    if (generation != generation_ || state_ == State::Closed)
      return;
    state_ = State::Closed;
    socketOpen_ = helloSent_ = writing_ = false;
    outFrames_.clear();
    suppressConnected_ = 0;
    hops_ = 0;
    if (connection_)
      connection_->Abort();
    inbox_.push_back(Disconnected{refusal_.empty() ? std::move(reason) : refusal_});
  }

  RelayTransportOptions options_;
  asio::io_context io_{1};
  std::optional<ssl::context> tls_;
  std::shared_ptr<RelayConnection> connection_;
  uint64_t generation_ = 0;
  State state_ = State::Closed;
  bool socketOpen_ = false;
  bool helloSent_ = false;
  bool writing_ = false;
  std::deque<Bytes> outFrames_;
  Bytes current_;
  Bytes scratch_;
  std::deque<ServiceMessage> inbox_;
  std::vector<std::span<const uint8_t>> parts_;
  SteadyClock::time_point lastHeard_;
  SteadyClock::time_point lastPing_;
  std::string currentUrl_;
  std::string refusal_;
  std::optional<SetNicknameRequest> nickname_;
  std::optional<std::variant<CreateRoomRequest, JoinRoomRequest>> roomRequest_;
  int suppressConnected_ = 0;
  size_t hops_ = 0;
  size_t redirects_ = 0;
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
std::string RelayTransport::CurrentUrl() const {
  return impl_->CurrentUrl();
}
size_t RelayTransport::RedirectsFollowed() const {
  return impl_->Redirects();
}

bool RelayTransport::DealsPrivateTables() const {
  return impl_->WelcomedVersion() >= kRelayPrivateVersion;
}

}  // namespace platform::net
