#pragma once

#include <filesystem>
#include <string>

namespace platform {
class Device;
}

namespace app {

// Wires a phone shown in a window: settings and credentials in `dataDir`, the backend at
// `apiBaseUrl` over curl, and the sign-in scene registered (not loaded). The window's media
// services are installed by the caller.
void WireWindowPhone(platform::Device& device, const std::string& apiBaseUrl,
                     const std::filesystem::path& dataDir);

}  // namespace app
