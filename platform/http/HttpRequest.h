#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

enum class HttpMethod { Get, Post };

// One outgoing request, exactly as it goes on the wire: the body is sent byte for byte and the
// headers in the order given (a client adds only its own transport headers).
struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header named `name` (case-insensitive), or nullptr.
  const std::string* Header(std::string_view name) const;
};

const char* MethodName(HttpMethod method);

}  // namespace platform::http
