// `threecard signin`: signs in on a headless phone exactly as a person would on the sign-in
// screen, against a real backend, and prints what the screen ended up showing as one JSON object.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "app/Command.h"
#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/engine/RichText.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/HttpService.h"
#include "platform/json/JsonText.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/SignInScene.h"
#include "ui/LogInStatuts.h"

namespace app {
namespace {

using platform::json::JsonText;
using scenes::SignInScene;

struct SigninOptions {
  std::string apiBaseUrl;
  std::string phone;
  std::string password;
  std::string dataDir;
};

// What the status banner shows; kept from frame to frame because the banner goes with the
// sign-in screen once the main menu loads.
struct BannerState {
  std::string text;
  platform::Color32 colour = platform::Color32::Black();

  void Capture(platform::Device& device) {
    auto* banner = ui::LogInStatuts::instance.Get(device);
    if (!banner || !banner->_statusLog)
      return;
    const bool shown = banner->statusPanel && banner->statusPanel->activeInHierarchy();
    text = shown ? banner->_statusLog->PlainText() : std::string();
    colour = banner->_statusLog->color;
  }
};

int RunSignin(SigninOptions options) {
  if (const std::string bad = BackendUrlError(options.apiBaseUrl); !bad.empty()) {
    std::cerr << "error: " << bad << '\n';
    return platform::cli::kExitUsage;
  }
  if (options.password == "-") {
    // Read from standard input so the password need not sit on the command line. Only the one
    // line end that `echo` or a CRLF file adds goes; every other byte is the password's.
    options.password.assign(std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>());
    if (options.password.ends_with("\r\n"))
      options.password.resize(options.password.size() - 2);
    else if (options.password.ends_with('\n'))
      options.password.pop_back();
  }
  std::filesystem::path dataDir =
      options.dataDir.empty() ? DefaultDataDir() : std::filesystem::path(options.dataDir);
  if (dataDir.empty()) {
    std::cerr << "error: no data folder; give --data-dir\n";
    return 1;
  }

  platform::Device::Options deviceOptions;
  deviceOptions.name = "signin";
  deviceOptions.clock = std::make_shared<platform::RealClock>();
  platform::Device device(std::move(deviceOptions));
  device.Log().SetEcho(&std::cerr);
  auto& services = device.GetServices();
  platform::HeadlessMedia::Install(services, device.GetClock());
  auto settings = std::make_shared<platform::store::SettingsStore>(dataDir);
  if (!settings->LastError().empty())
    std::cerr << "warning: " << settings->LastError() << '\n';
  services.Set<platform::store::SettingsStore>(settings);
  services.Set<platform::store::CredentialStore>(std::make_shared<platform::store::CredentialStore>(
      dataDir, [&device](const std::string& warning) { device.Log().Warning(warning); }));
  backend::ApiSettings::Install(device, options.apiBaseUrl);
  const platform::http::CurlHttpClientOptions httpOptions;
  auto http = std::make_shared<platform::http::CurlHttpClient>(httpOptions);
  platform::http::HttpService::Install(device, http);

  SignInScene::Register(device);
  bool mainMenuRequested = false;
  // The menu itself is not this tool's business; reaching it is the sign-in's verdict.
  device.Scenes().Register(1, "MainMenu", [](platform::Device&) {});
  device.Scenes().SceneLoaded().Connect([&](int index, const std::string&) {
    if (index == 1)
      mainMenuRequested = true;
  });
  device.Scenes().LoadScene(SignInScene::kBuildIndex);
  for (int i = 0; i < 3; ++i)
    device.Step();

  auto& events = device.Events();
  for (auto [path, text] : {std::pair{SignInScene::kPhone, options.phone},
                            std::pair{SignInScene::kPassword, options.password}}) {
    const auto r = events.Type(path, text);
    if (r != platform::EventSystem::Result::Done) {
      std::cerr << "error: cannot type into " << path << ": " << platform::EventSystem::Describe(r)
                << '\n';
      return 1;
    }
  }
  if (const auto r = events.Press(SignInScene::kSignIn); r != platform::EventSystem::Result::Done) {
    std::cerr << "error: cannot press " << SignInScene::kSignIn << ": "
              << platform::EventSystem::Describe(r) << '\n';
    return 1;
  }

  // Until the answer has been handled: no transfer left and no scene change still scheduled.
  // Bounded by the client's own time-out, with a little room for the handling.
  BannerState banner;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(httpOptions.totalTimeoutSeconds + 5.0);
  bool settled = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (http->Pending() > 0) {
      http->WaitForActivity(15);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    device.Step();
    banner.Capture(device);
    auto* login = backend::LoginManager::Instance.Get(device);
    if (http->Pending() == 0 && !device.Scenes().IsLoadPending() &&
        (!login || !login->IsInvoking("LoadNxtScene"))) {
      settled = true;
      break;
    }
  }
  if (!settled)
    std::cerr << "error: the sign-in was not settled in time\n";

  auto* login = backend::LoginManager::Instance.Get(device);
  const bool retryShown = login && login->retryLogin && login->retryLogin->activeInHierarchy();
  const auto& c = banner.colour;
  std::cout << "{\"banner\":" << JsonText::Quote(banner.text) << ",\"colour\":[" << int(c.r) << ','
            << int(c.g) << ',' << int(c.b) << ',' << int(c.a)
            << "],\"retry_shown\":" << (retryShown ? "true" : "false")
            << ",\"session\":{\"phoneNumber\":" << JsonText::Quote(login ? login->phoneNumber : "")
            << ",\"balance\":" << JsonText::Quote(login ? login->balance : "")
            << "},\"main_menu_requested\":" << (mainMenuRequested ? "true" : "false") << "}\n";
  return mainMenuRequested ? 0 : 1;
}

const bool registered = RegisterCommand({
    "signin",
    "Sign in through the sign-in screen of a headless phone and print the outcome as JSON",
    [](CLI::App& sub, int& exitCode) {
      auto options = std::make_shared<SigninOptions>();
      sub.add_option("--api-base-url", options->apiBaseUrl,
                     "Backend scheme and host, no trailing slash")
          ->required();
      sub.add_option("--phone", options->phone, "Phone number to type")->required();
      sub.add_option("--password", options->password,
                     "Password to type; - reads it from standard input, less one trailing line end")
          ->required();
      sub.add_option("--data-dir", options->dataDir,
                     "Folder of this phone's settings and credentials "
                     "(default: $XDG_DATA_HOME/threecard or ~/.local/share/threecard)");
      sub.callback([options, &exitCode] { exitCode = RunSignin(*options); });
    },
});

}  // namespace
}  // namespace app
