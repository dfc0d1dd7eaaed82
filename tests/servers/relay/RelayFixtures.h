#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RelayTestKit.h"

namespace servers::relay::testkit {

// Two raw devices in room "R": `a` (actor 1) created it, `b` (actor 2) joined.
inline void EnterRoom(RawClient& a, RawClient& b) {
  a.Join();
  a.SendMessages({CreateRoomRequest{"R", {}}});
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(a.NextMessage());  // CreatedRoom, JoinedRoom
  b.Join();
  b.SendMessages({JoinRoomRequest{"R"}});
  ASSERT_TRUE(b.NextMessage());  // JoinedRoom
  ASSERT_TRUE(a.NextMessage());  // PlayerEntered
}

// The relay executable on a free port with its log in a file, stopped (SIGTERM) when the test
// ends. `args` come after the port.
class RelayProcess {
 public:
  explicit RelayProcess(std::vector<std::string> args) {
    char dir[] = "/tmp/relay-test-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    logPath_ = std::string(dir) + "/relay.err";
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int err = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>("threecard-relay")};
      args.insert(args.begin(), {"--port", "0"});
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(THREECARD_RELAY_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string first;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n')
      first.push_back(ch);
    close(out[0]);
    announce_ = nlohmann::json::parse(first);
    port_ = PortOf(Url());
  }
  ~RelayProcess() {
    if (pid_ > 0)
      Terminate();
    std::filesystem::remove_all(std::filesystem::path(logPath_).parent_path());
  }
  // The line the relay announces itself with once it listens.
  const nlohmann::json& Announce() const { return announce_; }
  std::string Url() const { return announce_.at("listening").get<std::string>(); }
  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  static uint16_t PortOf(const std::string& url) {
    return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  // SIGTERM, then the exit status.
  int Terminate() {
    kill(pid_, SIGTERM);
    return Wait();
  }
  // The exit status, once the relay has ended by itself or by a signal already sent.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Log() const {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Processor time used so far, user and system, in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14)
        ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  std::string logPath_;
  nlohmann::json announce_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace servers::relay::testkit
