#pragma once

#include <string_view>

namespace platform {

// Hands an address to the system's handler for its scheme (browser, chat app, mail app).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the address was handed over. Whether the handler then manages to open it is
  // the operating system's business.
  virtual bool Open(std::string_view url) = 0;

  // An address the openers accept: it starts with a scheme ("https:", "mailto:", ...). Anything
  // else would reach the handler as a local path or, starting with '-', as one of its options.
  // A NUL byte cannot cross a process boundary intact, so an address holding one is refused
  // rather than opened cut short.
  static bool IsOpenable(std::string_view url);
};

}  // namespace platform
