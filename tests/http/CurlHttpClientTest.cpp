/*
 * Tests the curl-backed HTTP client over real sockets: against a local httplib server, a port
 * nobody listens on, a listener that never accepts, and a TLS server with a self-signed
 * certificate. Requests go through Drive, which pumps the client on the test's thread until the
 * answer is in; the test then checks the result class, status, error text and body. The server's
 * handlers run on other threads and leave what they saw in a shared Received, so both sides take
 * its mutex.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http/CurlHttpClient.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// Drives the client as a frame loop would, with a watchdog so a hang fails instead of stalling.
HttpResponse Drive(CurlHttpClient& client, const HttpRequest& request, double maxSeconds = 10) {
  // The handle has to live until the loop is over, because letting go of it releases the transfer.
  auto handle = client.Send(request);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  while (!handle.Done() && std::chrono::steady_clock::now() < deadline) {
    // Waiting first keeps the loop from spinning. The deadline is looked at only between rounds,
    // so the watchdog works only as long as neither of these calls blocks for long.
    client.WaitForActivity(20);
    client.Poll();
  }
  // This cannot be an ASSERT: gtest's fatal assertions return without a value, which does not
  // compile in a function that returns a response.
  EXPECT_TRUE(handle.Done()) << "no answer within " << maxSeconds << " s";
  return handle.Response();
}

HttpRequest Request(HttpMethod method, std::string url) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  return r;
}

// Holds only the last request seen by /hello or /echo, since each one overwrites the strings. They
// stay empty until then, which is how the TLS refusal test can tell that no request came through.
struct Received {
  std::mutex mutex;
  std::string method, path, contentType, body;
};

// A local server on 127.0.0.1 and an ephemeral port, run on its own thread.
class LocalServer {
 public:
  explicit LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // Binding before the thread starts means the port is known when the constructor returns. A
    // failed bind gives a negative port, which CurlHttpClientTest::SetUp catches by asking for one
    // above 0.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits up to 500 × 2 ms, about a second, for the accept loop to run, so that a test that ends
    // at once does not call stop() before there is a loop to stop.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
      std::this_thread::sleep_for(2ms);
  }
  ~LocalServer() {
    // stop() makes listen_after_bind() return, which lets the join finish. In the other order the
    // join would wait forever, and with no join at all the std::thread destructor would end the
    // process.
    server_->stop();
    thread_.join();
  }
  httplib::Server& Get() { return *server_; }
  int Port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Called before the server starts listening, so the route table is not changed while server
// threads read it. The handlers keep a reference to `received`, which must therefore outlive the
// server.
void AddRoutes(httplib::Server& s, Received& received) {
  // The recording routes copy this lambda, because the local one is gone once AddRoutes returns.
  // Every copy still writes to the caller's one Received.
  auto record = [&received](const httplib::Request& req) {
    std::lock_guard lock(received.mutex);
    received.method = req.method;
    received.path = req.path;
    received.contentType = req.get_header_value("Content-Type");
    received.body = req.body;
  };
  s.Get("/hello", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("hi there", "text/plain");
  });
  s.Post("/echo", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("got " + req.body, "text/plain");
  });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"status\":404,\"message\":\"no such page\"}", "application/json");
  });
  s.Post("/boom", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("{\"status\":500,\"message\":\"server fell over\"}", "application/json");
  });
  // Redirects to a page that answers 200, so a client that followed one would report success.
  s.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":200,"message":"Welcome"})", "application/json");
  });
  for (int code : {301, 302, 307, 308}) {
    const std::string path = "/moved" + std::to_string(code);
    // `code` is captured by value, as the handler runs long after the loop variable is gone.
    auto moved = [code](const httplib::Request&, httplib::Response& res) {
      res.status = code;
      res.set_header("Location", "/landing");
      // The body itself claims status 200, so the outcome has to come from the HTTP status and not
      // from what the body says.
      res.set_content(R"({"status":200,"message":"Welcome"})", "application/json");
    };
    s.Get(path, moved);
    s.Post(path, moved);
  }
  s.Get("/garbled", [](const httplib::Request&, httplib::Response& res) {
    // Announces gzip over plain text, so a client that decodes what the header promises fails even
    // though the status is 200.
    res.set_header("Content-Encoding", "gzip");
    res.set_content("this is not gzip at all", "text/plain");
  });
  s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'x'), "text/plain");
  });
  s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(300ms);
    res.set_content("late", "text/plain");
  });
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = std::make_unique<httplib::Server>();
    AddRoutes(*server, received);
    local = std::make_unique<LocalServer>(std::move(server));
    ASSERT_GT(local->Port(), 0);
    base = "http://127.0.0.1:" + std::to_string(local->Port());
  }
  // Declared before `local` because members are destroyed in reverse order: the server thread is
  // joined before the object its handlers write to goes away.
  Received received;
  std::unique_ptr<LocalServer> local;
  std::string base;
};

TEST_F(CurlHttpClientTest, GetAndPostSucceedWithTheirBytesAndHeaders) {
  CurlHttpClient client;
  auto get = Drive(client, Request(HttpMethod::Get, base + "/hello"));
  EXPECT_EQ(get.result, HttpResult::Success);
  EXPECT_EQ(get.responseCode, 200);
  EXPECT_EQ(get.text, "hi there");
  EXPECT_EQ(get.error, "");

  auto post = Request(HttpMethod::Post, base + "/echo");
  // Without a header of its own, a curl POST is labelled application/x-www-form-urlencoded, so the
  // check on the received type shows that the caller's header wins.
  post.headers = {{"Content-Type", "application/json"}};
  post.body = "{\"phone\":\"01712345678\"}";
  auto answer = Drive(client, post);
  EXPECT_EQ(answer.result, HttpResult::Success);
  EXPECT_EQ(answer.text, "got {\"phone\":\"01712345678\"}");
  // Having the answer does not by itself order the handler's writes before these reads; taking the
  // same mutex does.
  std::lock_guard lock(received.mutex);
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.contentType, "application/json");
  EXPECT_EQ(received.body, post.body);
}

// A status did arrive, so unlike a connection error the response has a code and a body, and the
// error is the status line rebuilt as text, such as "HTTP/1.1 404 Not Found".
TEST_F(CurlHttpClientTest, StatusOf400OrMoreIsAProtocolErrorThatKeepsTheBody) {
  CurlHttpClient client;
  auto missing = Drive(client, Request(HttpMethod::Get, base + "/missing"));
  EXPECT_EQ(missing.result, HttpResult::ProtocolError);
  EXPECT_EQ(missing.responseCode, 404);
  EXPECT_EQ(missing.error, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing.text, "{\"status\":404,\"message\":\"no such page\"}");

  auto boom = Drive(client, Request(HttpMethod::Post, base + "/boom"));
  EXPECT_EQ(boom.result, HttpResult::ProtocolError);
  EXPECT_EQ(boom.responseCode, 500);
  EXPECT_EQ(boom.error, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(boom.text, "{\"status\":500,\"message\":\"server fell over\"}");
}

TEST_F(CurlHttpClientTest, RedirectIsNotFollowedAndIsAProtocolError) {
  CurlHttpClient client;
  for (int code : {301, 302, 307, 308}) {
    for (HttpMethod method : {HttpMethod::Get, HttpMethod::Post}) {
      SCOPED_TRACE(code);
      auto r = Drive(client, Request(method, base + "/moved" + std::to_string(code)));
      EXPECT_EQ(r.result, HttpResult::ProtocolError);
      // This also catches a client that follows a redirect with POST: /landing has only a GET
      // route, so such a client would report 404 instead of the redirect's own code.
      EXPECT_EQ(r.responseCode, code);
      EXPECT_EQ(r.error, ProtocolErrorText(code));
    }
  }
}

TEST_F(CurlHttpClientTest, UndecodableOrOversizedBodyIsADataProcessingError) {
  CurlHttpClientOptions options;
  // /big sends 5000 bytes, five times this limit, while the 23 bytes of /garbled stay well under
  // it, so that one can fail only in decoding.
  options.maxBodyBytes = 1000;
  CurlHttpClient client(options);
  auto garbled = Drive(client, Request(HttpMethod::Get, base + "/garbled"));
  EXPECT_EQ(garbled.result, HttpResult::DataProcessingError);
  EXPECT_FALSE(garbled.error.empty());
  auto big = Drive(client, Request(HttpMethod::Get, base + "/big"));
  EXPECT_EQ(big.result, HttpResult::DataProcessingError);
  EXPECT_EQ(big.error, "Response body exceeds 1000 bytes");
}

TEST_F(CurlHttpClientTest, ReleasedTransferIsDroppedAndNeverAnswered) {
  CurlHttpClient client;
  int calls = 0;
  {
    auto handle = client.Send(Request(HttpMethod::Get, base + "/slow"));
    handle.OnDone([&](const HttpResponse&) { ++calls; });
    // One round gets the transfer going before the handle leaves its scope, so the release meets a
    // request in flight. The route sleeps 300 ms before it answers, which leaves time for that.
    client.WaitForActivity(20);
    client.Poll();
  }
  // One more Poll comes before the count is checked, so the test does not demand that the release
  // clears the transfer at once.
  client.Poll();
  EXPECT_EQ(client.Pending(), 0u);
  // A later request on the same client still works.
  auto after = Drive(client, Request(HttpMethod::Get, base + "/hello"));
  EXPECT_EQ(after.result, HttpResult::Success);
  EXPECT_EQ(calls, 0);
}

// A port with nothing listening: bind one, note it, close it.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves port 0, which asks the kernel to pick a free one; getsockname then
  // reads back which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is stored in network byte order. Port 8080 is 0x1F90, which a little-endian machine
  // would read unconverted as 0x901F, or 36895.
  return ntohs(addr.sin_port);
}

TEST(CurlHttpClientFailureTest, RefusedConnectionIsAConnectionError) {
  CurlHttpClient client;
  auto r = Drive(client,
                 Request(HttpMethod::Get, "http://127.0.0.1:" + std::to_string(FreePort()) + "/"));
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  // 0 stands for no HTTP status at all, since the exchange never got as far as a response.
  EXPECT_EQ(r.responseCode, 0);
  EXPECT_FALSE(r.error.empty());
}

TEST(CurlHttpClientFailureTest, ServerThatNeverAnswersTimesOut) {
  // Listening but never accepting: the connection completes in the kernel and then nothing.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  CurlHttpClientOptions options;
  options.totalTimeoutSeconds = 0.3;
  CurlHttpClient client(options);
  const auto start = std::chrono::steady_clock::now();
  auto r = Drive(client, Request(HttpMethod::Get,
                                 "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  // The lower bound leaves 0.05 s of slack under the 0.3 s timeout. The upper one is half of
  // Drive's 10 s watchdog, so passing shows that the client's own timeout ended the request.
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 5.0);
}

TEST(CurlHttpClientFailureTest, OnlyHttpAndHttpsAreSpoken) {
  CurlHttpClient client;
  // libcurl itself can read file URLs, so the client has to restrict the schemes; the empty text
  // shows that no file content came back.
  auto r = Drive(client, Request(HttpMethod::Get, "file:///etc/passwd"));
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_TRUE(r.text.empty());
}

// TLS: a server with a freshly made self-signed certificate for 127.0.0.1.
class CurlTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run side by side from writing over each other's key
    // and certificate.
    dir = std::filesystem::temp_directory_path() / ("threecard-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a certificate";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  void SetUp() override {
    auto server =
        std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    // The SSLServer constructor does not throw on a bad key or certificate; only is_valid() tells,
    // so it is asked before the server is put to use.
    ASSERT_TRUE(server->is_valid());
    AddRoutes(*server, received);
    local = std::make_unique<LocalServer>(std::move(server));
    url = "https://127.0.0.1:" + std::to_string(local->Port()) + "/hello";
  }

  // Static because the suite's set-up runs once, before any fixture object exists, and the tests
  // share its certificate.
  static inline std::filesystem::path dir;
  Received received;
  std::unique_ptr<LocalServer> local;
  std::string url;
};

TEST_F(CurlTlsTest, UntrustedCertificateIsRefusedAsAConnectionError) {
  CurlHttpClient client;
  auto r = Drive(client, Request(HttpMethod::Get, url));
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  // A refused port is a ConnectionError too, so the text has to show that the certificate was the
  // reason.
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  EXPECT_TRUE(r.text.empty());
  std::lock_guard lock(received.mutex);
  EXPECT_EQ(received.path, "") << "the request must not reach an untrusted server";
}

TEST_F(CurlTlsTest, SameServerIsReachedOnceItsCertificateIsTrusted) {
  CurlHttpClientOptions options;
  // A self-signed certificate is its own issuer, so naming it as the CA file is enough to complete
  // the chain.
  options.caFile = (dir / "cert.pem").string();
  CurlHttpClient client(options);
  auto r = Drive(client, Request(HttpMethod::Get, url));
  EXPECT_EQ(r.result, HttpResult::Success) << r.error;
  EXPECT_EQ(r.text, "hi there");
}

}  // namespace
}  // namespace platform::http
