/*
 * Splits a relay address into scheme, host, port and path, filling a local value first so that the
 * caller's `out` changes only when the whole address is accepted.
 */
#include "platform/net/RelayUrl.h"

namespace platform::net {

bool RelayUrl::Parse(const std::string& url, RelayUrl& out, std::string& error) {
  RelayUrl parsed;
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    parsed.tls = true;
    rest = url.substr(6);
  } else {
    error = "the relay address must start with ws:// or wss://: " + url;
    return false;
  }
  // Without a slash, find gives npos, so the authority is all that is left and target keeps its
  // default "/".
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos)
    parsed.target = rest.substr(slash);
  // A bracketed IPv6 host holds colons of its own; only one after the bracket starts a port.
  const size_t close = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // In "[::1]:8080" the bracket closes at 4 and the last colon is at 5, so the port is 8080.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    parsed.host = authority.substr(0, colon);
    parsed.port = authority.substr(colon + 1);
  } else {
    parsed.host = authority;
    parsed.port = parsed.tls ? "443" : "80";
  }
  // The limit of five digits must come before std::stoi, which throws on text that is empty, not
  // numeric or too large.
  const bool digits = !parsed.port.empty() && parsed.port.size() <= 5 &&
                      parsed.port.find_first_not_of("0123456789") == std::string::npos;
  if (parsed.host.empty() || parsed.host == "[]" || !digits || std::stoi(parsed.port) < 1 ||
      std::stoi(parsed.port) > 65535) {
    error = "not a relay address: " + url;
    return false;
  }
  out = std::move(parsed);
  return true;
}

}  // namespace platform::net
