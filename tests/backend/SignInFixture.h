/*
 * Gives the backend tests a simulated phone whose HTTP calls end in a scripted table of answers.
 * SignInTest's constructor installs the media, stores, API settings, client and scenes on the
 * device but loads no scene; a test calls Open for that. Typing and pressing then produce
 * requests, which ScriptedBackend records and answers by path, and the client delivers each answer
 * after the latency once Run moves the clock. The remaining helpers read the screen, the log and
 * the sounds back for the checks.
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
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/SignInScene.h"

namespace backend::testing {

using platform::http::HttpRequest;
using platform::http::HttpResponse;
using platform::http::HttpResult;

inline const std::string kBase = "https://api.test";

// Success means only that the transfer took place, so it is used for a 404 or 500 as well; the
// code tells those apart.
inline HttpResponse Answer(long code, std::string body) {
  return {HttpResult::Success, code, std::move(body), {}};
}
// Stands for a request that got no answer: code 0, an empty body and only the error text.
inline HttpResponse Unreachable() {
  return {HttpResult::ConnectionError, 0, {}, "Cannot connect to destination host"};
}

// The backend as a script: one answer per path, every request kept as it arrived.
struct ScriptedBackend {
  std::map<std::string, std::function<HttpResponse(const HttpRequest&)>> routes;
  std::vector<HttpRequest> requests;

  // Replaces an earlier answer for the same path, and the answer stays in force for every later
  // request until replaced again. This member hides the free function Answer inside the struct,
  // which is why Handle calls that one by its full name.
  void Answer(const std::string& path, HttpResponse response) {
    routes[path] = [response](const HttpRequest&) { return response; };
  }
  HttpResponse Handle(const HttpRequest& r) {
    requests.push_back(r);
    std::string path = r.url.rfind(kBase, 0) == 0 ? r.url.substr(kBase.size()) : r.url;
    auto it = routes.find(path);
    if (it == routes.end())
      return backend::testing::Answer(404, "{\"status\":404}");
    return it->second(r);
  }
  // Counts on each recorded URL starting with kBase, since it drops that many characters without
  // comparing them.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests)
      out.push_back(r.url.substr(kBase.size()));
    return out;
  }
};

// A headless phone on the sign-in screen, talking to the scripted backend with 0.1 s latency,
// with its stores in a fresh folder.
class SignInTest : public ::testing::Test {
 protected:
  // In seconds on the device clock. A test must run for longer than this before it can expect an
  // answer, hence runs of 0.2 or 0.3.
  static constexpr double kLatency = 0.1;

  SignInTest() : media(platform::HeadlessMedia::Install(device.GetServices(), device.GetClock())) {
    // The process ID and test name keep test processes running side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("threecard-backend-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process ID may have left, so the stores start
    // empty.
    std::filesystem::remove_all(dir);
    settings = std::make_shared<platform::store::SettingsStore>(dir);
    credentials = std::make_shared<platform::store::CredentialStore>(dir);
    device.GetServices().Set<platform::store::SettingsStore>(settings);
    device.GetServices().Set<platform::store::CredentialStore>(credentials);
    ApiSettings::Install(device, kBase);
    client = std::make_shared<platform::http::InProcessHttpClient>(
        device.GetClock(), [this](const HttpRequest& r) { return backend.Handle(r); }, kLatency);
    platform::http::HttpService::Install(device, client);
    scenes::SignInScene::Register(device);
    device.Scenes().Register(1, "MainMenu",
                             [](platform::Device& d) { d.CreateObject("MenuCanvas"); });
    device.Scenes().SceneLoaded().Connect([this](int index, const std::string&) {
      if (index == 1)
        ++mainMenuLoads;
    });
  }
  ~SignInTest() override { std::filesystem::remove_all(dir); }

  // Left to the test so that it can script answers or prepare the device first. Typing, pressing
  // and Login need the scene to be there.
  void Open() {
    ASSERT_TRUE(device.Scenes().LoadScene(0));
    device.Step();
    device.Step();
  }
  void Type(const char* path, const std::string& text) {
    ASSERT_EQ(device.Events().Type(path, text), platform::EventSystem::Result::Done) << path;
  }
  void Press(const char* path) {
    ASSERT_EQ(device.Events().Press(path), platform::EventSystem::Result::Done) << path;
  }
  void Run(double seconds) { device.RunFor(seconds); }
  // Only sends the form; the answer arrives during a later Run.
  void SignIn(const std::string& phone, const std::string& password) {
    Type(scenes::SignInScene::kPhone, phone);
    Type(scenes::SignInScene::kPassword, password);
    Press(scenes::SignInScene::kSignIn);
  }

  LoginManager& Login() { return *LoginManager::Instance.Get(device); }
  // Also false when a parent is inactive or the path does not exist, so a false result does not
  // prove that the object is there.
  bool Shown(const char* path) {
    auto* o = device.Find(path);
    return o && o->activeInHierarchy();
  }
  // The marker keeps a field that does not exist from passing as an empty one.
  std::string Field(const char* path) {
    auto* o = device.Find(path);
    return o ? o->GetComponent<platform::InputField>()->text() : "<missing>";
  }
  // The banner as the user sees it: shown or not, its words and its colour.
  bool BannerShown() { return Shown("Canvas/StatusBanner/Panel"); }
  // Reads the words whether or not the banner is visible, so visibility needs its own check with
  // BannerShown.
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
  std::vector<std::string> Heard() const {
    std::vector<std::string> names;
    for (const auto& h : media.audio->HeardClips())
      names.push_back(h.clip);
    return names;
  }
  // Counts exact matches at any level, which suits checks that a line is absent or appears once;
  // Logged also looks at the level.
  int Count(const std::string& text) {
    int n = 0;
    for (const auto& e : device.Log().Entries())
      n += e.text == text;
    return n;
  }
  bool Logged(platform::DeviceLog::Level level, const std::string& text) {
    return device.Log().Count(level, text) > 0;
  }

  // Members are built in this order and destroyed in reverse. The device comes first because media
  // is built from its services and clock, and the backend outlives the fixture's hold on the
  // client that calls into it.
  platform::Device device;
  platform::HeadlessMedia media;
  std::filesystem::path dir;
  std::shared_ptr<platform::store::SettingsStore> settings;
  std::shared_ptr<platform::store::CredentialStore> credentials;
  ScriptedBackend backend;
  std::shared_ptr<platform::http::InProcessHttpClient> client;
  int mainMenuLoads = 0;
};

}  // namespace backend::testing
