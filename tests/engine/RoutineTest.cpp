#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"

using namespace platform;

namespace {

class Runner : public Component {
 public:
  std::vector<std::string> steps;
  std::shared_ptr<int> guard = std::make_shared<int>(0);

  Routine Waits() {
    auto keep = guard;  // released when the routine frame is destroyed
    steps.push_back("begin");
    co_await NextFrame{};
    steps.push_back("next");
    co_await WaitForSeconds{1.0};
    steps.push_back("second");
    co_await WaitUntil{[this] { return ready; }};
    steps.push_back("ready");
  }
  Routine Child() {
    co_await WaitForSeconds{0.5};
    steps.push_back("child");
  }
  Routine Parent() {
    co_await Child();
    steps.push_back("parent");
  }
  Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("boom");
  }
  bool ready = false;
};

}  // namespace

TEST(RoutineTest, RunsAtOnceThenResumesOnItsWaits) {
  Device d;  // 1/30 s frames
  Runner& r = d.CreateObject("o").AddComponent<Runner>();
  r.StartCoroutine(r.Waits());
  EXPECT_EQ(r.steps, (std::vector<std::string>{"begin"}));
  d.Step();
  EXPECT_EQ(r.steps.back(), "next");
  d.RunFor(0.95);
  EXPECT_EQ(r.steps.back(), "next");
  d.RunFor(0.1);
  EXPECT_EQ(r.steps.back(), "second");
  d.RunFor(1.0);
  EXPECT_EQ(r.steps.back(), "second");
  r.ready = true;
  d.Step();
  EXPECT_EQ(r.steps.back(), "ready");
  EXPECT_EQ(d.Routines().Count(), 0u);
}

TEST(RoutineTest, EndsWithoutResumingWhenOwnerGoesAway) {
  struct Case {
    const char* name;
    void (*end)(Device&, Runner&);
  };
  const Case cases[] = {
      {"destroyed", [](Device& d, Runner& r) { d.Destroy(r.gameObject()); }},
      {"deactivated", [](Device&, Runner& r) { r.gameObject().SetActive(false); }},
      {"stopped", [](Device&, Runner& r) { r.StopAllCoroutines(); }},
  };
  for (const auto& c : cases) {
    Device d;
    Runner& r = d.CreateObject("o").AddComponent<Runner>();
    std::weak_ptr<int> frame = r.guard;
    r.guard.reset();
    r.StartCoroutine(r.Waits());
    d.Step();
    c.end(d, r);
    d.RunFor(2.0);
    EXPECT_TRUE(frame.expired()) << c.name << ": the routine's locals were released";
    EXPECT_EQ(d.Routines().Count(), 0u) << c.name;
    if (std::string(c.name) != "destroyed") {
      EXPECT_EQ(r.steps, (std::vector<std::string>{"begin", "next"})) << c.name;
    }
  }
}

TEST(RoutineTest, InactiveObjectCannotStartRoutine) {
  Device d;
  Runner& r = d.CreateObject("o").AddComponent<Runner>();
  r.gameObject().SetActive(false);
  EXPECT_EQ(r.StartCoroutine(r.Waits()), 0u);
  EXPECT_TRUE(r.steps.empty());
  EXPECT_TRUE(d.Log().Contains("inactive"));
}

TEST(RoutineTest, NestedRoutineFinishesBeforeParentContinues) {
  Device d;
  Runner& r = d.CreateObject("o").AddComponent<Runner>();
  r.StartCoroutine(r.Parent());
  d.RunFor(0.4);
  EXPECT_TRUE(r.steps.empty());
  d.RunFor(0.3);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"child", "parent"}));
}

TEST(RoutineTest, AnErrorInsideARoutineIsLoggedNotThrown) {
  Device d;
  Runner& r = d.CreateObject("o").AddComponent<Runner>();
  r.StartCoroutine(r.Throws());
  EXPECT_NO_THROW(d.Step());
  EXPECT_TRUE(d.Log().Contains("Routine failed: boom"));
  EXPECT_EQ(d.Routines().Count(), 0u);
}

TEST(RoutineTest, RealTimeWaitUsesTheRealClock) {
  struct R : Component {
    bool done = false;
    Routine Go() {
      co_await WaitForSecondsRealtime{0.2};
      done = true;
    }
  };
  Device d;
  R& r = d.CreateObject("o").AddComponent<R>();
  r.StartCoroutine(r.Go());
  d.RunFor(0.15);
  EXPECT_FALSE(r.done);
  d.RunFor(0.1);
  EXPECT_TRUE(r.done);
}
