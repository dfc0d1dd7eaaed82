#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

// HTTP/1.1 written and read byte by byte, for what a proper client never sends: oversized or
// endless headers, bodies past the limit, requests that arrive a byte at a time.
namespace sandbox::testing::raw {

// A connection to 127.0.0.1:`port`, or -1.
inline int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether all of `bytes` went out (false once the server has closed).
inline bool Send(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One whole answer (status line, header, Content-Length bytes of body) within `timeoutMs`;
// empty when none came or the connection closed first.
inline std::string ReadAnswer(int fd, int timeoutMs = 5000) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t cl = got.find("Content-Length: ");
      const size_t length =
          cl == std::string::npos || cl > end ? 0 : std::stoul(got.substr(cl + 16));
      if (got.size() >= end + 4 + length)
        return got.substr(0, end + 4 + length);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1)
      continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      return {};
    got.append(buf, static_cast<size_t>(n));
  }
  return {};
}

// Whether the server has closed `fd` (within `timeoutMs`).
inline bool Closed(int fd, int timeoutMs = 2000) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, timeoutMs) == 1 && ::recv(fd, &c, 1, MSG_PEEK) <= 0;
}

// The body of an answer.
inline std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace sandbox::testing::raw
