#pragma once

#include "platform/http/InProcessHttpClient.h"

namespace sandbox {

class SandboxService;

// Lets a device's in-process HTTP client talk to the service object directly, as simulations
// do: the request's URL loses its scheme and host and the rest goes to Handle() as the target,
// exactly as a server would have received it. The service must outlive the handler.
class SandboxHttpAdapter {
 public:
  static platform::http::InProcessHttpClient::Handler Handler(SandboxService& service);
  // "/path?query" of an absolute URL ("scheme://host[:port]/path?query"); "/" when it has none.
  static std::string Target(const std::string& url);
};

}  // namespace sandbox
