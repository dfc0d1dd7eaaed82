#pragma once
// What the relay drivers (relay_load, relay_away) share: where they aim, how many descriptors
// they may hold, how each of their devices opens its connection, and how they wait.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RelayUrl.h"

namespace bench {

// The relay a driver aims at. A driver opens thousands of connections at once: it takes an IP
// address, so no name lookup stands between it and its figures, and speaks plain ws://.
struct RelayTarget {
  std::string host;
  uint16_t port = 0;
  boost::asio::ip::tcp::endpoint endpoint;
  std::string HandshakeHost() const { return host + ":" + std::to_string(port); }
};

inline bool ParseRelayTarget(const std::string& url, RelayTarget& out, std::string& error) {
  platform::net::RelayUrl parsed;
  if (!platform::net::RelayUrl::Parse(url, parsed, error))
    return false;
  if (parsed.tls) {
    error = "the drivers speak ws:// only: " + url;
    return false;
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(parsed.host, ec);
  if (ec) {
    error = "the host must be an IP address: " + url;
    return false;
  }
  out.host = parsed.host;
  out.port = static_cast<uint16_t>(std::stoi(parsed.port));
  out.endpoint = boost::asio::ip::tcp::endpoint(address, out.port);
  return true;
}

// Raises the open-file limit as far as the process may (above the hard limit where it is allowed
// to, as root) towards `want`; returns the limit it holds then.
inline rlim_t RaiseOpenFiles(rlim_t want) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (want > limit.rlim_max) {
    rlimit raised{want, want};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Opens `socket` from `source`. The port is picked at connect time, per destination, so drivers
// that share a source address but aim at different relays do not share one range of ports.
inline bool OpenFrom(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::address& source,
                     std::string& error) {
  boost::system::error_code ec;
  socket.open(source.is_v6() ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), ec);
  int one = 1;
  if (!ec)
    setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  if (!ec)
    socket.bind(boost::asio::ip::tcp::endpoint(source, 0), ec);
  if (ec)
    error = "bind: " + ec.message();
  return !ec;
}

// A connected device's stream, set as a phone's is: no delay, binary frames, the relay's limit.
inline void PrepareStream(boost::beast::websocket::stream<boost::beast::tcp_stream>& ws) {
  boost::system::error_code ignored;
  boost::beast::get_lowest_layer(ws).socket().set_option(boost::asio::ip::tcp::no_delay(true),
                                                         ignored);
  ws.binary(true);
  ws.read_message_max(platform::net::kMaxFrameBytes);
}

// Polls `done` every few milliseconds until it holds (true) or `deadline` passes (false).
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline bool WaitUntil(const std::function<bool()>& done, double seconds) {
  return WaitUntil(done, std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds)));
}

}  // namespace bench
