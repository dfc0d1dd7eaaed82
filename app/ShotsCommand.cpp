// `threecard shots`: draws the screen states of the tour (the sign-in screens, then the demo
// account's phone at a real table), one PNG per state, with SDL's offscreen video driver and
// software renderer, so no display is needed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/Command.h"
#include "app/ShotsCommandTour.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonText.h"
#include "platform/media/sdl/SdlFrontEnd.h"

namespace app {
namespace {

using platform::Device;

int RunShots(const std::string& outDir, const std::string& only, int width, int height) {
  // Drawn off-screen: set before SDL starts, and never over a caller's explicit choice.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    std::cerr << "error: cannot create " << outDir << ": " << ec.message() << '\n';
    return 1;
  }
  platform::sdl::SdlFrontEnd::Options options;
  options.hidden = true;
  options.offscreen = true;
  options.vsync = false;
  options.width = width;
  options.height = height;
  std::string error;
  auto window = platform::sdl::SdlFrontEnd::Open(options, &error);
  if (!window) {
    std::cerr << "error: cannot draw off-screen: " << error << '\n';
    return 1;
  }
  int written = 0, failures = 0;
  auto& renderer = window->GetRenderer();
  const auto missed = ShotTour::Run(
      *window, only,
      [&](const std::string& state, Device& device) {
        renderer.RequestCapture();
        renderer.Draw(device);
        auto picture = renderer.Capture();
        // What one state touched (focus, an open list) must not leak into the next.
        renderer.State() = platform::sdl::SdlRenderer::Interaction{};
        std::string why;
        auto png = picture ? picture->EncodePng(&why) : std::nullopt;
        const std::filesystem::path file = std::filesystem::path(outDir) / (state + ".png");
        std::ofstream out(file, std::ios::binary);
        if (!png || !out.write(reinterpret_cast<const char*>(png->data()),
                               static_cast<std::streamsize>(png->size()))) {
          std::cerr << "error: cannot write " << file << (why.empty() ? "" : ": " + why) << '\n';
          ++failures;
          return;
        }
        ++written;
        std::cout << "{\"state\":" << platform::json::JsonText::Quote(state)
                  << ",\"file\":" << platform::json::JsonText::Quote(file.string())
                  << ",\"width\":" << picture->width << ",\"height\":" << picture->height << "}"
                  << std::endl;
      },
      std::cerr);
  failures += static_cast<int>(missed.size());
  if (!only.empty() && written == 0 && failures == 0) {
    std::cerr << "error: no state named " << only << '\n';
    return 2;
  }
  return failures == 0 ? 0 : 1;
}

const bool registered = RegisterCommand({
    "shots",
    "Draw every screen state, the table's from a real driven table, to a 1280 x 720 PNG, without a "
    "display",
    [](CLI::App& sub, int& exitCode) {
      auto outDir = std::make_shared<std::string>();
      auto only = std::make_shared<std::string>();
      auto size = std::make_shared<std::pair<int, int>>(1280, 720);
      sub.add_option("--out", *outDir, "Folder the pictures are written to")->required();
      sub.add_option("--only", *only, "Draw just this state");
      sub.add_option("--width", size->first, "Picture width (the canvas is scaled to it)")
          ->check(CLI::Range(400, 3840));
      sub.add_option("--height", size->second, "Picture height")->check(CLI::Range(225, 2160));
      sub.callback([outDir, only, size, &exitCode] {
        exitCode = RunShots(*outDir, *only, size->first, size->second);
      });
    },
});

}  // namespace
}  // namespace app
