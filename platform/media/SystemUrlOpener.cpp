#include "platform/media/SystemUrlOpener.h"

#include <utility>

namespace platform {

std::vector<std::string> SystemUrlOpener::DefaultCommand() {
#if defined(__APPLE__)
  return {"open"};
#else
  return {"xdg-open"};
#endif
}

SystemUrlOpener::SystemUrlOpener(std::vector<std::string> command) : command_(std::move(command)) {}

bool SystemUrlOpener::Open(std::string_view url) {
  lastError_.clear();
  if (!IsOpenable(url)) {
    lastError_ = "not an address with a scheme";
    return false;
  }
  std::vector<std::string> argv = command_;
  argv.emplace_back(url);
  // The handler's own output is noise for the game's console; its errors still show.
  if (!launcher_.Spawn(argv)) {
    lastError_ = launcher_.LastError();
    return false;
  }
  return true;
}

}  // namespace platform
