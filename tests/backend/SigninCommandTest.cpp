/*
 * Runs the signin command through a shell against an HTTP server living in the test process, then
 * checks its exit code, its JSON line and the files it leaves. SetUp binds a free local port and
 * serves it from a second thread; Args points the command at that port and at a data directory
 * named after this process. RunSignin gathers the result. The server has to be stopped before its
 * thread is joined, because the listening call returns only then.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// `threecard signin` as an operator runs it, against a local backend.
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// exitCode stays -1 when the shell cannot be started or does not exit normally, which matches no
// expected code.
struct Outcome {
  int exitCode = -1;
  std::string out;
};

// `stdinBytes`, when given, is a printf format piped to the command's standard input.
Outcome RunSignin(const std::string& args, const char* stdinBytes = nullptr) {
  // Dropping standard error leaves only the printed JSON in the result. The arguments reach the
  // shell unquoted, so they must hold no spaces or shell characters.
  std::string cmd = std::string(THREECARD_BINARY) + " signin " + args + " 2>/dev/null";
  // A shell pipeline reports the status of its last command, so the exit code is still that of
  // signin, not of printf.
  if (stdinBytes)
    cmd = std::string("printf '") + stdinBytes + "' | " + cmd;
  Outcome o;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe)
    return o;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    o.out.append(buffer, n);
  const int status = ::pclose(pipe);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class SigninCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Post("/api/signin", [](const httplib::Request& req, httplib::Response& res) {
      // Both answers are HTTP 200. Acceptance shows only in the body, where status is a number
      // here and a string in the refusal.
      if (req.get_param_value("password") == "goodpass") {
        res.set_content(R"({"status":200,"message":"Welcome back","balance":"1500"})",
                        "application/json");
      } else {
        res.set_content(R"({"status":"400","message":"Wrong password"})", "application/json");
      }
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i)
      std::this_thread::sleep_for(2ms);
    dir = fs::temp_directory_path() / ("threecard-signin-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override {
    server.stop();
    thread.join();
    fs::remove_all(dir);
  }
  std::string Args(const std::string& password) {
    return "--api-base-url http://127.0.0.1:" + std::to_string(port) +
           " --phone 01712345678 --password " + password + " --data-dir " + dir.string();
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  fs::path dir;
};

TEST_F(SigninCommandTest, AcceptedSignInPrintsTheScreenAndExitsZero) {
  auto o = RunSignin(Args("goodpass"));
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out,
            "{\"banner\":\"Welcome back\",\"colour\":[0,255,0,255],\"retry_shown\":false,"
            "\"session\":{\"phoneNumber\":\"01712345678\",\"balance\":\"1500\"},"
            "\"main_menu_requested\":true}\n");
  // Remembered for next time, the password only in sealed form.
  std::ifstream settings(dir / "settings.json");
  std::stringstream text;
  text << settings.rdbuf();
  EXPECT_NE(text.str().find("01712345678"), std::string::npos);
  EXPECT_EQ(text.str().find("goodpass"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "credentials.bin"));
}

TEST_F(SigninCommandTest, RefusedOrUnreachableSignInExitsOne) {
  auto refused = RunSignin(Args("badpass"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out,
            "{\"banner\":\"Wrong password\",\"colour\":[255,0,0,255],\"retry_shown\":false,"
            "\"session\":{\"phoneNumber\":\"01712345678\",\"balance\":\"\"},"
            "\"main_menu_requested\":false}\n");
  // With nobody listening, a retry is offered and the phone number is blank, whereas a refusal
  // keeps the number and offers no retry.
  server.stop();
  auto unreachable = RunSignin(Args("goodpass"));
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_NE(unreachable.out.find("\"retry_shown\":true"), std::string::npos) << unreachable.out;
  EXPECT_NE(unreachable.out.find("\"phoneNumber\":\"\""), std::string::npos) << unreachable.out;
}

TEST_F(SigninCommandTest, PasswordFromStandardInputLosesOneLineEndOnly) {
  struct Case {
    const char* input;  // printf format
    int exitCode;
  };
  // The doubled backslash leaves the escape for printf to expand. After one line end is cut, the
  // input with two still ends in a newline, so the server sees a different password and refuses
  // it.
  const Case cases[] = {
      {"goodpass", 0},
      {"goodpass\\n", 0},
      {"goodpass\\r\\n", 0},
      // Anything beyond one line end is part of what was typed.
      {"goodpass\\n\\n", 1},
      {"goodpass\\r", 1},
      {" goodpass\\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(RunSignin(Args("-"), c.input).exitCode, c.exitCode);
  }
}

}  // namespace
