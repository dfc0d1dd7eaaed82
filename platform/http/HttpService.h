#pragma once

#include <memory>

#include "platform/http/HttpClient.h"

namespace platform {
class Device;
}

namespace platform::http {

// Puts an HTTP client into a device: registered as the device's HttpClient service and polled
// once per frame before the components' Update, so an answer that arrives is seen by the
// waiting routine in that same frame.
class HttpService {
 public:
  static void Install(Device& device, std::shared_ptr<HttpClient> client);
  // The device's client, or nullptr when none is installed.
  static HttpClient* Get(Device& device);
};

}  // namespace platform::http
