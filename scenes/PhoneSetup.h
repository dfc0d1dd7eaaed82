#pragma once

#include <filesystem>
#include <functional>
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
  // A room relay (ws://HOST:PORT or wss://...): with no `transport` given, the phone gets its own
  // connection to it, driven from the device's frame.
  std::string relayUrl;
  // Wraps whichever transport the phone ends up with (a tap that watches the protocol).
  std::function<std::unique_ptr<platform::net::RoomTransport>(
      std::unique_ptr<platform::net::RoomTransport>)>
      wrapTransport;
  std::string apiBaseUrl;
  // The phone's own folder for its settings and credentials. Empty: a fresh temporary folder
  // that is removed with the device.
  std::filesystem::path dataDir;
  ui::SupportLinks links{};
  // Headless media record what was heard, opened and copied; system media use the desktop.
  bool headlessMedia = true;
  // Set: installs the phone's media instead (a window's sound, clipboard and links).
  std::function<void(platform::Device&)> installMedia;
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

// The phone's connection to a room relay; its warnings go to the device's log. The transport
// does its network work only inside the calls the device makes on it, on the device's thread.
std::unique_ptr<platform::net::RoomTransport> MakeRelayTransport(platform::Device& device,
                                                                 const std::string& url);

// True for an address a relay transport can open (ws:// or wss://, a host, a numeric port if
// any); otherwise false with the reason in `error`.
bool IsRelayUrl(const std::string& url, std::string* error = nullptr);

}  // namespace scenes
