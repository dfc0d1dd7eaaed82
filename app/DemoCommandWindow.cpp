#include "app/DemoCommandWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bots/AppBot.h"
#include "platform/engine/Device.h"
#include "platform/media/sdl/SdlFrontEnd.h"
#include "platform/media/sdl/SdlMedia.h"
#include "scenes/PlayerScreenHints.h"
#include "scenes/SignInScene.h"

namespace app {
namespace {

// Frames the table may fall behind the wall clock before it stops catching up: a pause longer
// than this (a stopped process, a suspended laptop) is skipped, not replayed at full speed.
constexpr int kMaxCatchUpFrames = 6;

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Steps the simulation in step with the wall clock and shows the person's phone, until the
// window closes or the phone quits (its player's device is gone once the simulation removed it).
void PlayInWindow(sim::FullFlowSim& sim, sim::FullFlowSim::Player& person,
                  platform::sdl::SdlFrontEnd& window, double frameStep) {
  using Clock = std::chrono::steady_clock;
  if (!person.device)
    return;
  // Typed in for the person, who only has to press Sign in.
  person.device->Events().Type(scenes::SignInScene::kPhone, person.phone);
  person.device->Events().Type(scenes::SignInScene::kPassword, person.password);
  auto wallStart = Clock::now();
  double simStart = sim.Time();
  auto quit = [&] { return !person.device || person.device->App().QuitRequested(); };
  while (!quit()) {
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    // Wait until the next frame is due (as the loop below counts it), woken early by input.
    const double untilDue = (sim.Time() - simStart + frameStep / 2) - wall;
    window.Pump(*person.device, untilDue > 0 ? static_cast<int>(std::ceil(untilDue * 1000)) : 0);
    if (quit())
      break;
    const double now = std::chrono::duration<double>(Clock::now() - wallStart).count();
    int steps = 0;
    while (sim.Time() - simStart + frameStep / 2 < now && steps < kMaxCatchUpFrames && !quit()) {
      sim.Step();
      ++steps;
    }
    if (quit())
      break;
    if (steps == kMaxCatchUpFrames && sim.Time() - simStart + frameStep < now) {
      wallStart = Clock::now();
      simStart = sim.Time();
    }
    window.Present(*person.device);
  }
}

}  // namespace

std::optional<std::string> NoDisplayReason() {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    return std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
  return std::nullopt;
}

std::optional<int> RunWindowDemo(sim::FullFlowRun run, std::ostream& out, std::ostream& err,
                                 std::string* why, bool watch) {
  if (auto reason = NoDisplayReason()) {
    if (why)
      *why = *reason;
    return std::nullopt;
  }
  platform::sdl::SdlFrontEnd::Options options;
  options.title = "threecard demo";
  std::string error;
  auto window = platform::sdl::SdlFrontEnd::Open(options, &error);
  if (!window) {
    if (why)
      *why = error;
    return std::nullopt;
  }
  window->GetRenderer().SetHints(std::make_shared<scenes::PlayerScreenHints>());
  run.options.humanDemo = [](platform::Device& device) {
    platform::sdl::SdlMedia::Install(device.GetServices(), device.GetClock());
  };
  const double frameStep = run.options.frameStep;
  run.drive = [&](sim::FullFlowSim& sim) {
    sim::FullFlowSim::Player* person = nullptr;
    for (const auto& p : sim.Players())
      if (!p->bot)
        person = p.get();
    if (!person)
      return;
    if (watch) {
      bots::AppBotPlan plan;
      plan.phone = person->phone;
      plan.password = person->password;
      plan.stake = person->stake;
      plan.policy = person->policy;
      person->device->CreateObject("WatchedBot").AddComponent<bots::AppBot>(plan, 4242);
      err << "demo: the window is the demo account's phone, played by a bot. Close the window "
             "to end the demo.\n";
    } else {
      err << "demo: the window is the demo account's phone (" << person->phone
          << ", its password typed in): press Sign in; the bots fill the table. Close the "
             "window to end the demo.\n";
    }
    PlayInWindow(sim, *person, *window, frameStep);
  };
  return sim::RunFullFlow(run, out, err);
}

}  // namespace app
