// threecard-sandbox as scripts and operators run it.
#include <gtest/gtest.h>

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/Sanitizers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "platform/json/JsonValue.h"

namespace {

namespace fs = std::filesystem;
namespace raw = sandbox::testing::raw;
using platform::json::JsonValue;

// Runs the built sandbox binary as a separate process and judges it by exit codes, output and HTTP
// answers. RunSandbox handles commands that finish by themselves, while Served keeps a `serve`
// process alive beside the test and learns its port from the first line it prints. The fixture
// gives each test its own directory, whose database file is what the server and the operator
// commands share. Tests usually prepare accounts, start the server, talk to it over HTTP or raw
// sockets, run commands on the same file, and stop the server before reading its log.
struct Outcome {
  int exitCode = -1;
  std::string out;
};

// Runs the binary with `args` through the shell (so a test can pipe into it); stdout kept, or
// with `stderrOnly` standard error instead.
Outcome RunSandbox(const std::string& args, const std::string& stdinText = "",
                   bool stderrOnly = false) {
  // The order of the redirections matters: "2>&1 >/dev/null" first points standard error at the
  // pipe and then discards standard output. The other way round, both would be discarded.
  std::string cmd =
      std::string(SANDBOX_BINARY) + " " + args + (stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
  // The text sits inside single quotes, so it must not contain one itself. printf ends it with a
  // newline, and the pipeline's status is that of its last command, the sandbox.
  if (!stdinText.empty())
    cmd = "printf '%s\\n' '" + stdinText + "' | " + cmd;
  Outcome o;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe)
    return o;
  char buffer[512];
  // Reading to the end before pclose keeps a command with much output from blocking on a full
  // pipe.
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    o.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose reports a wait status, not an exit code; a shell ended by a signal has no exit code and
  // gives -1.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Text that is not JSON fails the test but does not stop it, so callers still get a value to look
// into.
JsonValue Parse(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(JsonValue::Parse(text, v, error)) << text << ": " << error;
  return v;
}

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines, so the size
// can be compared with a count of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A running `serve`, its first stdout line read, its stderr going to a file.
class Served {
 public:
  // `fileLimit` > 0 caps the process's open files (soft and hard).
  Served(const fs::path& db, const fs::path& errFile, const std::vector<std::string>& extra = {},
         rlim_t fileLimit = 0) {
    // Carries the server's standard output: the child writes to out[1], the parent reads from
    // out[0].
    int out[2];
    if (::pipe(out) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (fileLimit > 0) {
        // Lowering the hard limit too keeps an unprivileged server from raising its soft limit
        // again. The limit is set before execv because it carries over into the new program.
        const rlimit limit{fileLimit, fileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::dup2(out[1], 1);
      // Mode "w" empties the file, so a second server in the same test needs another name if the
      // first log is still wanted.
      FILE* err = std::fopen(errFile.c_str(), "w");
      if (err)
        ::dup2(::fileno(err), 2);
      ::close(out[0]);
      // Port 0 lets the system choose a free port, so tests can run side by side; Port() reads the
      // choice back. The low password hashing settings keep registrations quick.
      std::vector<std::string> args = {SANDBOX_BINARY,     "serve", "--db",         db.string(),
                                       "--port",           "0",     "--pwhash-ops", "1",
                                       "--pwhash-mem-kib", "8"};
      args.insert(args.end(), extra.begin(), extra.end());
      // These pointers lead into the strings of `args`, which must not change or go away before
      // execv. The list has to end with a null pointer.
      std::vector<char*> argv;
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line, within 10 s.
    pollfd p{out[0], POLLIN, 0};
    // The parent has closed its copy of the write end, so a child that dies early shows up as a
    // hang-up and ends the wait at once instead of after the full 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c;
    // Polling in slices of 100 ms lets the deadline be checked again even when nothing arrives.
    while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
      if (!(p.revents & (POLLIN | POLLHUP)))
        continue;
      // One byte at a time, so reading stops exactly at the newline. An end of file also stops it
      // and leaves whatever had arrived in line_, possibly nothing.
      if (::read(out[0], &c, 1) != 1 || c == '\n')
        break;
      line_ += c;
    }
    ::close(out[0]);
  }
  ~Served() {
    // Cleans up when a failed ASSERT left the test before its own Stop. An exitCode_ of 0 or more
    // means the process has already been waited for, and its pid may belong to another process by
    // now.
    if (pid_ > 0 && exitCode_ < 0)
      Stop(SIGKILL);
  }
  const std::string& Line() const { return line_; }
  int Port() const {
    const std::string url = Parse(line_)["listening"].Text();
    return std::stoi(url.substr(url.rfind(':') + 1));
  }
  // Sends `signal` and waits (bounded) for the exit status.
  int Stop(int signal = SIGTERM) {
    ::kill(pid_, signal);
    int status = 0;
    // 1000 rounds of 10 ms allow about 10 s for an orderly stop before the process is killed.
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // A death by signal is reported as shells do, 128 plus the signal number: SIGKILL, 9,
        // gives 137. A test that expects 0 therefore also catches a crash during the stop.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    // No exit status or signal can produce 999, so a server that hung is told apart from one that
    // failed. Storing it also keeps the destructor from stopping it again.
    return exitCode_ = 999;
  }

 private:
  pid_t pid_ = -1;
  // Stays negative until Stop has collected the process.
  int exitCode_ = -1;
  std::string line_;
};

class SandboxCommandTest : public ::testing::Test {
 protected:
  SandboxCommandTest() {
    // The pid and the test's name keep apart tests that run at the same time, in one process or
    // several.
    dir = fs::temp_directory_path() /
          ("threecard-sandbox-cmd-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier process with the same pid would bring its old database along.
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = dir / "sandbox.db";
  }
  ~SandboxCommandTest() override { fs::remove_all(dir); }
  std::string Db() const { return "--db " + db.string(); }
  // Reads err.log alone, as far as it has been written; tests that check the whole log stop the
  // server first.
  std::string ErrText() const {
    std::ifstream in(dir / "err.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir, db;
};

// Three exit codes are told apart: 0 for success, 2 for a command line that cannot be understood,
// and 1 for a valid command whose job fails. So "approve-deposit seven" gives 2, since that is no
// number, while "approve-deposit 7" gives 1, since the fresh database holds no such deposit.
TEST_F(SandboxCommandTest, CommandLineConventions) {
  struct Case {
    std::string args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"--help", 0},
      {"serve --help", 0},
      {"", 2},
      {"frobnicate", 2},
      {"serve " + Db(), 2},                    // no port
      {"serve " + Db() + " --port 70000", 2},  // no such port
      {"approve-deposit " + Db() + " seven", 2},
      {"reports", 2},  // no database
      {"create-user " + Db() + " --phone 017 --password abcd --name A --balance -5", 2},
      {"serve " + Db() + " --port", 2},  // the port's value is missing
      // Numbers the conversion would wrap round or cut to the largest one.
      {"serve " + Db() + " --port 0 --pwhash-ops -1", 2},
      {"create-user " + Db() + " --phone 017 --password abcd --name A --pwhash-mem-kib -1", 2},
      {"reject-withdrawal " + Db() + " 99999999999999999999", 2},
      // Well formed, but the job fails.
      {"approve-deposit " + Db() + " 7", 1},
      {"create-user " + Db() + " --phone 017-12 --password abcd --name A", 1},
      {"users --db " + (dir / "missing" / "x.db").string(), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunSandbox(c.args).exitCode, c.exitCode) << c.args;
  auto version = RunSandbox("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "threecard-sandbox " THREECARD_VERSION "\n");
  // A misspelt subcommand is named, not reported as a missing one.
  EXPECT_EQ(RunSandbox("frobnicate", "", true).out,
            "error: unknown subcommand: frobnicate\nRun 'threecard-sandbox --help' for usage.\n");
}

TEST_F(SandboxCommandTest, ServeAnnouncesItselfSeedsOnceAndStopsCleanly) {
  int port = 0;
  {
    // The inner block ends this server before its log is read and before the second one opens the
    // same database.
    Served s(db, dir / "err.log", {"--seed-demo"});
    auto line = Parse(s.Line());
    ASSERT_TRUE(line.IsObject()) << s.Line();
    port = s.Port();
    EXPECT_EQ(line["listening"].Text(), "http://127.0.0.1:" + std::to_string(port));
    // The demo credentials are taken from the announcement, so the test does not depend on
    // particular values.
    const std::string phone = line["demo"]["phone"].Text();
    const std::string password = line["demo"]["password"].Text();
    ASSERT_FALSE(phone.empty());

    httplib::Client client("127.0.0.1", port);
    auto signin = client.Post(
        "/api/signin", "phone=" + phone + "&password=" + password + "&version=" THREECARD_VERSION,
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(signin);
    EXPECT_EQ(Parse(signin->body)["status"].Text(), "200");
    EXPECT_EQ(Parse(signin->body)["balance"].Text(), "10000");
    // Moves the balance away from the seeded 10000. After the restart, 77 shows that the account
    // was kept, where a fresh seeding would show 10000 again.
    client.Post("/api/balance/update", "{\"user_id\":\"" + phone + "\",\"balanceAmount\":77}",
                "application/json");
    // Makes the server log a one-time code for this phone, and adds the second account that the
    // listing after the restart expects.
    client.Post("/api/register",
                "name=N&email=n%40mail.example&phone=01811111111&password=abcd&password_"
                "confirmation=abcd",
                "application/x-www-form-urlencoded");
    EXPECT_EQ(s.Stop(SIGTERM), 0);
  }
  // The log is JSON lines; the code is there, the password is not.
  bool sawCode = false;
  for (const auto& l : Lines(ErrText())) {
    auto v = Parse(l);
    EXPECT_TRUE(v.IsObject()) << l;
    sawCode |= v["event"].Text() == "otp" && v["phone"].Text() == "01811111111" &&
               v["code"].Text().size() == 6;
    // "abcd" is the password registered above, and it must not turn up in any line, whatever the
    // event.
    EXPECT_EQ(l.find("abcd"), std::string::npos) << l;
  }
  EXPECT_TRUE(sawCode);

  // Again on the same file: the data is there and the demo account is not made twice.
  Served again(db, dir / "err2.log", {"--seed-demo"});
  auto users = RunSandbox("users " + Db());
  ASSERT_EQ(users.exitCode, 0);
  const auto lines = Lines(users.out);
  ASSERT_EQ(lines.size(), 2u) << users.out;
  EXPECT_EQ(Parse(lines[0])["balance"].IntegerValue(), 77);
  EXPECT_EQ(again.Stop(SIGTERM), 0);
}

TEST_F(SandboxCommandTest, OperatorCommandsWorkWhileTheServerRuns) {
  // "--password -" takes the password from standard input. The sign-in below sends "from stdin"
  // with no line end and is accepted, so the newline printf adds is not part of the password.
  ASSERT_EQ(
      RunSandbox("create-user " + Db() +
                     " --phone 01712345678 --password - --name Rafi --balance 40 --pwhash-ops 1 "
                     "--pwhash-mem-kib 8",
                 "from stdin")
          .exitCode,
      0);
  Served s(db, dir / "err.log");
  httplib::Client client("127.0.0.1", s.Port());
  auto signin = client.Post("/api/signin", "phone=01712345678&password=from+stdin&version=1",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(signin);
  EXPECT_EQ(Parse(signin->body)["balance"].Text(), "40");

  // A deposit request only waits for the operator; the balance stays 40 until it is approved.
  client.Post("/api/balance/request",
              R"({"user_phone":"01712345678","accType":"Bkash","amount":500,"txt":"ABCDEFGHIJ"})",
              "application/json");
  client.Post("/api/withdraw/request",
              R"({"user_id":"01712345678","operator":"Nagad","amount":500,"phone":"01812345678"})",
              "application/json");  // refused: 40 does not cover it
  auto pending = RunSandbox("pending " + Db());
  ASSERT_EQ(pending.exitCode, 0);
  const auto lines = Lines(pending.out);
  // The refused withdrawal leaves no entry, so the deposit is the single line.
  ASSERT_EQ(lines.size(), 1u) << pending.out;
  auto entry = Parse(lines[0]);
  EXPECT_EQ(entry["kind"].Text(), "deposit");
  const std::string id = entry["id"].Text();

  EXPECT_EQ(RunSandbox("approve-deposit " + Db() + " " + id).exitCode, 0);
  // A settled deposit can be neither approved again nor rejected, and both attempts exit with 1.
  EXPECT_EQ(RunSandbox("approve-deposit " + Db() + " " + id).exitCode, 1) << "only once";
  EXPECT_EQ(RunSandbox("reject-deposit " + Db() + " " + id).exitCode, 1);
  auto balance = client.Get("/api/balance/01712345678");
  ASSERT_TRUE(balance);
  // 40 + 500 = 540: the deposit was credited once, and the running server sees what another
  // process wrote to the file.
  EXPECT_EQ(Parse(balance->body)["balance"].Text(), "540");

  // The inner quotes are for the shell, which would otherwise split the notice into four
  // arguments.
  EXPECT_EQ(RunSandbox("set-notice " + Db() + " 'Doors open at 9'").exitCode, 0);
  EXPECT_EQ(RunSandbox("set-support " + Db() +
                       " --telegram tc_help --whatsapp 01000000009 --email help@mail.example")
                .exitCode,
            0);
  EXPECT_EQ(RunSandbox("set-deposit-number " + Db() + " Rocket 01000000055").exitCode, 0);
  EXPECT_EQ(Parse(client.Get("/api/notice")->body)["notice"]["message"].Text(), "Doors open at 9");
  EXPECT_EQ(Parse(client.Get("/api/support")->body)["support"]["telegram"].Text(), "tc_help");
  // The list is checked by position: Rocket is its third entry, index 2.
  EXPECT_EQ(
      Parse(client.Get("/api/deposit/number/list")->body)["allAccountData"].At(2)["number"].Text(),
      "01000000055");
  EXPECT_EQ(s.Stop(SIGTERM), 0);
}

TEST_F(SandboxCommandTest, ReportsListsTheStoredWinsAndHouseCuts) {
  // A database file that does not exist yet is no error as long as its directory does; the listing
  // is simply empty.
  auto empty = RunSandbox("reports " + Db());
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "");
  ASSERT_EQ(RunSandbox("create-user " + Db() +
                       " --phone 01712345678 --password abcd --name Rafi --pwhash-ops 1 "
                       "--pwhash-mem-kib 8")
                .exitCode,
            0);
  Served s(db, dir / "err.log");
  httplib::Client client("127.0.0.1", s.Port());
  const char* form = "application/x-www-form-urlencoded";
  client.Post("/api/win/amount", "phone=01712345678&winamount=294", form);
  client.Post("/api/earn/cal", "date=2025-03-07&amount=6", form);
  client.Post("/api/earn/cal", "date=2025-03-08&amount=2.5", form);
  // Refused reports are not stored.
  client.Post("/api/win/amount", "phone=01999999999&winamount=5", form);
  // Refused for its day-first date; the win after it is refused for its negative amount.
  client.Post("/api/earn/cal", "date=07-03-2025&amount=6", form);
  client.Post("/api/win/amount", "phone=01712345678&winamount=-3", form);

  auto reports = RunSandbox("reports " + Db());
  ASSERT_EQ(reports.exitCode, 0);
  const auto lines = Lines(reports.out);
  // Six reports were sent and three refused, which leaves one win and two house cuts.
  ASSERT_EQ(lines.size(), 3u) << reports.out;
  auto win = Parse(lines[0]);
  EXPECT_EQ(win["kind"].Text(), "win");
  EXPECT_EQ(win["phone"].Text(), "01712345678");
  EXPECT_EQ(win["amount"].IntegerValue(), 294);
  EXPECT_FALSE(win["created_at"].Text().empty());
  auto cut = Parse(lines[1]);
  EXPECT_EQ(cut["kind"].Text(), "house_cut");
  EXPECT_EQ(cut["date"].Text(), "2025-03-07");
  // Compared as text, so that a whole amount stays "6" and does not turn into "6.0", while 2.5
  // keeps its fraction.
  EXPECT_EQ(cut["amount"].Text(), "6");
  EXPECT_EQ(Parse(lines[2])["amount"].Text(), "2.5");
  EXPECT_EQ(s.Stop(SIGTERM), 0);
}

// No account is created here, yet the wins are stored: unlike /api/win/amount, filing an unpaid
// win does not need a phone the sandbox knows.
TEST_F(SandboxCommandTest, UnpaidListsTheWinsTheHostsFiled) {
  auto empty = RunSandbox("unpaid " + Db());
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "");
  Served s(db, dir / "err.log");
  httplib::Client client("127.0.0.1", s.Port());
  const char* form = "application/x-www-form-urlencoded";
  auto filed = client.Post(
      "/api/win/unpaid", "phone=01712345678&name=Rafi&amount=294&table=Room+7&reporter=0181", form);
  ASSERT_TRUE(filed);
  // The whole body is compared, so the order of the keys and the numeric status count too.
  EXPECT_EQ(filed->body, R"({"status":200,"message":"Unpaid win recorded."})");
  // An empty phone is accepted, as for a guest. The same report with an amount of 0 is not stored,
  // which is why two lines are expected from three requests.
  client.Post("/api/win/unpaid", "phone=&name=Guest&amount=12&table=Room+8&reporter=0182", form);
  client.Post("/api/win/unpaid", "phone=&name=Guest&amount=0&table=Room+8&reporter=0182", form);

  auto listed = RunSandbox("unpaid " + Db());
  ASSERT_EQ(listed.exitCode, 0);
  const auto lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  auto first = Parse(lines[0]);
  EXPECT_EQ(first["id"].IntegerValue(), 1);
  EXPECT_EQ(first["phone"].Text(), "01712345678");
  EXPECT_EQ(first["name"].Text(), "Rafi");
  EXPECT_EQ(first["amount"].IntegerValue(), 294);
  // "Room+7" was form encoded, where a plus stands for a space.
  EXPECT_EQ(first["table"].Text(), "Room 7");
  EXPECT_EQ(first["reporter"].Text(), "0181");
  EXPECT_FALSE(first["time"].Text().empty());
  EXPECT_EQ(Parse(lines[1])["name"].Text(), "Guest");
  EXPECT_EQ(s.Stop(SIGTERM), 0);
}

// Phones polling over keep-alive and senders trickling a header a byte at a time, each more
// than the workers there are, while newcomers are answered as if neither were there.
TEST_F(SandboxCommandTest, PollingPhonesAndSlowSendersStarveNobody) {
  Served s(db, dir / "err.log");
  const std::string poll = "GET /api/notice HTTP/1.1\r\nHost: t\r\n\r\n";
  std::vector<int> phones, slow;
  for (int i = 0; i < 40; ++i) {
    phones.push_back(raw::Connect(s.Port()));
    ASSERT_TRUE(raw::Send(phones.back(), poll));
    // Waiting for each answer proves that the connection was taken and served before the next one
    // opens.
    ASSERT_FALSE(raw::ReadAnswer(phones.back()).empty()) << "phone " << i;
    slow.push_back(raw::Connect(s.Port()));
    // No blank line ends this header, so the request stays incomplete for as long as bytes are
    // added to it.
    ASSERT_TRUE(raw::Send(slow.back(), "POST /api/signin HTTP/1.1\r\nHost: t\r\nX-Slow: "));
  }
  std::atomic<bool> done{false};
  std::atomic<int> polls{0}, pollFailures{0};
  // Keeps both groups busy while the main thread tries newcomers. The two vectors are filled
  // before the thread starts and not changed while it runs, so they need no lock; the counters and
  // the flag are atomic.
  std::thread load([&] {
    while (!done) {
      for (int fd : phones) {
        // A failed send or a missing answer counts as a failure, but the poll is counted either
        // way, so the wait below still makes progress.
        if (!raw::Send(fd, poll) || raw::ReadAnswer(fd).empty())
          ++pollFailures;
        ++polls;
      }
      for (int fd : slow)
        raw::Send(fd, "a");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The phones have been round twice: every worker would be taken if each kept one.
  for (int i = 0; i < 500 && polls < 80; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // 80 is two rounds of 40 phones. This must be an EXPECT: an ASSERT would return while `load` is
  // still running, and destroying a joinable std::thread ends the whole program.
  EXPECT_GE(polls.load(), 80);
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    const int fd = raw::Connect(s.Port());
    raw::Send(fd, poll);
    answered += !raw::ReadAnswer(fd, 2000).empty();
    ::close(fd);
  }
  // The thread has to be joined before the sockets are inspected and closed, because it goes on
  // writing to them until then.
  done = true;
  load.join();
  EXPECT_EQ(answered, 20) << "newcomers left unanswered";
  EXPECT_EQ(pollFailures.load(), 0);
  // The slow senders are still held (they are within their time), and cost no worker.
  for (int fd : slow)
    EXPECT_FALSE(raw::Closed(fd, 0));
  for (int fd : phones)
    ::close(fd);
  for (int fd : slow)
    ::close(fd);
  EXPECT_EQ(s.Stop(SIGTERM), 0);
}

// Out of descriptors, the server neither spins nor floods its log, and serves again once some
// are given back.
TEST_F(SandboxCommandTest, RunningOutOfDescriptorsIsLoggedOnceASecondAndOutlived) {
  if (THREECARD_ASAN)
    GTEST_SKIP()
        << "the sanitizer's runtime holds descriptors of its own; the normal build runs this";
  // 48 descriptors against 80 connections: the server must run out. The remaining connects can
  // still succeed, because the kernel completes them in the listen queue before the server accepts
  // them.
  Served s(db, dir / "err.log", {}, 48);
  std::vector<int> held;
  for (int i = 0; i < 80; ++i)
    held.push_back(raw::Connect(s.Port()));
  // Long enough for the one-second limit on log lines to matter: a server that logged each failure
  // would have written many lines by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string poll = "GET /api/notice HTTP/1.1\r\nHost: t\r\n\r\n";
  for (int fd : held)
    ::close(fd);
  // The connections left in the queue are taken once descriptors are free again.
  const int fd = raw::Connect(s.Port());
  raw::Send(fd, poll);
  EXPECT_FALSE(raw::ReadAnswer(fd, 3000).empty()) << "not served after descriptors came back";
  ::close(fd);
  // Stopping first means the log is complete when its lines are counted.
  EXPECT_EQ(s.Stop(SIGTERM), 0);
  int failures = 0;
  for (const auto& line : Lines(ErrText()))
    if (line.find("\"accept_failed\"") != std::string::npos) {
      ++failures;
      // A line without a count becomes 0 and fails as well.
      EXPECT_GT(Parse(line)["count"].IntegerValue().value_or(0), 0) << line;
    }
  EXPECT_GE(failures, 1) << ErrText();
  // The shortage lasts about 1.5 s plus the recovery, which leaves room for up to three lines at
  // one a second.
  EXPECT_LE(failures, 3) << "one line a second, not one a failure";
}

TEST_F(SandboxCommandTest, SigtermAnswersTheRequestInFlightFirst) {
  // A password hashed at a high cost makes its sign-in take a good fraction of a second, long
  // enough to stop the server in the middle of it.
  ASSERT_EQ(RunSandbox("create-user " + Db() +
                       " --phone 01712345678 --password slowpass --name S --pwhash-ops 3 "
                       "--pwhash-mem-kib 262144")
                .exitCode,
            0);
  // Served itself passes the lowest hashing cost, so the test relies on a sign-in using the cost
  // the password was stored with, here 3 passes over 256 MiB.
  Served s(db, dir / "err.log");
  // Written by the other thread and read after the join, so it needs no lock. It stays empty if
  // the connection was dropped.
  std::optional<std::string> answer;
  std::thread inFlight([&] {
    httplib::Client client("127.0.0.1", s.Port());
    auto r = client.Post("/api/signin", "phone=01712345678&password=slowpass&version=1",
                         "application/x-www-form-urlencoded");
    if (r)
      answer = r->body;
  });
  // Gives the request time to reach the server while its hash is still being computed. If the
  // pause outlasted the hash, the stop would no longer fall in the middle of a request.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // An EXPECT, so that a failure still reaches the join below.
  EXPECT_EQ(s.Stop(SIGTERM), 0);
  inFlight.join();
  ASSERT_TRUE(answer) << "the request in flight was dropped";
  EXPECT_EQ(Parse(*answer)["status"].Text(), "200");
}

// The operators' endpoint on its own loopback port: every answer the phones get is counted by
// its class, and /health follows the server.
TEST_F(SandboxCommandTest, MetricsCountAnswersByClassOnALoopbackPortOfTheirOwn) {
  Served served(db, dir / "err.log", {"--metrics-port", "0"});
  const auto line = Parse(served.Line());
  const std::string metricsUrl = line["metrics"].Text();
  // Matching at position 0 makes this a test for the prefix, and so for the loopback address.
  ASSERT_EQ(metricsUrl.rfind("http://127.0.0.1:", 0), 0u) << served.Line();
  const int metricsPort = std::stoi(metricsUrl.substr(metricsUrl.rfind(':') + 1));
  ASSERT_NE(metricsPort, served.Port());

  httplib::Client phone("127.0.0.1", served.Port());
  phone.set_keep_alive(true);  // so the connection is still open at the scrape
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(phone.Get("/api/notice"));
  ASSERT_TRUE(phone.Get("/no/such/endpoint"));

  httplib::Client ops("127.0.0.1", metricsPort);
  auto health = ops.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto scrape = ops.Get("/metrics");
  ASSERT_TRUE(scrape);
  EXPECT_EQ(scrape->status, 200);
  EXPECT_NE(scrape->get_header_value("Content-Type").find("text/plain; version=0.0.4"),
            std::string::npos);
  const auto& text = scrape->body;
  // The newline before the name and the space after it match a whole sample name at the start of a
  // line, not a longer name or a comment line. The offset of 2 skips those two characters. A
  // missing sample gives -1, which the lower bounds reject too.
  auto sample = [&](const std::string& name) -> double {
    const auto at = text.find("\n" + name + " ");
    EXPECT_NE(at, std::string::npos) << name << " missing in:\n" << text;
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 2));
  };
  EXPECT_GE(sample("threecard_sandbox_answers_total{class=\"client_error\"}"), 1);
  // Three notices and one unknown path make four answers. The sum is checked because a notice may
  // be counted in either class.
  EXPECT_GE(sample("threecard_sandbox_answers_total{class=\"ok\"}") +
                sample("threecard_sandbox_answers_total{class=\"client_error\"}"),
            4);
  EXPECT_GE(sample("threecard_sandbox_answer_seconds_count"), 4);
  // Histogram buckets are cumulative, so the unbounded one must equal the count.
  EXPECT_EQ(sample("threecard_sandbox_answer_seconds_bucket{le=\"+Inf\"}"),
            sample("threecard_sandbox_answer_seconds_count"));
  EXPECT_GE(sample("threecard_sandbox_connections"), 1);
  // The phones' port does not serve the operators' pages.
  auto leaked = phone.Get("/metrics");
  ASSERT_TRUE(leaked);
  // Whatever the phones' port answers for this path, it must not contain the metric names.
  EXPECT_EQ(leaked->body.find("threecard_sandbox"), std::string::npos);
  EXPECT_EQ(served.Stop(), 0);
}

}  // namespace
