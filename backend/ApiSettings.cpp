/*
 * Keeps the backend's base URL as a service of each device, so devices in one process can use
 * different backends.
 */
#include "backend/ApiSettings.h"

#include "platform/engine/Device.h"

namespace backend {

void ApiSettings::Install(platform::Device& device, std::string apiBaseUrl) {
  auto settings = std::make_shared<ApiSettings>();
  settings->ApiBaseUrl = std::move(apiBaseUrl);
  device.GetServices().Set<ApiSettings>(std::move(settings));
}

std::string ApiSettings::BaseUrl(platform::Device& device) {
  if (auto* settings = device.GetServices().Get<ApiSettings>())
    return settings->ApiBaseUrl;
  // The caller carries on with empty text, so Url() then returns the bare path.
  device.Log().Error("ApiBaseUrl is not set on this device");
  return {};
}

}  // namespace backend
