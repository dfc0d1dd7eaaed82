/*
 * Registers an HTTP client with a device and hooks its polling into the frame.
 */
#include "platform/http/HttpService.h"

#include "platform/engine/Device.h"

namespace platform::http {

void HttpService::Install(Device& device, std::shared_ptr<HttpClient> client) {
  // Taken before the move below empties `client`; being weak, the hook does not keep the client
  // alive.
  std::weak_ptr<HttpClient> weak = client;
  device.GetServices().Set<HttpClient>(std::move(client));
  device.AddFrameHook(Device::HookPhase::BeforeUpdate, [weak] {
    if (auto c = weak.lock())
      c->Poll();
  });
}

HttpClient* HttpService::Get(Device& device) {
  return device.GetServices().Get<HttpClient>();
}

}  // namespace platform::http
