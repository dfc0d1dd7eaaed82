#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace servers::metrics {

// The operator's window on a server: GET /metrics (the Prometheus text format) and GET /health
// over plain HTTP on a port of its own, apart from the one devices or phones use. It listens on
// loopback only: the figures tell anyone who reads them how busy a node is and where its limits
// bite, so a scraper on another machine reaches them through the operator's own tunnel or agent.
// It runs on a thread of its own, so a scrape never waits for the server's network loops and a
// stuck loop still shows in /health's caller timing out rather than in a wrong answer.
class MetricsEndpoint {
 public:
  struct Health {
    bool ok = false;
    std::string detail;  // one line, said in the body
  };
  using Scrape = std::function<std::string()>;
  using HealthCheck = std::function<Health()>;

  // Longest time a scraper has to send its request; a connection that takes longer is closed.
  static constexpr int kRequestTimeoutMs = 5000;
  // Connections served at once; more wait in the listen queue.
  static constexpr int kMaxConnections = 16;

  MetricsEndpoint(Scrape scrape, HealthCheck health);
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free one) and starts serving; false with `error` set when
  // it cannot.
  bool Start(uint16_t port, std::string* error);
  uint16_t Port() const;
  // "http://127.0.0.1:PORT", once started.
  std::string Url() const;
  // Safe to call more than once; the destructor calls it.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace servers::metrics
