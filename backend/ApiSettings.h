#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Device;
}

namespace backend {

// Where the device finds the backend: scheme and host with no trailing slash. A setting of the
// device (the app takes it from its command line, the demo points it at its own sandbox, tests
// at their fake), never a constant in code.
class ApiSettings {
 public:
  std::string ApiBaseUrl;

  static void Install(platform::Device& device, std::string apiBaseUrl);
  // The base URL, or empty text (with an error in the log) when none is set.
  static std::string BaseUrl(platform::Device& device);
  // An endpoint: the base URL followed by `path`, joined as plain text with nothing added or
  // removed (so "//api/balance/request" keeps its two slashes).
  static std::string Url(platform::Device& device, std::string_view path) {
    return BaseUrl(device) + std::string(path);
  }
};

}  // namespace backend
