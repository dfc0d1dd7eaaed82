#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sandbox {

class SandboxService;

// The service behind cpp-httplib. Every method and path goes to SandboxService::Handle; the
// server adds only what the wire needs: the body limit (a larger body is refused with the
// service's JSON refusal before it is read), keep-alive, and a JSON body for its own errors.
class SandboxServer {
 public:
  using LogFn = std::function<void(const std::string&)>;
  SandboxServer(SandboxService& service, LogFn log = {});
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Binds `host`:`port` (0 picks a free port). false with `error` set when it cannot.
  bool Bind(const std::string& host, int port, std::string& error);
  int Port() const { return port_; }
  // "http://HOST:PORT"
  std::string Url() const;
  // Serves until Stop(); then returns once the requests in flight are answered.
  bool Run();
  // Run() on a thread of its own (tests, the load driver); returns once the server accepts.
  void Start();
  // Safe from any thread, and more than once.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace sandbox
