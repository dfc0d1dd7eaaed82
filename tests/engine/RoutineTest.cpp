#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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

namespace {

// A parent routine that hands part of its work to a nested one.
class Nester : public Component {
 public:
  std::vector<std::string> steps;
  std::shared_ptr<int> childToken = std::make_shared<int>(0);
  long long childEndFrame = -1, parentEndFrame = -1;

  Routine Child(double seconds, bool fail) {
    auto keep = childToken;
    co_await WaitForSeconds{seconds};
    if (fail)
      throw std::runtime_error("child failed");
    childEndFrame = GetDevice().GetClock().FrameCount();
    steps.push_back("child");
  }
  Routine Parent(double seconds, bool fail = false) {
    co_await Child(seconds, fail);
    parentEndFrame = GetDevice().GetClock().FrameCount();
    steps.push_back("parent");
  }
};

}  // namespace

// A nested routine belongs to its parent: it ends with it and never runs on alone, and a failed
// one ends the parent instead of letting it carry on as if the work were done.
TEST(RoutineTest, NestedRoutineEndsWithItsParent) {
  struct Case {
    const char* name;
    bool fail;
    void (*end)(Device&, Nester&, RoutineId);
  };
  const Case cases[] = {
      {"parent stopped", false, [](Device&, Nester& n, RoutineId id) { n.StopCoroutine(id); }},
      {"object deactivated", false,
       [](Device&, Nester& n, RoutineId) { n.gameObject().SetActive(false); }},
      {"child failed", true, [](Device&, Nester&, RoutineId) {}},
  };
  for (const auto& c : cases) {
    Device d;
    Nester& n = d.CreateObject("o").AddComponent<Nester>();
    std::weak_ptr<int> childFrame = n.childToken;
    n.childToken.reset();
    const RoutineId id = n.StartCoroutine(n.Parent(0.5, c.fail));
    d.Step();
    c.end(d, n, id);
    d.RunFor(1.0);
    EXPECT_TRUE(n.steps.empty()) << c.name;
    EXPECT_TRUE(childFrame.expired()) << c.name;
    EXPECT_EQ(d.Routines().Count(), 0u) << c.name;
  }
}

// Moving code into a nested routine does not change its timing: the parent goes on in the frame
// in which the nested routine ends, as it would had the code been written inline.
TEST(RoutineTest, ParentResumesInTheFrameItsNestedRoutineEnds) {
  Device d;
  Nester& n = d.CreateObject("o").AddComponent<Nester>();
  n.StartCoroutine(n.Parent(0.5));
  d.RunFor(1.0);
  ASSERT_EQ(n.steps, (std::vector<std::string>{"child", "parent"}));
  EXPECT_EQ(n.childEndFrame, 15);  // 0.5 s at 1/30 s
  EXPECT_EQ(n.parentEndFrame, n.childEndFrame);
}

// A routine can end itself from anywhere: from its body (it stops at its next wait) or from the
// condition it waits on.
TEST(RoutineTest, RoutineThatStopsItself) {
  struct Self : Component {
    RoutineId id = 0;
    int after = 0;
    Routine FromBody() {
      co_await NextFrame{};
      StopCoroutine(id);
      ++after;  // runs: the routine only ends at its next wait
      co_await NextFrame{};
      ++after;
    }
    Routine FromCondition() {
      co_await WaitUntil{[this] {
        StopCoroutine(id);
        return true;
      }};
      ++after;
    }
  };
  using Flow = Routine (Self::*)();
  const std::pair<const char*, Flow> cases[] = {{"body", &Self::FromBody},
                                                {"condition", &Self::FromCondition}};
  for (const auto& [name, flow] : cases) {
    Device d;
    Self& s = d.CreateObject("o").AddComponent<Self>();
    s.id = s.StartCoroutine((s.*flow)());
    d.RunFor(0.5);
    EXPECT_EQ(s.after, std::string(name) == "body" ? 1 : 0) << name;
    EXPECT_FALSE(d.Routines().IsRunning(s.id)) << name;
  }
}

// Whatever starts a wait during a frame (an Update, a routine, a delayed call) sees it satisfied
// in a later frame at the earliest, even when it is over at once; a disabled component's
// routines keep going.
TEST(RoutineTest, WaitsBegunInAFrameAreNotSatisfiedInIt) {
  struct Starter : Component {
    std::vector<std::string> seen;
    long long Frame() const { return GetDevice().GetClock().FrameCount(); }
    Routine Wait(std::string tag, int kind) {
      const long long began = Frame();
      if (kind == 0)
        co_await NextFrame{};
      if (kind == 1)
        co_await WaitForSeconds{0};
      if (kind == 2)
        co_await WaitUntil{[] { return true; }};
      seen.push_back(tag + (Frame() > began ? " later" : " same frame"));
    }
    Routine Outer() {
      co_await NextFrame{};
      StartCoroutine(Wait("from a routine", 2));
    }
    void Update() override {
      if (Frame() != 1)
        return;
      StartCoroutine(Wait("next frame", 0));
      StartCoroutine(Wait("zero seconds", 1));
      StartCoroutine(Wait("condition", 2));
      StartCoroutine(Outer());
      const long long began = Frame();
      Invoke("Now", 0, [this, began] {
        seen.push_back(std::string("delayed call") + (Frame() > began ? " later" : " same frame"));
        StartCoroutine(Wait("from a delayed call", 2));
      });
      SetEnabled(false);
    }
  };
  Device d;
  Starter& s = d.CreateObject("o").AddComponent<Starter>();
  d.RunFor(0.2);
  std::sort(s.seen.begin(), s.seen.end());
  EXPECT_EQ(s.seen, (std::vector<std::string>{"condition later", "delayed call later",
                                              "from a delayed call later", "from a routine later",
                                              "next frame later", "zero seconds later"}));
}
