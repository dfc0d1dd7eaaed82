// `threecard shots`: draws the screens that exist, one PNG per state, with SDL's offscreen video
// driver and software renderer, so no display is needed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Command.h"
#include "app/PlayCommand.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonText.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/media/sdl/SdlFrontEnd.h"
#include "platform/media/sdl/WidgetGallery.h"
#include "scenes/SignInScene.h"
#include "ui/LogInStatuts.h"

namespace app {
namespace {

using platform::Device;
using scenes::SignInScene;

// A state is a name and what brings a fresh phone there; a new screen is one more line.
struct Shot {
  const char* name;
  // False when the state could not be reached. The window is there for states a pointer makes.
  std::function<bool(Device&, platform::sdl::SdlFrontEnd&)> prepare;
};

bool Press(Device& d, const char* path) {
  const auto r = d.Events().Press(path);
  if (r != platform::EventSystem::Result::Done)
    std::cerr << "error: cannot press " << path << ": " << platform::EventSystem::Describe(r)
              << '\n';
  return r == platform::EventSystem::Result::Done;
}

bool SignIn(Device& d) {
  d.Scenes().LoadScene(SignInScene::kBuildIndex);
  d.RunFor(0.1);
  d.Events().Type(SignInScene::kPhone, "01712345678");
  d.Events().Type(SignInScene::kPassword, "secret-pass");
  return true;
}

const std::vector<Shot>& Shots() {
  static const std::vector<Shot> shots = {
      {"signin", [](Device& d, platform::sdl::SdlFrontEnd&) { return SignIn(d); }},
      {"signin-register",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         SignIn(d);
         if (!Press(d, SignInScene::kOpenRegister))
           return false;
         d.Events().Type(SignInScene::kRegName, "রহিম উদ্দিন");
         d.Events().Type(SignInScene::kRegEmail, "rahim@example.org");
         return true;
       }},
      {"signin-code",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         SignIn(d);
         // Reached after a registration goes through; shown as the registration leaves it.
         d.Find(SignInScene::kVerifyPanel)->SetActive(true);
         d.Events().Type(SignInScene::kVerifyPhone, "01712345678");
         return true;
       }},
      {"signin-reset",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         return SignIn(d) && Press(d, SignInScene::kOpenReset);
       }},
      {"signin-retry",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         SignIn(d);
         // What a sign-in that cannot reach the backend leaves on screen.
         d.Find(SignInScene::kRetryPanel)->SetActive(true);
         return true;
       }},
      {"signin-banner-link",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         SignIn(d);
         auto* banner = ui::LogInStatuts::instance.Get(d);
         if (!banner)
           return false;
         banner->ShowLog("Account locked. Contact support: https://example.org/support",
                         platform::Color32::Red());
         d.RunFor(0.5);  // the banner's slide
         return true;
       }},
      {"widgets",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         platform::sdl::WidgetGallery::Build(d);
         return true;
       }},
      {"widgets-editing",
       [](Device& d, platform::sdl::SdlFrontEnd& window) {
         platform::sdl::WidgetGallery::Build(d);
         d.Step();
         // A tap near the end of the name puts the caret there; shift and left select a letter.
         auto& renderer = window.GetRenderer();
         renderer.Relayout(d);
         const auto* name = renderer.Layout().Find(d.Find(platform::sdl::WidgetGallery::kName));
         const auto* stake = renderer.Layout().Find(d.Find(platform::sdl::WidgetGallery::kStake));
         if (!name || !stake)
           return false;
         window.PointerDown(d, name->box.x + name->box.w - 4, name->box.y + name->box.h / 2);
         window.PointerUp(d, name->box.x + name->box.w - 4, name->box.y + name->box.h / 2);
         SDL_Event e{};
         e.type = SDL_KEYDOWN;
         e.key.keysym.sym = SDLK_LEFT;
         e.key.keysym.mod = KMOD_LSHIFT;
         window.Handle(d, e);
         window.Handle(d, e);
         renderer.State().openDropdown = d.Find(platform::sdl::WidgetGallery::kStake);
         return true;
       }},
  };
  return shots;
}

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
  const std::filesystem::path dataDir =
      std::filesystem::temp_directory_path() / ("threecard-shots-" + std::to_string(getpid()));
  int failures = 0, written = 0;
  for (const Shot& shot : Shots()) {
    if (!only.empty() && only != shot.name)
      continue;
    Device device(std::string("shots-") + shot.name);
    platform::HeadlessMedia::Install(device.GetServices(), device.GetClock());
    WireWindowPhone(device, "http://127.0.0.1:9", dataDir);
    if (!shot.prepare(device, *window)) {
      std::cerr << "error: state " << shot.name << " could not be reached\n";
      ++failures;
      continue;
    }
    device.Step();
    window->GetRenderer().RequestCapture();
    window->GetRenderer().Draw(device);
    auto picture = window->GetRenderer().Capture();
    // What one state touched (focus, an open list) must not leak into the next.
    window->GetRenderer().State() = platform::sdl::SdlRenderer::Interaction{};
    std::string why;
    auto png = picture ? picture->EncodePng(&why) : std::nullopt;
    const std::filesystem::path file =
        std::filesystem::path(outDir) / (std::string(shot.name) + ".png");
    std::ofstream out(file, std::ios::binary);
    if (!png || !out.write(reinterpret_cast<const char*>(png->data()),
                           static_cast<std::streamsize>(png->size()))) {
      std::cerr << "error: cannot write " << file << (why.empty() ? "" : ": " + why) << '\n';
      ++failures;
      continue;
    }
    ++written;
    std::cout << "{\"state\":" << platform::json::JsonText::Quote(shot.name)
              << ",\"file\":" << platform::json::JsonText::Quote(file.string())
              << ",\"width\":" << picture->width << ",\"height\":" << picture->height << "}\n";
  }
  std::filesystem::remove_all(dataDir, ec);
  if (!only.empty() && written == 0 && failures == 0) {
    std::cerr << "error: no state named " << only << '\n';
    return 2;
  }
  return failures == 0 ? 0 : 1;
}

const bool registered = RegisterCommand({
    "shots",
    "Draw every screen state that exists to a 1280 x 720 PNG, without a display",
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
