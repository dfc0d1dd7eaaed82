#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"
#include "platform/net/relay/RelayTransport.h"
#include "servers/relay/RelayServer.h"

namespace servers::relay::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace platform::net;

// A relay on its own thread, as a separate process would be; everything it does happens there.
class RunningRelay {
 public:
  explicit RunningRelay(RelayServerOptions options = {})
      : server_(io_, Fast(std::move(options)), [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          logs_.push_back(line);
        }) {
    std::string error;
    started_ = server_.Start(&error);
    EXPECT_TRUE(started_) << error;
    // Two network threads, as the relay runs in production, so the tests see its locking.
    thread_ = std::thread([this] { io_.run(); });
    second_ = std::thread([this] { io_.run(); });
  }
  ~RunningRelay() { Stop(); }

  std::string Url() const { return server_.Url(); }
  uint16_t Port() const { return server_.Port(); }
  void Stop() {
    if (!thread_.joinable())
      return;
    asio::post(io_, [this] { server_.Stop("The relay is shutting down."); });
    thread_.join();
    second_.join();
  }
  RelayCounters Counters() {
    if (!thread_.joinable())
      return server_.Counters();
    std::promise<RelayCounters> p;
    asio::post(io_, [&] { p.set_value(server_.Counters()); });
    return p.get_future().get();
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

 private:
  static RelayServerOptions Fast(RelayServerOptions o) {
    o.closeGrace = std::chrono::milliseconds(300);
    // Devices on two event loops of the relay's own, so deliveries cross threads.
    if (o.threads == 1)
      o.threads = 3;
    return o;
  }
  asio::io_context io_{2};
  // Before the server: its own event loops may log until it is destroyed.
  std::mutex mutex_;
  std::vector<std::string> logs_;
  RelayServer server_;
  std::thread thread_, second_;
  bool started_ = false;
};

// Waits (in wall time, bounded) for `done`, running `step` in between.
inline bool WaitFor(const std::function<bool()>& done, const std::function<void()>& step = {},
                    double seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    if (step)
      step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Everything the transport hands the game within `seconds`, polling as a device frame would,
// until `atLeast` have come.
inline std::vector<ServiceMessage> Drain(RelayTransport& t, size_t atLeast, double seconds = 5) {
  std::vector<ServiceMessage> out;
  ServiceMessage m;
  WaitFor(
      [&] {
        while (t.Receive(m))
          out.push_back(m);
        return out.size() >= atLeast;
      },
      {}, seconds);
  return out;
}

inline std::vector<std::string> Names(const std::vector<ServiceMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(MessageName(m));
  return out;
}

// A device that speaks the wire protocol by hand, for what the transport would never send.
// Every read gives up after two seconds, so a test that expects a frame cannot hang.
class RawClient {
 public:
  explicit RawClient(uint16_t port, int receiveBuffer = 0) : ws_(io_) {
    auto& socket = ws_.next_layer();
    socket.open(tcp::v4());
    if (receiveBuffer > 0)
      socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/");
    ws_.binary(true);
    ws_.read_message_max(64 << 20);
  }
  ~RawClient() {
    // Goes as a device leaving on purpose does, so the relay does not keep its seat.
    beast::error_code ec;
    if (ws_.is_open())
      ws_.close(websocket::close_code::normal, ec);
  }

  void Write(const Bytes& frame) {
    beast::error_code ec;
    ws_.write(asio::buffer(frame), ec);
  }
  void WriteText(const std::string& text) {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
    ws_.binary(true);
  }
  void Hello(uint16_t version = kRelayProtocolVersion) {
    version_ = version;
    Write(RelayProtocol::Encode(RelayHello{version}));
  }
  // Takes a session up again instead of saying hello.
  void Resume(const std::string& token, uint64_t lastReceived) {
    version_ = kRelayResumeVersion;
    lastSeq_ = lastReceived;
    Write(RelayProtocol::Encode(RelayResume{token, lastReceived}));
  }
  // Sessions of the resume version number what they send; `first` overrides the next number.
  void SendMessages(const std::vector<ClientMessage>& messages, uint64_t first = 0) {
    Bytes frame;
    if (version_ >= kRelayResumeVersion) {
      if (first)
        nextSeq_ = first;
      RelayProtocol::BeginSequenced({nextSeq_, lastSeq_}, frame);
      nextSeq_ += messages.size();
    } else {
      RelayProtocol::BeginMessages(frame);
    }
    for (const auto& m : messages)
      RelayProtocol::AppendMessage(m, frame);
    Write(frame);
  }
  // Hello, welcome, connect, connected.
  void Join(uint16_t version = kRelayProtocolVersion) {
    Hello(version);
    const Bytes welcome = Read().value_or(Bytes{});
    ASSERT_EQ(RelayProtocol::KindOf(welcome), uint8_t(RelayFrameKind::Welcome));
    RelayWelcome w;
    ASSERT_TRUE(RelayProtocol::Decode(welcome, w));
    token_ = w.token;
    SendMessages({ConnectRequest{}});
    ASSERT_TRUE(NextMessage().has_value());
  }

  // The next frame, or nothing when the connection ended (then CloseReason says why).
  std::optional<Bytes> Read() {
    beast::flat_buffer buffer;
    beast::error_code ec = asio::error::timed_out;
    bool done = false;
    ws_.async_read(buffer, [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    io_.restart();
    io_.run_for(std::chrono::seconds(2));
    if (!done) {
      // Nothing came in time: the connection is of no further use.
      beast::error_code ignored;
      ws_.next_layer().close(ignored);
      io_.restart();
      io_.run();
    }
    if (ec) {
      error_ = ec;
      return std::nullopt;
    }
    const auto data = buffer.cdata();
    const auto* p = static_cast<const uint8_t*>(data.data());
    return Bytes(p, p + data.size());
  }
  // The next room message, reading frames as needed.
  bool TakeResumed(const Bytes& frame) {
    RelayResumed r;
    if (!RelayProtocol::Decode(frame, r))
      return false;
    token_ = r.token;
    resumed_ = r;
    nextSeq_ = r.lastReceived + 1;  // carries on from what the relay has
    return true;
  }
  std::optional<ServiceMessage> NextMessage() {
    while (pending_.empty()) {
      auto frame = Read();
      if (!frame)
        return std::nullopt;
      std::vector<std::span<const uint8_t>> parts;
      RelaySequence head;
      if (RelayProtocol::SplitSequenced(*frame, head, parts)) {
        // Every number once, in order: a gap or a repeat is a fault of the relay's.
        EXPECT_EQ(head.first, lastSeq_ + 1) << "numbers out of order";
        lastSeq_ = head.first + parts.size() - 1;
      } else if (RelayProtocol::KindOf(*frame) == uint8_t(RelayFrameKind::Resumed)) {
        EXPECT_TRUE(TakeResumed(*frame));
        continue;
      } else if (!RelayProtocol::SplitMessages(*frame, parts)) {
        continue;
      }
      for (auto part : parts) {
        ServiceMessage m;
        if (RoomCodec::Decode(part, m))
          pending_.push_back(std::move(m));
      }
    }
    ServiceMessage m = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return m;
  }
  std::string CloseReason() const {
    return std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
  }
  beast::error_code Error() const { return error_; }
  const std::string& Token() const { return token_; }
  uint64_t LastSeq() const { return lastSeq_; }
  const std::optional<RelayResumed>& Resumed() const { return resumed_; }
  // Reads the relay's answer to a resume, which comes before anything it replays; false unless
  // the session was resumed.
  bool AwaitResumed() {
    auto frame = Read();
    return frame && TakeResumed(*frame);
  }
  // Drops the link without a goodbye, as a phone's link goes.
  void Cut() {
    beast::error_code ec;
    ws_.next_layer().close(ec);
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::vector<ServiceMessage> pending_;
  beast::error_code error_;
  uint16_t version_ = kRelayProtocolVersion;
  std::string token_;
  uint64_t lastSeq_ = 0;
  uint64_t nextSeq_ = 1;
  std::optional<RelayResumed> resumed_;
};

}  // namespace servers::relay::testkit
