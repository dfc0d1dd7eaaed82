#include "platform/media/SystemClipboard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Owns a FILE* from tmpfile(); the file has no name, so nothing else can read it.
struct TempFile {
  FILE* file = std::tmpfile();
  ~TempFile() {
    if (file)
      std::fclose(file);
  }
};

}  // namespace

SystemClipboard::Commands SystemClipboard::DefaultCommands() {
#if defined(__APPLE__)
  return {{"pbcopy"}, {"pbpaste"}};
#else
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland)
    return {{"wl-copy"}, {"wl-paste", "--no-newline"}};
  return {{"xclip", "-selection", "clipboard", "-in"},
          {"xclip", "-selection", "clipboard", "-out"}};
#endif
}

SystemClipboard::SystemClipboard(Commands commands, double waitSeconds)
    : commands_(std::move(commands)), waitSeconds_(waitSeconds) {}

bool SystemClipboard::SetText(std::string_view text) {
  lastError_.clear();
  TempFile temp;
  if (!temp.file) {
    lastError_ = std::string("temporary file: ") + std::strerror(errno);
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), temp.file) != text.size() ||
      std::fflush(temp.file) != 0 || std::fseek(temp.file, 0, SEEK_SET) != 0) {
    lastError_ = std::string("temporary file: ") + std::strerror(errno);
    return false;
  }
  ProcessLauncher::Streams streams;
  streams.in = fileno(temp.file);
  const auto pid = launcher_.Spawn(commands_.copy, streams);
  if (!pid) {
    lastError_ = launcher_.LastError();
    return false;
  }
  // The copy tools read their input and then serve the selection from a background process,
  // so the one we started ends quickly; waiting for it keeps a paste right after a copy in
  // order. A tool that stays is left running and collected later.
  const auto code = launcher_.WaitFor(*pid, waitSeconds_);
  if (code && *code != 0) {
    lastError_ = commands_.copy[0] + " exited with " + std::to_string(*code);
    return false;
  }
  return true;
}

std::string SystemClipboard::GetText() {
  lastError_.clear();
  TempFile temp;
  if (!temp.file) {
    lastError_ = std::string("temporary file: ") + std::strerror(errno);
    return {};
  }
  ProcessLauncher::Streams streams;
  streams.out = fileno(temp.file);
  const auto pid = launcher_.Spawn(commands_.paste, streams);
  if (!pid) {
    lastError_ = launcher_.LastError();
    return {};
  }
  const auto code = launcher_.WaitFor(*pid, waitSeconds_);
  if (!code) {
    launcher_.Kill(*pid);
    lastError_ = commands_.paste[0] + " did not finish";
    return {};
  }
  if (*code != 0) {
    // The tools exit non-zero when the clipboard is empty or holds no text.
    lastError_ = commands_.paste[0] + " exited with " + std::to_string(*code);
    return {};
  }
  std::string text;
  // The child's descriptor shares our file offset, which its writes moved to the end.
  std::rewind(temp.file);
  char buffer[4096];
  size_t n;
  while (text.size() < kMaxPaste && (n = std::fread(buffer, 1, sizeof buffer, temp.file)) > 0) {
    text.append(buffer, std::min(n, kMaxPaste - text.size()));
  }
  return text;
}

}  // namespace platform
