// The service called directly by a device's in-process HTTP client, as simulations do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SandboxFixture.h"
#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/SignInScene.h"
#include "servers/sandbox/SandboxHttpAdapter.h"

namespace sandbox::testing {
namespace {

// Drives the sandbox service through its in-process HTTP adapter, with no socket between them. The
// first test pins how a URL is cut down to the request target. The second wires a device's
// services, API settings and HTTP client by hand, types a phone and password into the real sign-in
// scene, then sends a broken request through the same client. Answers are looked at after the
// device has been stepped through simulated time, so each check follows a RunFor.
TEST(SandboxHttpAdapterTest, TargetIsThePathAsSent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080/api/signin", "/api/signin"},
      {"https://api.test//api/balance/request", "//api/balance/request"},
      {"https://api.test/api/balance/%2B8801712345678", "/api/balance/%2B8801712345678"},
      {"https://api.test/api/notice?x=1", "/api/notice?x=1"},
      {"https://api.test", "/"},
      {"https://api.test?x", "/?x"},
  };
  for (const auto& [url, target] : cases)
    EXPECT_EQ(SandboxHttpAdapter::Target(url), target) << url;
}

TEST_F(SandboxTest, APhoneSignsInThroughTheInProcessClient) {
  CreateUser("01712345678", "goodpass", 2500);
  platform::Device device;
  platform::HeadlessMedia::Install(device.GetServices(), device.GetClock());
  device.GetServices().Set<platform::store::SettingsStore>(
      std::make_shared<platform::store::SettingsStore>(dir / "phone"));
  device.GetServices().Set<platform::store::CredentialStore>(
      std::make_shared<platform::store::CredentialStore>(dir / "phone"));
  // Names under .invalid are reserved never to resolve, so a request that missed the in-process
  // client could not reach a real host.
  backend::ApiSettings::Install(device, "https://sandbox.invalid");
  auto client = std::make_shared<platform::http::InProcessHttpClient>(
      device.GetClock(), SandboxHttpAdapter::Handler(*service), 0.05);
  platform::http::HttpService::Install(device, client);
  scenes::SignInScene::Register(device);
  int menus = 0;
  device.Scenes().Register(1, "MainMenu", [](platform::Device&) {});
  device.Scenes().SceneLoaded().Connect(
      [&](int index, const std::string&) { menus += index == 1; });
  ASSERT_TRUE(device.Scenes().LoadScene(0));
  device.Step();
  ASSERT_EQ(device.Events().Type(scenes::SignInScene::kPhone, "01712345678"),
            platform::EventSystem::Result::Done);
  ASSERT_EQ(device.Events().Type(scenes::SignInScene::kPassword, "goodpass"),
            platform::EventSystem::Result::Done);
  ASSERT_EQ(device.Events().Press(scenes::SignInScene::kSignIn),
            platform::EventSystem::Result::Done);
  device.RunFor(1.0);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(backend::LoginManager::Instance.Get(device)->balance, "2500");

  // A refusal the service answers with HTTP 400 is a protocol error for the device, as on the
  // wire.
  platform::http::HttpRequest bad;
  bad.method = platform::http::HttpMethod::Post;
  bad.url = "https://sandbox.invalid/api/balance/update";
  // An unclosed object is not valid JSON, which is enough to have the request refused.
  bad.body = "{";
  auto handle = client->Send(bad);
  device.RunFor(0.1);
  ASSERT_TRUE(handle.Done());
  EXPECT_EQ(handle.Response().result, platform::http::HttpResult::ProtocolError);
  EXPECT_EQ(Parse(handle.Response().text)["status"].IntegerValue(), 400);
}

}  // namespace
}  // namespace sandbox::testing
