#pragma once

#include <string>

namespace platform::net {

// A relay's address as devices, drivers and the relay's own command line write it:
// ws://HOST[:PORT][/PATH] or wss://HOST[:PORT][/PATH]. The host is required; without a port the
// scheme's own is meant.
struct RelayUrl {
  bool tls = false;
  std::string host;
  std::string port;  // decimal, 1 to 65535
  std::string target = "/";

  // False, with the reason in `error`, for anything that does not name a host to connect to.
  static bool Parse(const std::string& url, RelayUrl& out, std::string& error);
};

}  // namespace platform::net
