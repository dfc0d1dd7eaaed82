#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "SandboxFixture.h"
#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/http/HttpService.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/SignInScene.h"

namespace sandbox::testing {

// A headless phone whose backend is the sandbox, reached through the client's curl client over
// loopback: the client's own screens, driven the way a finger drives them. The device runs on
// its virtual clock; the transfers are real. Wallet screens join by adding their scene here.
class ContractTest : public SandboxTest {
 protected:
  ContractTest()
      : phoneDir(dir / "phone"),
        media(platform::HeadlessMedia::Install(device.GetServices(), device.GetClock())) {
    auto& services = device.GetServices();
    services.Set<platform::store::SettingsStore>(
        std::make_shared<platform::store::SettingsStore>(phoneDir));
    services.Set<platform::store::CredentialStore>(
        std::make_shared<platform::store::CredentialStore>(phoneDir));
    backend::ApiSettings::Install(device, base);
    http = std::make_shared<platform::http::CurlHttpClient>();
    platform::http::HttpService::Install(device, http);
    scenes::SignInScene::Register(device);
    device.Scenes().Register(1, "MainMenu", [](platform::Device&) {});
    device.Scenes().SceneLoaded().Connect([this](int index, const std::string&) {
      if (index == 1)
        ++mainMenuLoads;
    });
  }

  void OpenSignIn() {
    ASSERT_TRUE(device.Scenes().LoadScene(scenes::SignInScene::kBuildIndex));
    device.Step();
    device.Step();
  }
  void Type(const char* path, const std::string& text) {
    ASSERT_EQ(device.Events().Type(path, text), platform::EventSystem::Result::Done) << path;
  }
  void Press(const char* path) {
    ASSERT_EQ(device.Events().Press(path), platform::EventSystem::Result::Done) << path;
  }
  // Steps the phone until `done` holds or 10 s of real time pass (a hang fails, not stalls).
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      if (http->Pending() > 0)
        http->WaitForActivity(5);
      device.Step();
    }
    return true;
  }
  // Steps until no transfer is pending and `seconds` of device time have passed.
  void Settle(double seconds) {
    const double until = device.GetClock().Time() + seconds;
    RunUntil([&] { return http->Pending() == 0 && device.GetClock().Time() >= until; });
  }

  bool Shown(const char* path) {
    auto* o = device.Find(path);
    return o && o->activeInHierarchy();
  }
  std::string BannerText() {
    return device.Find(scenes::SignInScene::kBannerMessage)
        ->GetComponent<platform::RichText>()
        ->PlainText();
  }
  platform::Color32 BannerColour() {
    return device.Find(scenes::SignInScene::kBannerMessage)
        ->GetComponent<platform::RichText>()
        ->color;
  }
  backend::LoginManager& Login() { return *backend::LoginManager::Instance.Get(device); }
  bool Logged(const std::string& text) {
    for (const auto& e : device.Log().Entries())
      if (e.text == text)
        return true;
    return false;
  }

  std::filesystem::path phoneDir;
  platform::Device device;
  platform::HeadlessMedia media;
  std::shared_ptr<platform::http::CurlHttpClient> http;
  int mainMenuLoads = 0;
};

}  // namespace sandbox::testing
