#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/media/ProcessLauncher.h"
#include "platform/media/UrlOpener.h"

namespace platform {

// Opens addresses with the desktop's handler program ("xdg-open URL"; "open URL" on macOS). The
// address is appended to the handler's command as one argument and no shell is involved, so no
// character of it can start another command or become an option.
class SystemUrlOpener final : public UrlOpener {
 public:
  static std::vector<std::string> DefaultCommand();

  explicit SystemUrlOpener(std::vector<std::string> command = DefaultCommand());

  bool Open(std::string_view url) override;

  // Why the last Open returned false.
  const std::string& LastError() const { return lastError_; }
  ProcessLauncher& Launcher() { return launcher_; }

 private:
  std::vector<std::string> command_;
  ProcessLauncher launcher_;
  std::string lastError_;
};

}  // namespace platform
