/*
 * Wraps a service in a handler that calls it synchronously, reducing the URL to a target on the
 * way in and carrying status and body back.
 */
#include "servers/sandbox/SandboxHttpAdapter.h"

#include "servers/sandbox/SandboxService.h"

namespace sandbox {

std::string SandboxHttpAdapter::Target(const std::string& url) {
  size_t hostStart = url.find("://");
  hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
  const size_t pathStart = url.find_first_of("/?", hostStart);
  if (pathStart == std::string::npos)
    return "/";
  std::string target = url.substr(pathStart);
  if (target[0] == '?')
    target.insert(target.begin(), '/');
  return target;
}

platform::http::InProcessHttpClient::Handler SandboxHttpAdapter::Handler(SandboxService& service) {
  return [&service](const platform::http::HttpRequest& request) {
    SandboxService::Request in{platform::http::MethodName(request.method), Target(request.url),
                               request.body};
    SandboxService::Response out = service.Handle(in);
    // Success even for a 404: the service's refusal travels in the status.
    return platform::http::HttpResponse{
        platform::http::HttpResult::Success, out.status, std::move(out.body), {}};
  };
}

}  // namespace sandbox
