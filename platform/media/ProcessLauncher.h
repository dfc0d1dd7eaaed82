#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts helper programs (URL handler, clipboard tools) directly, never through a shell: every
// argument reaches the program as one argv element, whatever characters it holds. Children are
// reaped without blocking the frame; only WaitFor blocks, and only for as long as it is told.
class ProcessLauncher {
 public:
  // Where the child's standard streams go: a descriptor of ours, or kNull for /dev/null.
  static constexpr int kNull = -1;
  struct Streams {
    int in = kNull;
    int out = kNull;
    int err = 2;
  };

  ProcessLauncher() = default;
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;
  ~ProcessLauncher();

  // Starts argv[0] (searched on PATH when it holds no '/') with argv as given and this process's
  // environment. Returns the child's id, or nullopt with LastError() set.
  std::optional<pid_t> Spawn(const std::vector<std::string>& argv, Streams streams);
  std::optional<pid_t> Spawn(const std::vector<std::string>& argv) {
    return Spawn(argv, Streams());
  }

  // Collects children that have ended; returns how many are still running.
  int Reap();

  // Waits at most `seconds` for `pid` to end. Returns its exit code (128 + signal when killed),
  // or nullopt when it is still running or unknown.
  std::optional<int> WaitFor(pid_t pid, double seconds);

  // Ends a child that overstayed (SIGKILL) and collects it.
  void Kill(pid_t pid);

  const std::string& LastError() const { return lastError_; }

 private:
  std::vector<pid_t> children_;
  std::string lastError_;
};

}  // namespace platform
