#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/HeadlessMedia.h"
#include "ui/SupportLinks.h"

namespace platform {
class Device;
}
namespace platform::http {
class HttpClient;
}
namespace platform::net {
class NetworkService;
class RoomTransport;
}  // namespace platform::net

namespace scenes {

// What a phone is plugged into. The caller chooses the backend client (curl, or an in-process
// one in front of a sandbox or a fake) and the room transport (a loopback link, or the relay).
struct PhoneWiring {
  std::shared_ptr<platform::http::HttpClient> http;
  std::unique_ptr<platform::net::RoomTransport> transport;
  std::string apiBaseUrl;
  // The phone's own folder for its settings and credentials. Empty: a fresh temporary folder
  // that is removed with the device.
  std::filesystem::path dataDir;
  ui::SupportLinks links{};
  // Headless media record what was heard, opened and copied; system media use the desktop.
  bool headlessMedia = true;
};

// What the wiring made that a caller may want to look at.
struct Phone {
  std::optional<platform::HeadlessMedia> media;  // set for headless media
  std::filesystem::path dataDir;
  platform::net::NetworkService* network = nullptr;
};

// Wires every service of a phone into `device` and registers its scenes and templates. The room
// service is installed before any scene exists, so every listener of every scene hears it. The
// device must not be wired twice.
Phone SetUpPhone(platform::Device& device, PhoneWiring wiring);

}  // namespace scenes
