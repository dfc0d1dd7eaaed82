#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/media/Clipboard.h"
#include "platform/media/ProcessLauncher.h"

namespace platform {

// The desktop clipboard through its command-line tools (wl-copy / wl-paste under Wayland,
// xclip under X11, pbcopy / pbpaste on macOS). The text travels through an unlinked temporary
// file on the tool's standard input or output, never on a command line. A front end with its
// own clipboard access replaces this.
class SystemClipboard final : public Clipboard {
 public:
  struct Commands {
    std::vector<std::string> copy;
    std::vector<std::string> paste;
  };
  static Commands DefaultCommands();

  // Longest text GetText reads back; the rest is cut off.
  static constexpr size_t kMaxPaste = 1 << 20;

  explicit SystemClipboard(Commands commands = DefaultCommands(), double waitSeconds = 1.0);

  bool SetText(std::string_view text) override;
  std::string GetText() override;

  const std::string& LastError() const { return lastError_; }

 private:
  Commands commands_;
  double waitSeconds_;
  ProcessLauncher launcher_;
  std::string lastError_;
};

}  // namespace platform
