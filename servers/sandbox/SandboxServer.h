#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "servers/metrics/LatencyHistogram.h"

namespace sandbox {

class SandboxService;

// The service over HTTP/1.1. Every method and path goes to SandboxService::Handle; the server
// adds only what the wire needs: limits on the header and the body (a larger one is refused with
// a JSON answer before it is read, whatever its type), keep-alive, time-outs, and a JSON body
// for its own refusals. Connections are served by a couple of network threads and hold no
// thread while idle; answers are worked out on a small pool of workers, so thousands of idle
// phones or slow senders cost descriptors and a little memory, never a worker.
class SandboxServer {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // The request line and header lines together, and the header lines alone.
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxHeaderCount = 100;
  // How long a kept-alive connection may wait for its next request; once a request has begun,
  // how long it may take to arrive whole; how long an answer may take to be taken.
  static constexpr std::chrono::seconds kIdleTimeout{60};
  static constexpr std::chrono::seconds kRequestTimeout{10};
  static constexpr std::chrono::seconds kWriteTimeout{30};
  static constexpr int kWorkers = 16;
  static constexpr int kNetworkThreads = 2;
  // A refused request's path is logged at most this long, escaped, and without its query.
  static constexpr size_t kLoggedPathBytes = 96;

  // The form of a request target that goes to the log: bytes outside printable ASCII, quotes
  // and backslashes as %XX; the query and anything past kLoggedPathBytes left out, with the
  // target's length said instead.
  static std::string LoggedPath(std::string_view target);
  // Raises this process's open-file limit to its hard limit (every connection is one); gives
  // the limit now in force, or -1.
  static int RaiseOpenFileLimit();

  // The time-outs above, as one value a test can shorten.
  struct Timeouts {
    std::chrono::milliseconds idle = kIdleTimeout, request = kRequestTimeout, write = kWriteTimeout;
  };
  explicit SandboxServer(SandboxService& service, LogFn log = {});
  SandboxServer(SandboxService& service, LogFn log, Timeouts timeouts);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Binds `host`:`port` (0 picks a free port). false with `error` set when it cannot.
  bool Bind(const std::string& host, int port, std::string& error);
  int Port() const { return port_; }
  // "http://HOST:PORT"
  std::string Url() const;
  // Serves until Stop(); then returns once the requests in flight are answered (idle
  // connections are closed at once).
  bool Run();
  // Run() on a thread of its own (tests, the load driver); returns once the server accepts.
  void Start();
  // Safe from any thread, and more than once.
  void Stop();

  // What the server has done so far, for the operators' metrics.
  struct Counters {
    uint64_t connections = 0;  // open now
    uint64_t accepted = 0;     // since start
    uint64_t acceptFailed = 0;
    // Answers by status class: [0] 1xx/2xx/3xx, [1] 4xx, [2] 5xx.
    uint64_t answered[3] = {0, 0, 0};
    // Requests refused by the server itself before the service saw them (limits, unreadable).
    uint64_t refusedUnread = 0;
    // From a whole request read to its answer worked out by the service.
    servers::metrics::LatencyHistogram::Snapshot answerTime;
  };
  Counters Read() const;
  // True while the server accepts.
  bool Serving() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace sandbox
