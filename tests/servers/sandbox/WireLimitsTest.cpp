// What the server takes off the wire: the header capped in lines and bytes, one body limit
// whatever the body's type, the go-ahead a client asks for before its body, and refused paths
// written to the log in a bounded, escaped form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RawHttp.h"
#include "SandboxFixture.h"

namespace sandbox::testing {
namespace {

// Runs a second server over the fixture's own service, so users made with CreateUser can sign in
// through it, and collects what it logs. Requests are written byte by byte on raw sockets, which
// lets a test send oversized, unfinished or badly formed ones.
class WireLimitsTest : public SandboxTest {
 protected:
  WireLimitsTest() {
    std::string error;
    // The server calls this from its own side while the test runs, hence the lock shared with
    // ServerLog().
    logged = std::make_unique<SandboxServer>(*service, [this](const std::string& line) {
      std::lock_guard lock(logMutex);
      serverLog.push_back(line);
    });
    // Port 0 lets the system pick a free port; Port() then tells the tests which one.
    EXPECT_TRUE(logged->Bind("127.0.0.1", 0, error)) << error;
    logged->Start();
  }
  // `serverLog` is declared after `logged` and so would be destroyed before it. Ending the server
  // here first keeps its log callback from writing to a vector that is gone.
  ~WireLimitsTest() override { logged.reset(); }

  // Sends `bytes` on a fresh connection and gives the answer ("" when none came).
  std::string Exchange(const std::string& bytes) {
    const int fd = raw::Connect(logged->Port());
    EXPECT_GE(fd, 0);
    raw::Send(fd, bytes);
    std::string answer = raw::ReadAnswer(fd);
    ::close(fd);
    return answer;
  }
  // An empty content type leaves the header out altogether, which is a case of its own in the body
  // limit test.
  static std::string Post(const std::string& contentType, const std::string& body) {
    return "POST /api/signin HTTP/1.1\r\nHost: t\r\n" +
           (contentType.empty() ? std::string() : "Content-Type: " + contentType + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Hands out a copy made under the lock, so a test can walk it while the server may still be
  // logging.
  std::vector<std::string> ServerLog() {
    std::lock_guard lock(logMutex);
    return serverLog;
  }

  std::unique_ptr<SandboxServer> logged;
  std::vector<std::string> serverLog;
};

TEST_F(WireLimitsTest, HeaderLinesAndBytesAreCapped) {
  auto lines = [](size_t n) {
    std::string h;
    for (size_t i = 0; i < n; ++i)
      h += "X-" + std::to_string(i) + ": v\r\n";
    return h;
  };
  // The Host line counts towards the cap, which is why the case at the cap adds one line fewer
  // than kMaxHeaderCount.
  const std::string start = "GET /api/notice HTTP/1.1\r\nHost: t\r\n";
  struct Case {
    const char* what;
    std::string header;
    const char* statusLine;
  };
  // The 200 bytes left free cover the rest of the header: request line, Host, "X-Big: " and line
  // ends come to 46, so the whole is 154 under the cap.
  const std::vector<Case> cases = {
      {"lines at the cap", lines(SandboxServer::kMaxHeaderCount - 1), "HTTP/1.1 200"},
      {"one line past the cap", lines(SandboxServer::kMaxHeaderCount), "HTTP/1.1 431"},
      {"bytes just under the cap",
       "X-Big: " + std::string(SandboxServer::kMaxHeaderBytes - 200, 'a') + "\r\n", "HTTP/1.1 200"},
      {"bytes past the cap", "X-Big: " + std::string(SandboxServer::kMaxHeaderBytes, 'a') + "\r\n",
       "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(start + c.header + "\r\n");
    // rfind with position 0 matches only at the start, so this checks how the answer begins.
    EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << c.what << ": " << answer.substr(0, 200);
    if (answer.rfind("HTTP/1.1 431", 0) == 0) {
      EXPECT_EQ(Parse(raw::Body(answer))["status"].Text(), "431") << c.what;
    }
  }

  // Header lines without end: refused once the cap is reached, and the connection closed.
  const int fd = raw::Connect(logged->Port());
  raw::Send(fd, start);
  std::string flood;
  for (int i = 0; i < 20000; ++i)
    flood += "X: y\r\n";
  // 20000 lines of 6 bytes, 120000 in all, with no blank line to end the header. The server has to
  // answer without waiting for an end that never comes.
  raw::Send(fd, flood);
  EXPECT_EQ(raw::ReadAnswer(fd).rfind("HTTP/1.1 431", 0), 0u);
  EXPECT_TRUE(raw::Closed(fd));
  ::close(fd);
}

TEST_F(WireLimitsTest, OneBodyLimitHoldsForEveryBodyType) {
  CreateUser("01712345678", "goodpass", 0);
  // The credentials come first and padding fills the body to exactly `size` bytes. A size under 40
  // would cut into the credentials.
  auto body = [](size_t size) {
    std::string b = "phone=01712345678&password=goodpass&pad=";
    b.resize(size, 'x');
    return b;
  };
  // The body is form text under each of these types, so a successful login shows it was read as a
  // form whatever the header claimed.
  for (const std::string type :
       {"application/x-www-form-urlencoded", "text/plain", "application/json", ""}) {
    for (size_t size : {size_t{8193}, SandboxService::kMaxBodyBytes}) {
      const auto answer = Exchange(Post(type, body(size)));
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << type << " " << size;
      EXPECT_EQ(Parse(raw::Body(answer))["message"].Text(), "Login successful.")
          << type << " " << size;
    }
    // One byte past the limit, refused in the HTTP status line itself as well as in the body.
    const auto over = Exchange(Post(type, body(SandboxService::kMaxBodyBytes + 1)));
    EXPECT_EQ(over.rfind("HTTP/1.1 400", 0), 0u) << type;
    EXPECT_EQ(Parse(raw::Body(over))["message"].Text(), "The request body is over 64 KiB.") << type;
  }
  // Sent in chunks, with no length up front.
  std::string chunked =
      "POST /api/signin HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 1000 is 4096 bytes. Sixteen chunks would be exactly 64 KiB, so
  // the seventeenth, at 69632 bytes, goes over.
  for (int i = 0; i < 17; ++i)
    chunked += "1000\r\n" + std::string(4096, 'x') + "\r\n";
  chunked += "0\r\n\r\n";
  const auto over = Exchange(chunked);
  EXPECT_EQ(Parse(raw::Body(over))["message"].Text(), "The request body is over 64 KiB.");
}

TEST_F(WireLimitsTest, ABodySentAfterTheGoAheadIsRead) {
  CreateUser("01712345678", "goodpass", 0);
  const std::string body = "phone=01712345678&password=goodpass";
  const int fd = raw::Connect(logged->Port());
  // Only the header is sent, and the body is held back until the interim answer arrives. A server
  // that waited for the body first would leave both sides waiting.
  raw::Send(fd, "POST /api/signin HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n");
  const auto goAhead = raw::ReadAnswer(fd);
  EXPECT_EQ(goAhead.rfind("HTTP/1.1 100", 0), 0u) << goAhead;
  raw::Send(fd, body);
  const auto answer = raw::ReadAnswer(fd);
  EXPECT_EQ(Parse(raw::Body(answer))["message"].Text(), "Login successful.") << answer;
  ::close(fd);
}

TEST_F(WireLimitsTest, ARefusedPathIsLoggedBoundedAndEscaped) {
  struct Case {
    std::string target, logged;
  };
  const std::string longPath = "/" + std::string(5000, 'a');
  // The count in brackets is the length of the whole target, query included: "/api/nope" is 9
  // bytes and "?password=hunter2" 17, giving 26. The query itself is dropped, and a long path
  // keeps its first kLoggedPathBytes bytes, slash included.
  const std::vector<Case> cases = {
      {"/api/nope", "/api/nope"},
      {"/api/nope?password=hunter2", "/api/nope...(26 bytes)"},
      {"/api/\xff\xfe/x", "/api/%FF%FE/x"},
      {"/a\"b\\c d", "/a%22b%5Cc%20d"},
      {longPath, "/" + std::string(SandboxServer::kLoggedPathBytes - 1, 'a') + "...(5001 bytes)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SandboxServer::LoggedPath(c.target), c.logged) << c.target.substr(0, 40);

  // Through the server, as it writes its log.
  for (const std::string& target :
       std::vector<std::string>{"/api/nope/%41?password=hunter2", "/api/nope/\xff\xfe", longPath})
    EXPECT_FALSE(Exchange("GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n").empty()) << target;
  const auto lines = ServerLog();
  // One line for each of the three requests; the checks below index into them, so a different
  // count must stop the test.
  ASSERT_EQ(lines.size(), 3u);
  // The escape is logged as it was sent: neither decoded to "A" nor escaped a second time.
  EXPECT_EQ(Parse(lines[0])["path"].Text(), "/api/nope/%41...(30 bytes)");
  EXPECT_EQ(Parse(lines[0])["status"].Text(), "404");
  EXPECT_EQ(Parse(lines[1])["path"].Text(), "/api/nope/%FF%FE");
  // The 20 spare bytes leave room for the "...(5001 bytes)" ending, which takes 15.
  EXPECT_LE(Parse(lines[2])["path"].Text().size(), SandboxServer::kLoggedPathBytes + 20);
  for (const auto& line : lines)
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

}  // namespace
}  // namespace sandbox::testing

namespace sandbox::testing {
namespace {

// An idle kept-alive connection is held for the idle time, a begun request gets only the
// shorter request time, shortened here so the test takes about two seconds.
TEST_F(SandboxTest, IdleConnectionsAreHeldLongerThanAStalledRequest) {
  using std::chrono::milliseconds;
  // The empty second argument stands where the fixture passes its log callback.
  SandboxServer short_(*service, {}, {milliseconds(1500), milliseconds(300), milliseconds(1000)});
  std::string error;
  ASSERT_TRUE(short_.Bind("127.0.0.1", 0, error)) << error;
  short_.Start();
  const std::string poll = "GET /api/notice HTTP/1.1\r\nHost: t\r\n\r\n";

  const int idle = raw::Connect(short_.Port());
  ASSERT_TRUE(raw::Send(idle, poll));
  // Taking a full answer first makes this connection idle between requests, not one still waiting
  // for its first.
  ASSERT_FALSE(raw::ReadAnswer(idle).empty());
  const int stalled = raw::Connect(short_.Port());
  // The blank line that ends the header is left out, so this request stays begun and unfinished.
  ASSERT_TRUE(raw::Send(stalled, "GET /api/notice HTTP/1.1\r\nHost: t\r\n"));

  EXPECT_TRUE(raw::Closed(stalled, 1000)) << "a stalled request is let go at its time-out";
  EXPECT_FALSE(raw::Closed(idle, 0)) << "an idle connection is not";
  // With the wait for the stalled connection, this leaves the idle one quiet for about 600 ms:
  // past the request time, well within the idle time.
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_TRUE(raw::Send(idle, poll));
  EXPECT_FALSE(raw::ReadAnswer(idle).empty()) << "the idle connection still serves";
  // The idle time starts again after the second answer, so the wait allowed here is longer than
  // 1500 ms.
  EXPECT_TRUE(raw::Closed(idle, 3000)) << "until it has been idle for the idle time";
  ::close(idle);
  ::close(stalled);
}

}  // namespace
}  // namespace sandbox::testing
