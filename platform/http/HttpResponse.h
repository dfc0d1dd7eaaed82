#pragma once

#include <string>

namespace platform::http {

// The four outcomes of a transfer. A status of 300 or more is a protocol error even though the
// transfer itself worked; the body is still kept for the few readers that want it. Redirects are
// never followed: a 3xx body is the redirecting server's page, not the backend's answer, and
// acting on it would sign a user in or out on a stranger's word.
enum class HttpResult { Success, ConnectionError, ProtocolError, DataProcessingError };

struct HttpResponse {
  HttpResult result = HttpResult::ConnectionError;
  long responseCode = 0;  // 0 when no HTTP answer arrived
  std::string text;       // the body as received
  std::string error;      // the client's error text; empty on success

  bool Succeeded() const { return result == HttpResult::Success; }
};

const char* ResultName(HttpResult result);

// The lowest status that is not a success: redirects (unfollowed) and every error status.
inline constexpr long kFirstRedirectCode = 300;

// The error text both clients give an answer with a status of 300 or more.
std::string ProtocolErrorText(long responseCode);

// Turns a transfer that completed with an HTTP answer into its outcome: below 300 a success,
// otherwise a protocol error with ProtocolErrorText. Connection and data errors pass unchanged.
HttpResponse Classify(HttpResponse response);

}  // namespace platform::http
