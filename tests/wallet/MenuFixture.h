/*
 * Provides the shared test bench for the wallet menu: a headless device, a scripted backend and
 * helpers that press, type, wait and read like a user. The constructor wires services, routes and
 * the login object but loads no scene, so a test can change answers or the login before it calls
 * Open or OpenQuietly. From then on a request travels from the scene through the in-process client
 * to ScriptedBackend::Handle, which records it and picks an answer that arrives after the latency.
 * Device time moves only when a helper steps or runs the device, so a test must call Run before it
 * looks for an answer.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/store/SettingsStore.h"
#include "scenes/MainMenuScene.h"

namespace wallet::testing {

using platform::Color32;
using platform::DeviceLog;
using platform::http::HttpRequest;
using platform::http::HttpResponse;
using platform::http::HttpResult;
using scenes::MainMenuScene;

inline const std::string kBase = "https://api.test";
inline const std::string kPhone = "01712345678";

// An HTTP exchange that completed, whatever its code: a 404 or 500 made here still has the result
// Success. Use Unreachable for a request that got no answer.
inline HttpResponse Answer(long code, std::string body) {
  return {HttpResult::Success, code, std::move(body), {}};
}
inline HttpResponse Unreachable() {
  return {HttpResult::ConnectionError, 0, {}, "Cannot connect to destination host"};
}

// One request as the backend saw it, with the device time it was sent at.
struct Seen {
  HttpRequest request;
  double time;
  std::string Path() const { return request.url.substr(kBase.size()); }
};

// The backend as a script: an answer per path (the longest matching prefix wins), every
// request kept as it arrived.
struct ScriptedBackend {
  std::map<std::string, std::function<HttpResponse(const HttpRequest&)>> routes;
  std::vector<Seen> seen;
  // Source of the time stamps. While it is null, requests are stamped 0.0.
  const platform::Device* device = nullptr;

  // The route keeps its own copy of the response and gives it to each matching request until the
  // same path is set again.
  void Answer(const std::string& path, HttpResponse response) {
    routes[path] = [response](const HttpRequest&) { return response; };
  }
  // For answers that depend on the request or change from call to call.
  void Route(const std::string& path, std::function<HttpResponse(const HttpRequest&)> fn) {
    routes[path] = std::move(fn);
  }
  HttpResponse Handle(const HttpRequest& r) {
    // Recorded before a route is looked up, so requests that end in the default 404 are counted
    // too.
    seen.push_back({r, device ? device->Time() : 0.0});
    const std::string path = r.url.rfind(kBase, 0) == 0 ? r.url.substr(kBase.size()) : r.url;
    const std::function<HttpResponse(const HttpRequest&)>* best = nullptr;
    size_t bestLength = 0;
    // With routes "/api/" and "/api/balance/", the path /api/balance/01712345678 matches both and
    // takes the second, 13 characters against 5. The >= lets an empty prefix, of length 0, serve
    // as a catch-all. Two different prefixes of equal length cannot both match one path.
    for (const auto& [prefix, fn] : routes)
      if (path.rfind(prefix, 0) == 0 && prefix.size() >= bestLength) {
        best = &fn;
        bestLength = prefix.size();
      }
    // The qualified name is needed because the member Answer hides the free function inside this
    // struct.
    if (!best)
      return testing::Answer(404, "{\"status\":404}");
    return (*best)(r);
  }
  // Requests whose path starts with `prefix`.
  std::vector<Seen> To(const std::string& prefix) const {
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.Path().rfind(prefix, 0) == 0)
        out.push_back(s);
    return out;
  }
  std::vector<std::string> Bodies(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& s : To(prefix))
      out.push_back(s.request.body);
    return out;
  }
};

// A signed-in headless phone on the main menu, talking to the scripted backend with 0.1 s
// latency, with its settings in a fresh folder.
class MenuTest : public ::testing::Test {
 protected:
  // Tests usually run 0.3 s after a press, which leaves room for this delay and the frames around
  // it.
  static constexpr double kLatency = 0.1;

  MenuTest() : media(platform::HeadlessMedia::Install(device.GetServices(), device.GetClock())) {
    // Process id and test name keep the folders of test processes running side by side apart.
    dir = std::filesystem::temp_directory_path() /
          ("threecard-wallet-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an interrupted run may have left, so that settings start empty.
    std::filesystem::remove_all(dir);
    settings = std::make_shared<platform::store::SettingsStore>(dir);
    device.GetServices().Set<platform::store::SettingsStore>(settings);
    backend::ApiSettings::Install(device, kBase);
    backend.device = &device;
    // The handler captures this fixture, so answers scripted later in a test are used for requests
    // made after that.
    client = std::make_shared<platform::http::InProcessHttpClient>(
        device.GetClock(), [this](const HttpRequest& r) { return backend.Handle(r); }, kLatency);
    platform::http::HttpService::Install(device, client);
    MainMenuScene::Register(device);
    // A bare scene under index 3, so that loading it works without the real game.
    device.Scenes().Register(3, "Game", [](platform::Device& d) { d.CreateObject("Table"); });
    // The Session holder, as the sign-in scene leaves it.
    auto& loginObject = device.CreateObject("LoginManager");
    login = &loginObject.AddComponent<backend::LoginManager>();
    login->phoneNumber = kPhone;
    login->balance = "2040";
    login->userName = "Rafi";
    // The empty message keeps the notice banner hidden at start-up; a test that wants a notice
    // replaces this route before opening the menu.
    backend.Answer("/api/notice", testing::Answer(200, R"({"notice":{"id":1,"message":""}})"));
    backend.Answer("/api/support", testing::Answer(200, R"({"support":{"telegram":"tc"}})"));
    backend.Answer("/api/user/details/", testing::Answer(200, R"({"status":200})"));
    backend.Answer("/api/balance/", testing::Answer(200, R"({"status":200,"balance":"2040"})"));
  }
  ~MenuTest() override { std::filesystem::remove_all(dir); }

  void Open() {
    // A failed ASSERT returns from this helper only, not from the test that called it. The same
    // holds for Type and Press.
    ASSERT_TRUE(device.Scenes().LoadScene(MainMenuScene::kBuildIndex));
    device.Step();
    device.Step();
  }
  // Opens the menu and lets its start-up requests settle, then forgets them.
  void OpenQuietly() {
    Open();
    // The wait comes before the clearing: an answer still under way would otherwise add log lines
    // after the log was emptied. Tests about the start-up traffic itself call Open.
    Run(0.5);
    backend.seen.clear();
    device.Log().Clear();
    media.audio->ClearHeard();
  }
  void Type(const char* path, const std::string& text) {
    ASSERT_EQ(device.Events().Type(path, text), platform::EventSystem::Result::Done) << path;
  }
  void Press(const std::string& path) {
    ASSERT_EQ(device.Events().Press(path), platform::EventSystem::Result::Done) << path;
  }
  void Run(double seconds) { device.RunFor(seconds); }

  bool Shown(const char* path) {
    auto* o = device.Find(path);
    // An object that does not exist counts as hidden, and so does an active one under an inactive
    // parent.
    return o && o->activeInHierarchy();
  }
  std::string Label(const std::string& path) {
    auto* o = device.Find(path);
    auto* t = o ? o->GetComponent<platform::Text>() : nullptr;
    // "<missing>" tells an absent label from one whose text is empty.
    return t ? t->text : "<missing>";
  }
  std::string Field(const char* path) {
    auto* o = device.Find(path);
    return o ? o->GetComponent<platform::InputField>()->text() : "<missing>";
  }
  // The path must exist and carry a RichText, as both lookups are used unchecked. The default is
  // the status banner; the notice banner needs its own path.
  platform::RichText& Banner(const char* path = MainMenuScene::kBannerMessage) {
    return *device.Find(path)->GetComponent<platform::RichText>();
  }
  bool BannerShown() { return Shown("Canvas/StatusBanner/Panel"); }
  std::string BannerText() { return BannerShown() ? Banner().PlainText() : "<none>"; }
  std::vector<std::string> Heard() const {
    std::vector<std::string> names;
    for (const auto& h : media.audio->HeardClips())
      names.push_back(h.clip);
    return names;
  }
  bool Logged(DeviceLog::Level level, const std::string& text) {
    return device.Log().Count(level, text) > 0;
  }

  // Declared first because the members below are built from it: media takes its services and clock
  // in the initialiser list. It is also destroyed last.
  platform::Device device;
  platform::HeadlessMedia media;
  std::filesystem::path dir;
  std::shared_ptr<platform::store::SettingsStore> settings;
  ScriptedBackend backend;
  std::shared_ptr<platform::http::InProcessHttpClient> client;
  // Not owned: the component belongs to the LoginManager object on the device. Tests write to it
  // to change the user in the middle of a scene.
  backend::LoginManager* login = nullptr;
};

}  // namespace wallet::testing
