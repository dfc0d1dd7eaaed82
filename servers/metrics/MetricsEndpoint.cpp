/*
 * Answers HTTP requests on loopback from one thread that runs a single io_context. Start binds the
 * port and queues the first accept before the thread exists; from then on handlers chain from
 * accept to read, answer, write and shutdown, with one request per connection. The scrape and
 * health callbacks run on that same thread, so a slow one holds up the other connections, and
 * whatever they read must tolerate being read from there. Stop ends the loop for good, as nothing
 * here restarts it.
 */
#include "servers/metrics/MetricsEndpoint.h"

#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace servers::metrics {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class MetricsEndpoint::Impl {
 public:
  Impl(Scrape scrape, HealthCheck health)
      : scrape_(std::move(scrape)), health_(std::move(health)) {}

  bool Start(uint16_t port, std::string* error) {
    beast::error_code ec;
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    acceptor_.open(at.protocol(), ec);
    if (!ec)
      acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
      acceptor_.bind(at, ec);
    if (!ec)
      acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    // The steps above are skipped once one fails, so this reports the first error.
    if (ec) {
      if (error)
        *error =
            "cannot listen for metrics on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
      return false;
    }
    // Read back from the socket because port 0 lets the system choose the number.
    port_ = acceptor_.local_endpoint(ec).port();
    Accept();
    thread_ = std::thread([self = this] { self->io_.run(); });
    return true;
  }

  void Stop() {
    // The exchange lets one call through, so the destructor can follow an explicit Stop.
    if (stopped_.exchange(true))
      return;
    // A scrape in flight is cut short; scrapers try again at their next interval.
    io_.stop();
    // A thread cannot join itself, hence the id check.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
      thread_.join();
    beast::error_code ec;
    // Closed after the join, so no accept handler is using the acceptor at the same time.
    acceptor_.close(ec);
  }

  uint16_t Port() const { return port_; }

 private:
  void Accept() {
    acceptor_.async_accept([self = this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !self->acceptor_.is_open())
          return;
        // Out of descriptors and the like: try again shortly rather than spin.
        auto timer =
            std::make_shared<asio::steady_timer>(self->io_, std::chrono::milliseconds(100));
        // The handler holds the timer; without that it would be destroyed at the end of this block
        // and the wait cancelled.
        timer->async_wait([self, timer](beast::error_code) { self->Accept(); });
        return;
      }
      // At the limit the socket is not handed on, so it closes when this handler returns: with 16
      // open, a 17th connection gets no answer.
      if (self->open_ < kMaxConnections)
        self->Serve(std::move(socket));
      self->Accept();
    });
  }

  // Holds what the asynchronous read and write refer to. The handlers share ownership, so it lives
  // until the last of them is gone.
  struct Connection {
    explicit Connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    http::response<http::string_body> response;
  };

  void Serve(tcp::socket socket) {
    ++open_;
    auto c = std::make_shared<Connection>(std::move(socket));
    // Set once and not renewed, so the five seconds cover the read and the write together.
    c->stream.expires_after(std::chrono::milliseconds(kRequestTimeoutMs));
    http::async_read(
        c->stream, c->buffer, c->request, [self = this, c](beast::error_code ec, size_t) {
          // A timeout, a malformed request or one with a body ends here without a reply. Both ways
          // out of a connection must lower open_, or its slot stays taken.
          if (ec) {
            --self->open_;
            return;
          }
          self->Answer(*c);
          http::async_write(c->stream, c->response, [self, c](beast::error_code, size_t) {
            beast::error_code ignored;
            c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            --self->open_;
          });
        });
  }

  void Answer(Connection& c) {
    auto& res = c.response;
    res.version(c.request.version());
    res.keep_alive(false);
    const auto target = c.request.target();
    // Without a '?' find gives npos and substr keeps the whole target; "/metrics?x=1" becomes
    // "/metrics".
    const auto path = target.substr(0, target.find('?'));
    const bool get = c.request.method() == http::verb::get;
    const bool head = c.request.method() == http::verb::head;
    if (!get && !head) {
      res.result(http::status::method_not_allowed);
      res.set(http::field::allow, "GET, HEAD");
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.body() = "Only GET and HEAD are served here.\n";
    } else if (path == "/metrics") {
      res.result(http::status::ok);
      res.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
      res.body() = scrape_();
    } else if (path == "/health") {
      const Health h = health_();
      res.result(h.ok ? http::status::ok : http::status::service_unavailable);
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.body() = (h.ok ? "ok" : "unavailable") + (h.detail.empty() ? "" : ": " + h.detail) + "\n";
    } else {
      res.result(http::status::not_found);
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.body() = "Not found: this port serves /metrics and /health.\n";
    }
    // Sets Content-Length from the body, so it must come before the clearing below: a HEAD reply
    // then states the length a GET would have had.
    res.prepare_payload();
    if (head)
      res.body().clear();
  }

  Scrape scrape_;
  HealthCheck health_;
  asio::io_context io_{1};
  // Keeps run() from returning when no handler is pending. Like the acceptor, it refers to io_ and
  // so is declared after it.
  asio::executor_work_guard<asio::io_context::executor_type> work_{asio::make_work_guard(io_)};
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  uint16_t port_ = 0;
  int open_ = 0;  // the endpoint's thread only
};

MetricsEndpoint::MetricsEndpoint(Scrape scrape, HealthCheck health)
    : impl_(std::make_unique<Impl>(std::move(scrape), std::move(health))) {}

MetricsEndpoint::~MetricsEndpoint() {
  // Handlers hold a raw pointer to Impl, so the thread has to end before impl_ is freed.
  impl_->Stop();
}

bool MetricsEndpoint::Start(uint16_t port, std::string* error) {
  return impl_->Start(port, error);
}

uint16_t MetricsEndpoint::Port() const {
  return impl_->Port();
}

std::string MetricsEndpoint::Url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->Port());
}

void MetricsEndpoint::Stop() {
  impl_->Stop();
}

}  // namespace servers::metrics
