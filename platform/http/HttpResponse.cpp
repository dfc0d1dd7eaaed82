/*
 * Decides the outcome of a finished transfer and supplies the text that describes it. Classify
 * compares the status with kFirstRedirectCode, and for a protocol error ProtocolErrorText joins
 * the code with the phrase from the ReasonPhrase table. The functions work only on their arguments
 * and constants, so they can be called in any order.
 */
#include "platform/http/HttpResponse.h"

#include <string>

namespace platform::http {

const char* ResultName(HttpResult result) {
  switch (result) {
    case HttpResult::Success:
      return "Success";
    case HttpResult::ConnectionError:
      return "ConnectionError";
    case HttpResult::ProtocolError:
      return "ProtocolError";
    case HttpResult::DataProcessingError:
      return "DataProcessingError";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

namespace {
const char* ReasonPhrase(long code) {
  switch (code) {
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
  }
  // Null makes ProtocolErrorText leave out the phrase and the space before it: 404 gives "HTTP/1.1
  // 404 Not Found", but 418 gives "HTTP/1.1 418".
  return nullptr;
}
}  // namespace

std::string ProtocolErrorText(long responseCode) {
  std::string text = "HTTP/1.1 " + std::to_string(responseCode);
  if (const char* reason = ReasonPhrase(responseCode))
    text += std::string(" ") + reason;
  return text;
}

HttpResponse Classify(HttpResponse response) {
  // A failed transfer usually carries code 0, which would otherwise reach the else branch below
  // and lose its error text.
  if (response.result != HttpResult::Success)
    return response;
  if (response.responseCode >= kFirstRedirectCode) {
    response.result = HttpResult::ProtocolError;
    response.error = ProtocolErrorText(response.responseCode);
  } else {
    response.error.clear();
  }
  return response;
}

}  // namespace platform::http
