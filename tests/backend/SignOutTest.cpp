/*
 * Checks signing out through two components: GameExitManager, which posts the phone number as JSON
 * and quits the app once the backend confirms, and PlayerSignOut, which sends a plain GET and only
 * logs the outcome. SetUp opens the scene, gives the login manager a phone number and adds an exit
 * manager, so that one is alive in every test here. Requests can be checked straight after the
 * call, while their effects need the clock to run past the latency.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignInFixture.h"
#include "backend/GameExitManager.h"
#include "backend/PlayerSignOut.h"

namespace backend::testing {
namespace {

using platform::DeviceLog;

class SignOutTest : public SignInTest {
 protected:
  // The order matters: the login manager is reached only after the scene is open, and its phone
  // number is set before the exit manager could need it. The step lets the new component start.
  void SetUp() override {
    Open();
    Login().phoneNumber = "01712345678";
    auto& menu = device.CreateObject("MainMenuCanvas");
    exit = &menu.AddComponent<GameExitManager>();
    device.Step();
  }
  // Belongs to the menu object; the fixture only borrows it.
  GameExitManager* exit = nullptr;
};

TEST_F(SignOutTest, ConfirmedSignOutClosesTheApp) {
  backend.Answer("/api/signout", Answer(200, "{\"message\":\"bye\"}"));
  exit->CallForExitCode();  // what the main menu's back key does
  ASSERT_EQ(backend.requests.size(), 1u);
  EXPECT_EQ(backend.requests[0].url, "https://api.test/api/signout");
  EXPECT_EQ(backend.requests[0].body, R"({"phone":"01712345678"})");
  EXPECT_EQ(*backend.requests[0].Header("Content-Type"), "application/json");
  // The number was set only on the login manager, so finding it here and in the body shows that
  // the exit manager fetches it from there.
  EXPECT_EQ(exit->userPhone, "01712345678");
  EXPECT_TRUE(
      Logged(DeviceLog::Level::Info, R"(Sending SignOut Request: {"phone":"01712345678"})"));
  EXPECT_FALSE(device.App().QuitRequested()) << "only once the backend has confirmed";
  Run(0.2);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Signout Success: {\"message\":\"bye\"}"));
  EXPECT_TRUE(device.App().QuitRequested());
}

// A 500 logs the status line and the body as separate errors, and the app must stay open because
// the sign-out was not confirmed.
TEST_F(SignOutTest, FailedSignOutLeavesTheAppRunning) {
  backend.Answer("/api/signout", Answer(500, "{\"message\":\"later\"}"));
  exit->CallForExitCode();
  Run(0.2);
  EXPECT_TRUE(
      Logged(DeviceLog::Level::Error, "Signout Failed: HTTP/1.1 500 Internal Server Error"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Response: {\"message\":\"later\"}"));
  EXPECT_FALSE(device.App().QuitRequested());
}

TEST_F(SignOutTest, PauseSignsOutAndResumeSendsNothing) {
  backend.Answer("/api/signout", Answer(200, "{}"));
  auto& plain = device.CreateObject("Other").AddComponent<PlayerSignOut>();
  plain.signOutApiUrl = kBase + "/api/signout";
  device.Step();
  // A resume goes through the same call with false, and must not be taken for a pause.
  device.App().Pause(false);
  Run(0.2);
  EXPECT_TRUE(backend.requests.empty());
  device.App().Pause(true);
  // One sign-out per live component: the JSON post and the plain get.
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(backend.requests[0].method, platform::http::HttpMethod::Post);
  EXPECT_EQ(backend.requests[1].method, platform::http::HttpMethod::Get);
  EXPECT_TRUE(backend.requests[1].body.empty());
  Run(0.2);
  // The quit comes from the exit manager's confirmed post; PlainSignOutOnlyLogs shows that the
  // other component leaves the app running.
  EXPECT_TRUE(device.App().QuitRequested());
}

// A later exit manager must not take over the instance, or code that goes through it would switch
// to another component midway.
TEST_F(SignOutTest, FirstExitManagerKeepsTheInstance) {
  auto& second = device.CreateObject("Second").AddComponent<GameExitManager>();
  device.Step();
  EXPECT_EQ(GameExitManager::instance.Get(device), exit);
  EXPECT_NE(&second, exit);
}

TEST_F(SignOutTest, PlainSignOutOnlyLogs) {
  struct Case {
    platform::http::HttpResponse answer;
    std::vector<std::string> infos, errors;
    bool confirmed;
  };
  // Confirmation depends on the backend's exact wording, odd spelling included. The correctly
  // spelt sentence is logged as a response but does not count as a logout, so the first text must
  // not be tidied up.
  const std::vector<Case> cases = {
      {Answer(200, "Your are logedout now"),
       {"Signout API Response: Your are logedout now", "Player logged out successfully."},
       {},
       true},
      {Answer(200, "You are logged out"), {"Signout API Response: You are logged out"}, {}, false},
      {Unreachable(), {}, {"Error during signout: Cannot connect to destination host"}, false},
  };
  auto& plain = device.CreateObject("Plain").AddComponent<PlayerSignOut>();
  plain.signOutApiUrl = kBase + "/api/signout";
  for (const auto& c : cases) {
    device.Log().Clear();
    backend.Answer("/api/signout", c.answer);
    plain.Application();
    Run(0.2);
    for (const auto& i : c.infos)
      EXPECT_TRUE(Logged(DeviceLog::Level::Info, i)) << i;
    for (const auto& e : c.errors)
      EXPECT_TRUE(Logged(DeviceLog::Level::Error, e)) << e;
    // Checks absence as well: the other two cases must not log the logout line, which the loops
    // over expected lines would not notice.
    EXPECT_EQ(Count("Player logged out successfully."), c.confirmed ? 1 : 0);
  }
  EXPECT_FALSE(device.App().QuitRequested());
}

}  // namespace
}  // namespace backend::testing
