#pragma once

#include <memory>
#include <string>

#include "platform/http/HttpClient.h"

namespace platform::http {

struct CurlHttpClientOptions {
  // Whole-transfer limit, connecting included; no request sets one of its own.
  double totalTimeoutSeconds = 30.0;
  // Trust anchors as a PEM file, used instead of the system's store (a private sandbox's own
  // certificate, for instance). Empty means the system's store.
  std::string caFile;
  // An answer larger than this is a data-processing error instead of filling memory.
  size_t maxBodyBytes = 16u << 20;
};

// HTTPS client over libcurl's multi interface, driven from the frame loop without threads of
// its own: Poll() moves every transfer as far as it can without blocking. Peer and host names
// are always verified; only http and https are spoken.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpRequestHandle Send(HttpRequest request) override;
  void Poll() override;
  size_t Pending() const override;

  // For loops with nothing else to do (the command line, tests): sleeps until a transfer has
  // socket activity or `maxMilliseconds` pass. Completions still come only from Poll().
  void WaitForActivity(int maxMilliseconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
