#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestHandle.h"
#include "platform/http/HttpResponse.h"
#include "platform/json/JsonRecord.h"

namespace platform {
class Device;
}

namespace backend {

using FormField = std::pair<std::string, std::string>;

// The three ways the client talks to the backend. Every screen builds its request with one of
// these so the bytes on the wire are the same everywhere.
class BackendRequest {
 public:
  // POST with the fields form-encoded in the given order.
  static platform::http::HttpRequest FormPost(std::string url,
                                              const std::vector<FormField>& fields);
  // POST of a JSON text, sent byte for byte, with "Content-Type: application/json".
  static platform::http::HttpRequest JsonPost(std::string url, std::string jsonText);
  // POST of a record serialized compactly in its declared field order.
  template <platform::json::JsonRecordType R>
  static platform::http::HttpRequest JsonPost(std::string url, const R& record) {
    return JsonPost(std::move(url), platform::json::JsonRecord::Serialize(record));
  }
  // GET without a body; the balance and notice gets also carry the JSON content type.
  static platform::http::HttpRequest Get(std::string url, bool jsonContentType = false);
  // GET of `prefix` followed by `phone` as one path segment.
  static platform::http::HttpRequest PhoneGet(const std::string& prefix, std::string_view phone,
                                              bool jsonContentType = false);

  // application/x-www-form-urlencoded: letters, digits and "*-._" as they are, space as "+",
  // every other byte as %XX.
  static std::string FormEncode(const std::vector<FormField>& fields);
  // A value made safe as one path segment: characters a segment allows (letters, digits,
  // "-._~!$&'()*+,;=:@") pass, everything else becomes %XX. A segment made only of dots is
  // encoded too, since "." and ".." would otherwise move the request to another path.
  static std::string PathSegment(std::string_view value);

  // Sends through the device's HTTP client. Without one the handle is already answered with a
  // connection error, so a screen reports it like any other transport failure.
  static platform::http::HttpRequestHandle Send(platform::Device& device,
                                                platform::http::HttpRequest request);

  // The outcome check every handler makes before reading a body.
  static bool Succeeded(const platform::http::HttpResponse& response) {
    return response.result == platform::http::HttpResult::Success;
  }
};

}  // namespace backend
