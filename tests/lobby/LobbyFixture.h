/*
 * Builds simulated phones for lobby tests, each a Device with an in-process HTTP backend,
 * registered scenes and a loopback network link. PhoneWiring fits out one device and counts what
 * happens on it, while LobbyTest puts the phones in one group and on one hub, so they share a
 * clock and can meet in rooms. A test adds phones, presses buttons by object path, and steps the
 * whole group with Run or Until before it checks the state.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/ApiSettings.h"
#include "backend/GameExitManager.h"
#include "backend/LoginManager.h"
#include "lobby/LoadLevel.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/engine/Text.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "scenes/MatchmakingScene.h"
#include "scenes/MenuStakeControls.h"

namespace lobby::testing {

using platform::Device;
using platform::GameObject;
using platform::net::NetworkService;

// Only a prefix for the in-process handler to compare with; no request leaves the process.
inline const std::string kBase = "https://api.test";

// Paths of the test's own main menu and table scenes.
inline constexpr const char* kMenuStakes = "MenuCanvas/Stakes";
inline constexpr const char* kTableSwitch = "TableCanvas/Switch";
inline constexpr const char* kTablePanel = "TableCanvas/SwitchPanel";

// Uses the same StakeButtonName as the scene helpers, so the tests need no button names of their
// own.
inline std::string MenuStake(int stake) {
  return std::string(kMenuStakes) + "/" + scenes::StakeButtonName(stake);
}
inline std::string TableStake(int stake) {
  return std::string(kTableSwitch) + "/" + scenes::StakeButtonName(stake);
}

// What every test phone has: the Session holder, the backend's sign-out endpoint, and the four
// scenes. The sign-in scene and the main menu are stand-ins that hold only the lobby's parts;
// the table scene holds its switch-table buttons.
struct PhoneWiring {
  // Counts attempts: it goes up before the unreachable case is looked at, so failed sign-outs are
  // included.
  int signOuts = 0;
  bool signOutUnreachable = false;  // the sign-out fails on the network
  std::map<int, int> loads;         // build index -> times loaded

  // Has to run before the first scene is loaded, since it registers the scenes and connects the
  // load counter. The handlers keep `this`, so the PhoneWiring must not move afterwards. Without
  // `withGameScene` the table scene is left unregistered.
  void Wire(Device& d, const std::string& balance, const std::string& userName,
            bool withGameScene = true) {
    backend::ApiSettings::Install(d, kBase);
    auto client = std::make_shared<platform::http::InProcessHttpClient>(
        d.GetClock(),
        [this](const platform::http::HttpRequest& r) {
          if (r.url == kBase + "/api/signout") {
            ++signOuts;
            if (signOutUnreachable)
              return platform::http::HttpResponse{
                  platform::http::HttpResult::ConnectionError, 0, {}, "Cannot resolve host"};
          }
          // Any other URL, and a sign-out that gets through, is answered with an empty JSON
          // object.
          return platform::http::HttpResponse{platform::http::HttpResult::Success, 200, "{}", {}};
        },
        0.5);
    platform::http::HttpService::Install(d, client);

    d.Scenes().Register(lobby::scene::kSignIn, lobby::scene::kSignInName, [](Device& dev) {
      dev.CreateObject("SignInCanvas");
      scenes::AddLoadLevel(dev);
    });
    d.Scenes().Register(lobby::scene::kMainMenu, lobby::scene::kMainMenuName, [](Device& dev) {
      auto scope = dev.Build();
      GameObject& canvas = dev.CreateObject("MenuCanvas");
      canvas.AddComponent<backend::GameExitManager>();
      scenes::AddMenuStakeControls(dev, dev.CreateObject("Stakes", &canvas));
    });
    scenes::MatchmakingScene::Register(d);
    if (withGameScene)
      d.Scenes().Register(lobby::scene::kGame, lobby::scene::kGameName, [](Device& dev) {
        auto scope = dev.Build();
        GameObject& canvas = dev.CreateObject("TableCanvas");
        // Created ahead of the switch controls because they are given its address.
        GameObject& panel = dev.CreateObject("SwitchPanel", &canvas);
        scenes::AddSwitchTableControls(dev, dev.CreateObject("Switch", &canvas), &panel);
      });
    d.Scenes().SceneLoaded().Connect([this](int index, const std::string&) { ++loads[index]; });

    GameObject& session = d.CreateObject("LoginManager");
    auto& login = session.AddComponent<backend::LoginManager>();
    login.balance = balance;
    login.userName = userName;
  }
};

// Dereferences the instance unchecked, so it may be called only while the device has a LoadLevel.
inline LoadLevel& Level(Device& d) {
  return *LoadLevel::Instance.Get(d);
}
inline NetworkService& Net(Device& d) {
  return *NetworkService::Of(d);
}
// False both for an inactive object and for a path that finds nothing, so a mistyped path looks
// like a hidden object.
inline bool Shown(Device& d, const std::string& path) {
  GameObject* o = d.Find(path);
  return o && o->activeInHierarchy();
}
// "<missing>" covers both an unknown path and an object without a Text component, and keeps them
// apart from a text that is empty.
inline std::string TextAt(Device& d, const std::string& path) {
  GameObject* o = d.Find(path);
  auto* t = o ? o->GetComponent<platform::Text>() : nullptr;
  return t ? t->text : "<missing>";
}
inline int Logged(Device& d, platform::DeviceLog::Level level, const std::string& text) {
  return d.Log().Count(level, text);
}

// Phones on one virtual clock and one loopback hub.
class LobbyTest : public ::testing::Test {
 protected:
  struct Phone {
    Device* device;
    PhoneWiring wiring;
  };

  LobbyTest() : hub(*group.SharedClock(), 7) {}

  // A phone on the main menu with `balance` chips.
  Device& AddPhone(const std::string& name, const std::string& balance = "1000",
                   platform::net::LinkLatency latency = {}, bool withGameScene = true) {
    // The second argument differs from phone to phone: 11 for the first, 12 for the second, and so
    // on.
    Device& d = group.Add(name, 11 + phones.size());
    auto phone = std::make_unique<Phone>();
    phone->device = &d;
    phone->wiring.Wire(d, balance, name, withGameScene);
    NetworkService::Install(d, hub.CreateLink(latency));
    // Comes after the wiring and the network link, so the menu scene is registered and the network
    // is in place before anything in it runs.
    d.Scenes().LoadScene(lobby::scene::kMainMenu);
    phones.push_back(std::move(phone));
    group.Step();
    group.Step();
    return d;
  }
  // The reference stays good when more phones are added, because the vector holds pointers and
  // growing it does not move the Phone objects. An unknown device throws instead of returning some
  // other phone's counters.
  PhoneWiring& Wiring(Device& d) {
    for (auto& p : phones)
      if (p->device == &d)
        return p->wiring;
    throw std::logic_error("no such phone");
  }
  int Loads(Device& d, int index) { return Wiring(d).loads[index]; }

  double Now() const { return group.SharedClock()->Time(); }
  void Run(double seconds) {
    const double end = Now() + seconds;
    // The small margin absorbs rounding: ten steps of 0.1 add up to 0.9999999999999999, which
    // without it would cost an extra step in a run of 1 second.
    while (Now() + 1e-9 < end)
      group.Step();
  }
  // Returns false when the time runs out first, so the caller has to check the result.
  bool Until(const std::function<bool()>& done, double maxSeconds = 15) {
    return group.RunUntil(done, maxSeconds);
  }
  // The ASSERT ends only this helper; the test is marked as failed but carries on after the call.
  void Press(Device& d, const std::string& path) {
    ASSERT_EQ(d.Events().Press(path), platform::EventSystem::Result::Done) << path;
  }
  void Back(Device& d) { d.GetInput().PressKey(platform::KeyCode::Escape); }

  // Presses the main menu's stake button and waits until the phone is at a table.
  void SitAt(Device& d, int stake) {
    Press(d, MenuStake(stake));
    // Joining the room and loading the table are separate events, so all the conditions must hold
    // at the same moment before the table can be used.
    ASSERT_TRUE(Until([&] {
      return d.Scenes().ActiveIndex() == lobby::scene::kGame && Net(d).InRoom() &&
             d.Scenes().IsSceneStarted();
    })) << d.Name();
  }
  std::string RoomOf(Device& d) { return Net(d).InRoom() ? Net(d).RoomName() : std::string(); }
  std::string MoneyOf(Device& d) {
    const auto* money = Net(d).RoomProperty("Money");
    const auto* text = money ? std::get_if<std::string>(money) : nullptr;
    return text ? *text : std::string("<none>");
  }

  // Declared before `hub`, whose constructor uses the group's clock; members are built in this
  // order and destroyed in reverse, so the clock is there for the whole life of the hub.
  platform::DeviceGroup group;
  platform::net::LoopbackHub hub;
  std::vector<std::unique_ptr<Phone>> phones;
};

}  // namespace lobby::testing
