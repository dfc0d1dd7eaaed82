#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomTransport.h"

namespace platform::net {

struct RelayTransportOptions {
  std::string url;  // ws://HOST:PORT[/PATH] or wss://HOST:PORT[/PATH]
  // For wss://: a PEM file of extra trusted certificates (a test's own authority). The system's
  // trust store is always used; the relay's name is always checked against its certificate.
  std::string caFile;
  double connectTimeout = 10.0;  // seconds, for each of connect, TLS and WebSocket handshakes
  double pingInterval = kRelayPingInterval;
  double silence = kRelaySilence;  // the relay is given up on after this long without a word
  // Where warnings go (a malformed frame from the relay); typically the device's log.
  std::function<void(const std::string&)> warn;
};

// The device's connection to a relay. All network work happens inside Send, Receive and Poll,
// on the calling thread (the device's frame): no thread of its own ever runs, so nothing here
// can race game code.
//
// The connection opens when the device sends ConnectRequest. Until the relay has welcomed it,
// messages wait. A connection that fails, is refused or goes silent comes back as the service's
// Disconnected message with the reason, once; the next ConnectRequest opens a new one. When the
// relay answers a create or join with another node's address, the transport reconnects there,
// says hello again, and repeats the device's connect, nickname and room request, so the device
// sees only the answer to its request.
class RelayTransport final : public RoomTransport {
 public:
  explicit RelayTransport(RelayTransportOptions options);
  ~RelayTransport() override;
  RelayTransport(const RelayTransport&) = delete;
  RelayTransport& operator=(const RelayTransport&) = delete;

  void Send(ClientMessage message) override;
  // Runs ready network work, then hands over the next message that has arrived.
  bool Receive(ServiceMessage& out) override;
  // Runs ready network work without blocking.
  void Poll();

  // True once the current node has welcomed the device and until the connection is lost.
  bool IsOpen() const;
  // The node the device talks to now (the last redirect's, if any).
  std::string CurrentUrl() const;
  size_t RedirectsFollowed() const;
  // The node welcomed the device at a version that has private tables (false before a welcome).
  bool DealsPrivateTables() const override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
