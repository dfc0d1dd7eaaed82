/*
 * Looks up request headers and names the HTTP methods.
 */
#include "platform/http/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace platform::http {

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal sizes are required first, because std::equal reads as many characters from name as key
    // has.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for negative char values, hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return &value;
  }
  return nullptr;
}

const char* MethodName(HttpMethod method) {
  return method == HttpMethod::Post ? "POST" : "GET";
}

}  // namespace platform::http
