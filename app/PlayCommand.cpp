// `threecard play`: the client in a window, starting at the sign-in scene.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/Command.h"
#include "platform/engine/Device.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/media/sdl/SdlFrontEnd.h"
#include "platform/media/sdl/SdlMedia.h"
#include "platform/net/RoomTransport.h"
#include "scenes/PhoneSetup.h"
#include "scenes/PlayerScreenHints.h"
#include "scenes/SignInScene.h"

namespace app {

namespace {

// Empty strings mean the option was not given: RunPlay accepts a missing relay, warns about a
// missing backend address and falls back to the default folder for the data.
struct PlayOptions {
  std::string apiBaseUrl;
  std::string relay;
  std::string dataDir;
  bool exitAfterFirstFrame = false;
  bool gpu = false;
  int width = 1280;
  int height = 720;
};

// Checks the options before anything is opened, then builds the window, the device and its wiring
// in that order. Returns 2 for an address it cannot use and 1 when there is no data folder or no
// window.
int RunPlay(const PlayOptions& options) {
  // Taken before the checks and the window, so the time printed for the first frame covers the
  // whole start-up within this function.
  const auto started = std::chrono::steady_clock::now();
  if (std::string why; !options.relay.empty() && !scenes::IsRelayUrl(options.relay, &why)) {
    std::cerr << "error: --relay: " << why << '\n';
    return 2;
  }
  if (options.apiBaseUrl.empty()) {
    std::cerr << "warning: no --api-base-url: signing in cannot reach a backend\n";
  } else if (const std::string bad = BackendUrlError(options.apiBaseUrl); !bad.empty()) {
    std::cerr << "error: " << bad << '\n';
    return 2;
  }
  const std::filesystem::path dataDir =
      options.dataDir.empty() ? DefaultDataDir() : std::filesystem::path(options.dataDir);
  // Empty only when --data-dir is missing and neither XDG_DATA_HOME nor HOME has a value.
  if (dataDir.empty()) {
    std::cerr << "error: no data folder; give --data-dir\n";
    return 1;
  }

  platform::sdl::SdlFrontEnd::Options windowOptions;
  windowOptions.width = options.width;
  windowOptions.height = options.height;
  windowOptions.accelerated = options.gpu;
  std::string error;
  auto window = platform::sdl::SdlFrontEnd::Open(windowOptions, &error);
  if (!window) {
    std::cerr << "error: cannot open the game window (" << error
              << "); `threecard play` needs a display (set DISPLAY or WAYLAND_DISPLAY)\n";
    return 1;
  }

  window->GetRenderer().SetHints(std::make_shared<scenes::PlayerScreenHints>());
  platform::Device::Options deviceOptions;
  deviceOptions.name = "play";
  deviceOptions.clock = std::make_shared<platform::RealClock>();
  // Declared after the window, so on every return the device is destroyed before the window it was
  // shown in.
  platform::Device device(std::move(deviceOptions));
  // The log echo goes to standard error, which keeps it out of the JSON line that
  // --exit-after-first-frame prints on standard output.
  device.Log().SetEcho(&std::cerr);
  // The one phone wiring, with the window's media, the backend over curl and, given a relay,
  // the phone's own connection to it, driven from its frame like every other phone's.
  scenes::PhoneWiring wiring;
  wiring.http =
      std::make_shared<platform::http::CurlHttpClient>(platform::http::CurlHttpClientOptions{});
  wiring.relayUrl = options.relay;
  wiring.apiBaseUrl = options.apiBaseUrl;
  wiring.dataDir = dataDir;
  wiring.installMedia = [](platform::Device& d) {
    platform::sdl::SdlMedia::Install(d.GetServices(), d.GetClock());
  };
  // The wiring is moved from here, so every field must be set above this line. The sign-in scene
  // is loaded afterwards, when the phone's backend, relay, data folder and media have been handed
  // over.
  scenes::SetUpPhone(device, std::move(wiring));
  device.Scenes().LoadScene(scenes::SignInScene::kBuildIndex);

  if (options.exitAfterFirstFrame) {
    // The scene's objects exist after the first frame; the second shows them.
    while (window->GetRenderer().Layout().Items().empty() && !device.App().QuitRequested()) {
      if (!window->Tick(device, 0))
        continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::cout << "{\"first_frame_ms\":" << ms << "}\n";
    return 0;
  }
  window->Run(device);
  return 0;
}

// Initialising this constant is what registers the command, so it happens during static
// initialisation with no call from elsewhere in this file.
const bool registered = RegisterCommand({
    "play",
    "Open the client in a window at the sign-in screen",
    [](CLI::App& sub, int& exitCode) {
      // The callback runs during parsing, after this setup function has returned. Its copy of the
      // shared pointer keeps the options alive, along with the fields that CLI11 writes into;
      // exitCode is held by reference and must outlive the parse.
      auto options = std::make_shared<PlayOptions>();
      sub.add_option("--api-base-url", options->apiBaseUrl,
                     "Backend scheme and host, no trailing slash");
      sub.add_option("--relay", options->relay, "Room relay address (ws://host:port)");
      sub.add_option("--data-dir", options->dataDir,
                     "Folder of this phone's settings and credentials "
                     "(default: $XDG_DATA_HOME/threecard or ~/.local/share/threecard)");
      sub.add_option("--width", options->width, "Window width in pixels")
          ->check(CLI::Range(400, 7680));
      sub.add_option("--height", options->height, "Window height in pixels")
          ->check(CLI::Range(225, 4320));
      sub.add_flag("--gpu", options->gpu,
                   "Draw through the GPU instead of SDL's software renderer");
      sub.add_flag("--exit-after-first-frame", options->exitAfterFirstFrame,
                   "Quit once the sign-in screen is drawn and print the time it took (JSON)");
      sub.callback([options, &exitCode] { exitCode = RunPlay(*options); });
    },
});

}  // namespace
}  // namespace app
