#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestHandle.h"

namespace platform::http {

// A device's HTTP client. Send never blocks and never completes inside the call: answers are
// delivered from Poll(), which the device's frame loop calls on the main thread once per frame.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpRequestHandle Send(HttpRequest request) = 0;
  virtual void Poll() = 0;
  // Requests sent and neither answered nor released yet.
  virtual size_t Pending() const = 0;
};

}  // namespace platform::http
