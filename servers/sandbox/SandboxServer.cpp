#include "servers/sandbox/SandboxServer.h"

#include <httplib.h>

#include <chrono>

#include "platform/json/JsonText.h"
#include "servers/sandbox/SandboxService.h"

namespace sandbox {

using platform::json::JsonText;

struct SandboxServer::Impl {
  httplib::Server server;
};

SandboxServer::SandboxServer(SandboxService& service, LogFn log) : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  auto handle = [&service, log](const httplib::Request& req, httplib::Response& res) {
    const auto answer = service.Handle({req.method, req.target, req.body});
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
    if (answer.status >= 400 && log)
      log("{\"event\":\"refused\",\"method\":" + JsonText::Quote(req.method) + ",\"path\":" +
          JsonText::Quote(req.path) + ",\"status\":" + std::to_string(answer.status) + "}");
  };
  s.Get(".*", handle);
  s.Post(".*", handle);
  s.Put(".*", handle);
  s.Patch(".*", handle);
  s.Delete(".*", handle);
  s.Options(".*", handle);
  s.set_payload_max_length(SandboxService::kMaxBodyBytes);
  // The client keeps one connection per device for as long as it likes.
  s.set_keep_alive_max_count(1000000);
  // An idle connection is let go after this long; it is also the longest a stop waits for one.
  s.set_keep_alive_timeout(2);
  s.set_tcp_nodelay(true);
  s.set_error_handler(httplib::Server::HandlerWithResponse(
      [log](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        std::string message = "The request cannot be read.";
        if (res.status == 413) {
          res.status = 400;
          message = "The request body is over 64 KiB.";
        } else if (res.status == 404) {
          message = "There is no endpoint at " + req.path + ".";
        }
        res.set_content("{\"status\":" + std::to_string(res.status) +
                            ",\"message\":" + JsonText::Quote(message) + "}",
                        "application/json");
        if (log)
          log("{\"event\":\"refused\",\"path\":" + JsonText::Quote(req.path) +
              ",\"status\":" + std::to_string(res.status) + "}");
        return httplib::Server::HandlerResponse::Handled;
      }));
}

SandboxServer::~SandboxServer() {
  Stop();
  if (thread_.joinable())
    thread_.join();
}

bool SandboxServer::Bind(const std::string& host, int port, std::string& error) {
  host_ = host;
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port(host);
  } else {
    port_ = impl_->server.bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  return true;
}

std::string SandboxServer::Url() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

bool SandboxServer::Run() {
  return impl_->server.listen_after_bind();
}

void SandboxServer::Start() {
  thread_ = std::thread([this] { Run(); });
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SandboxServer::Stop() {
  impl_->server.stop();
}

}  // namespace sandbox
