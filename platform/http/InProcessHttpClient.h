#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/http/HttpClient.h"

namespace platform {
class Clock;
}

namespace platform::http {

// Serves requests from a handler in the same process (the sandbox backend's service object or
// a scripted fake). The handler sees each request when it is sent, as a server would; its
// answer is held back for the latency, measured on the device's clock, and delivered from Poll.
// A handler answer with a status of 300 or more becomes a protocol error, as on the wire; a
// handler may also answer with a connection or data error of its own.
class InProcessHttpClient final : public HttpClient {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  InProcessHttpClient(const Clock& clock, Handler handler, double latencySeconds = 0.0);
  ~InProcessHttpClient() override;

  HttpRequestHandle Send(HttpRequest request) override;
  void Poll() override;
  size_t Pending() const override;

  // Applies to requests sent from now on.
  void SetLatency(double seconds) { latency_ = seconds; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }

 private:
  struct Queued {
    std::shared_ptr<HttpExchange> exchange;
    double dueTime;
    HttpResponse answer;
  };

  const Clock& clock_;
  Handler handler_;
  double latency_;
  uint64_t nextId_ = 0;
  std::vector<Queued> queue_;
};

}  // namespace platform::http
