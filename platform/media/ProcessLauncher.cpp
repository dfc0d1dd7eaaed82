#include "platform/media/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace platform {

namespace {

int ExitCode(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

// Connects child stream `target` to `fd`, or to /dev/null.
int AddStream(posix_spawn_file_actions_t* actions, int fd, int target) {
  if (fd == ProcessLauncher::kNull) {
    return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                            target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (fd == target)
    return 0;
  return posix_spawn_file_actions_adddup2(actions, fd, target);
}

}  // namespace

ProcessLauncher::~ProcessLauncher() {
  // Children still running are left to finish on their own; whatever has ended is collected.
  Reap();
}

std::optional<pid_t> ProcessLauncher::Spawn(const std::vector<std::string>& argv, Streams streams) {
  lastError_.clear();
  if (argv.empty() || argv[0].empty()) {
    lastError_ = "no program to start";
    return std::nullopt;
  }
  Reap();

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  int rc = AddStream(&actions, streams.in, 0);
  if (rc == 0)
    rc = AddStream(&actions, streams.out, 1);
  if (rc == 0)
    rc = AddStream(&actions, streams.err, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The handler may be a browser that lives on after us: it gets none of our sockets or files.
  if (rc == 0)
    rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  // Start the child with default signal handling and nothing blocked, whatever this process
  // ignores or blocks for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0)
    rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  if (rc == 0)
    rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);

  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);

  if (rc != 0) {
    lastError_ = argv[0] + ": " + std::strerror(rc);
    return std::nullopt;
  }
  children_.push_back(pid);
  return pid;
}

int ProcessLauncher::Reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // -1 means the child is not ours to wait for any more (for example SIGCHLD is ignored).
    return r == pid || r == -1;
  });
  return static_cast<int>(children_.size());
}

std::optional<int> ProcessLauncher::WaitFor(pid_t pid, double seconds) {
  if (std::find(children_.begin(), children_.end(), pid) == children_.end())
    return std::nullopt;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r == -1) {
      std::erase(children_, pid);
      if (r == -1)
        return std::nullopt;
      return ExitCode(status);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double elapsed =
        static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
    if (elapsed >= seconds)
      return std::nullopt;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
}

void ProcessLauncher::Kill(pid_t pid) {
  if (std::find(children_.begin(), children_.end(), pid) == children_.end())
    return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::erase(children_, pid);
}

}  // namespace platform
