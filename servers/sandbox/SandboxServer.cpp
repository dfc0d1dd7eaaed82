#include "servers/sandbox/SandboxServer.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>

#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/json/JsonText.h"
#include "servers/sandbox/SandboxService.h"

namespace sandbox {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using platform::json::JsonText;

std::string Refusal(int status, std::string_view message) {
  return "{\"status\":" + std::to_string(status) + ",\"message\":" + JsonText::Quote(message) + "}";
}

}  // namespace

std::string SandboxServer::LoggedPath(std::string_view target) {
  const size_t query = target.find('?');
  const std::string_view path = target.substr(0, query);
  std::string out;
  for (size_t i = 0; i < path.size() && out.size() < kLoggedPathBytes; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c > 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() < path.size() || query != std::string_view::npos) {
    // What was left out is only counted: a query or a long path can carry a secret.
    out += "...(" + std::to_string(target.size()) + " bytes)";
  }
  return out;
}

int SandboxServer::RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<int>(limit.rlim_cur);
}

struct SandboxServer::Impl {
  class Session;

  SandboxService& service;
  LogFn log;
  // Sessions are listed so a stop can close the idle ones; declared before the context, whose
  // destruction may end the last sessions.
  std::mutex sessionsMutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  // Requests are answered here, never on the network threads: a sign-in hashes for tens of
  // milliseconds and the database is one connection. A connection holds a worker only while
  // its request is being answered, never while it is idle.
  net::thread_pool workers{kWorkers};
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::chrono::steady_clock::time_point lastAcceptLog{};
  uint64_t acceptFailures = 0;
  // Operators' figures, bumped from any thread.
  std::atomic<uint64_t> accepted{0}, acceptFailed{0}, refusedUnread{0};
  std::atomic<uint64_t> answered[3] = {0, 0, 0};
  servers::metrics::LatencyHistogram answerTime;

  Timeouts timeouts;

  Impl(SandboxService& s, LogFn l, Timeouts t) : service(s), log(std::move(l)), timeouts(t) {}

  void Log(const std::string& line) {
    if (log)
      log(line);
  }

  void Accept();
  void CloseAll();
};

class SandboxServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    beast::error_code ec;
    // Answers are small and go out whole: no waiting to fill a segment.
    stream_.socket().set_option(tcp::no_delay(true), ec);
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec)
      peer_ = remote.address().to_string();
  }
  ~Session() {
    std::lock_guard lock(server_.sessionsMutex);
    server_.sessions.erase(this);
  }

  void Begin() {
    {
      std::lock_guard lock(server_.sessionsMutex);
      server_.sessions[this] = weak_from_this();
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
  }

  // From any thread: an idle or half-read connection ends now, one being answered after its
  // answer.
  void CloseIfIdle() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_)
        self->Close();
    });
  }

 private:
  // An idle kept-alive connection waits up to the idle time-out for the first byte of its next
  // request; from then on the request has the request time-out to arrive whole.
  void WaitForRequest() {
    if (server_.stopping)
      return Close();
    if (buffer_.size() > 0)
      return ReadHeader();
    AwaitData();
    // async_wait is not covered by the stream's own timer.
    idleTimer_.expires_after(server_.timeouts.idle);
    idleTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->busy_ && !self->reading_)
        self->Close();
    });
  }

  void AwaitData() {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                  if (ec)
                                    return self->Close();
                                  self->OnReadable();
                                });
  }

  // A wait can end with nothing to read (readiness left over from the bytes already taken);
  // going on to read would start the request's shorter clock on a connection that is idle.
  void OnReadable() {
    char c;
    const ssize_t n = ::recv(stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
      return ReadHeader();
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return AwaitData();
    Close();  // the peer has gone
  }

  void ReadHeader() {
    idleTimer_.cancel();
    reading_ = true;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_->body_limit(SandboxService::kMaxBodyBytes);
    stream_.expires_after(server_.timeouts.request);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec)
      return OnReadError(ec);
    const auto& req = parser_->get();
    if (static_cast<size_t>(std::distance(req.begin(), req.end())) > kMaxHeaderCount)
      return Refuse(
          431, "The request has more than " + std::to_string(kMaxHeaderCount) + " header lines.");
    // curl asks before sending a body of some size, and waits a second for the go-ahead.
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue),
                       [self = shared_from_this()](beast::error_code ec, size_t) {
                         if (ec)
                           return self->Close();
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec)
                         return self->OnReadError(ec);
                       self->Dispatch();
                     });
  }

  void OnReadError(beast::error_code ec) {
    reading_ = false;
    if (ec == http::error::body_limit)
      return Refuse(400, "The request body is over 64 KiB.");
    if (ec == http::error::header_limit)
      return Refuse(
          431, "The request header is over " + std::to_string(kMaxHeaderBytes / 1024) + " KiB.");
    // The peer went away, went quiet, or the server is stopping: nobody to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::bad_descriptor || !parser_ ||
        !parser_->got_some())
      return Close();
    Refuse(400, "The request cannot be read.");
  }

  void Dispatch() {
    reading_ = false;
    busy_ = true;
    auto req = parser_->release();
    parser_.reset();
    // Keeps the network loop alive while the answer is worked out, so a stop waits for it.
    auto work = net::make_work_guard(server_.ioc);
    net::post(server_.workers, [self = shared_from_this(), req = std::move(req),
                                work = std::move(work)]() mutable {
      SandboxService::Request in{std::string(req.method_string()), std::string(req.target()),
                                 std::move(req.body()), self->peer_};
      const auto began = std::chrono::steady_clock::now();
      auto answer = self->server_.service.Handle(in);
      self->server_.answerTime.Observe(std::chrono::steady_clock::now() - began);
      if (answer.status >= 400)
        self->LogRefused(in.method, in.target, answer.status);
      const bool keepAlive = req.keep_alive();
      const unsigned version = req.version();
      net::post(self->stream_.get_executor(),
                [self, answer = std::move(answer), keepAlive, version, work = std::move(work)] {
                  self->Write(answer.status, answer.body, keepAlive, version);
                });
    });
  }

  void Refuse(int status, const std::string& message) {
    busy_ = true;
    std::string target = parser_ ? std::string(parser_->get().target()) : std::string();
    std::string method = parser_ ? std::string(parser_->get().method_string()) : std::string();
    LogRefused(method, target, status);
    ++server_.refusedUnread;
    // The rest of what was sent cannot be told from a next request: answer and close.
    Write(status, Refusal(status, message), false, 11);
  }

  void LogRefused(const std::string& method, const std::string& target, int status) {
    server_.Log("{\"event\":\"refused\",\"method\":" + JsonText::Quote(LoggedPath(method)) +
                ",\"path\":" + JsonText::Quote(LoggedPath(target)) +
                ",\"status\":" + std::to_string(status) + "}");
  }

  void Write(int status, std::string body, bool keepAlive, unsigned version) {
    ++server_.answered[status >= 500 ? 2 : status >= 400 ? 1 : 0];
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), version);
    res->set(http::field::content_type, "application/json");
    res->keep_alive(keepAlive && !server_.stopping);
    res->body() = std::move(body);
    res->prepare_payload();
    stream_.expires_after(server_.timeouts.write);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        self->busy_ = false;
                        if (ec || !res->keep_alive())
                          return self->Close();
                        self->WaitForRequest();
                      });
  }

  void Close() {
    beast::error_code ec;
    idleTimer_.cancel();
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  Impl& server_;
  beast::tcp_stream stream_;
  net::steady_timer idleTimer_{stream_.get_executor()};
  // Room for a whole header and body at their limits; the parser refuses before it is full.
  beast::flat_buffer buffer_{kMaxHeaderBytes + SandboxService::kMaxBodyBytes + 8192};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string peer_;
  bool busy_ = false;
  bool reading_ = false;
};

void SandboxServer::Impl::Accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping || !acceptor.is_open())
      return;
    if (ec) {
      // Out of descriptors, most likely: a retry at once would only spin. Wait, and say so
      // once a second with how often it happened.
      ++acceptFailures;
      ++acceptFailed;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastAcceptLog >= std::chrono::seconds(1)) {
        Log("{\"event\":\"accept_failed\",\"error\":" + JsonText::Quote(ec.message()) +
            ",\"count\":" + std::to_string(acceptFailures) + "}");
        lastAcceptLog = now;
        acceptFailures = 0;
      }
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    ++accepted;
    std::make_shared<Session>(*this, std::move(socket))->Begin();
    Accept();
  });
}

void SandboxServer::Impl::CloseAll() {
  stopping = true;
  beast::error_code ec;
  acceptor.close(ec);
  acceptRetry.cancel();
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions)
      if (auto s = weak.lock())
        open.push_back(std::move(s));
  }
  for (auto& s : open)
    s->CloseIfIdle();
}

SandboxServer::SandboxServer(SandboxService& service, LogFn log)
    : SandboxServer(service, std::move(log), Timeouts{}) {}

SandboxServer::SandboxServer(SandboxService& service, LogFn log, Timeouts timeouts)
    : impl_(std::make_unique<Impl>(service, std::move(log), timeouts)) {}

SandboxServer::~SandboxServer() {
  Stop();
  if (thread_.joinable())
    thread_.join();
  impl_->workers.join();
}

bool SandboxServer::Bind(const std::string& host, int port, std::string& error) {
  host_ = host;
  beast::error_code ec;
  auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (!ec) {
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec)
      a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
      a.bind(endpoint, ec);
    if (!ec)
      a.listen(net::socket_base::max_listen_connections, ec);
    if (!ec)
      port_ = a.local_endpoint().port();
  }
  if (ec) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    port_ = -1;
    return false;
  }
  return true;
}

std::string SandboxServer::Url() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

bool SandboxServer::Run() {
  if (!impl_->acceptor.is_open())
    return false;
  impl_->Accept();
  impl_->running = true;
  std::vector<std::thread> more;
  for (int i = 1; i < kNetworkThreads; ++i)
    more.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : more)
    t.join();
  return impl_->stopping;
}

void SandboxServer::Start() {
  thread_ = std::thread([this] { Run(); });
  for (int i = 0; i < 5000 && !impl_->running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SandboxServer::Stop() {
  if (impl_->stopping.exchange(true))
    return;
  net::post(impl_->ioc, [impl = impl_.get()] { impl->CloseAll(); });
}

SandboxServer::Counters SandboxServer::Read() const {
  Counters c;
  {
    std::lock_guard lock(impl_->sessionsMutex);
    c.connections = impl_->sessions.size();
  }
  c.accepted = impl_->accepted;
  c.acceptFailed = impl_->acceptFailed;
  for (int i = 0; i < 3; ++i)
    c.answered[i] = impl_->answered[i];
  c.refusedUnread = impl_->refusedUnread;
  c.answerTime = impl_->answerTime.Read();
  return c;
}

bool SandboxServer::Serving() const {
  return impl_->running && !impl_->stopping;
}

}  // namespace sandbox
