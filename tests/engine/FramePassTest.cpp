#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"

using namespace platform;

namespace {

// Counts its Start and Update calls by tag, in a map that outlives the device.
class Tally : public Component {
 public:
  Tally(std::map<std::string, int>& starts, std::map<std::string, int>& updates, std::string tag)
      : starts_(starts), updates_(updates), tag_(std::move(tag)) {}
  void Start() override { ++starts_[tag_]; }
  void Update() override { ++updates_[tag_]; }

 private:
  std::map<std::string, int>& starts_;
  std::map<std::string, int>& updates_;
  std::string tag_;
};

// Runs `action` once, from Start or from its first Update.
class Actor : public Component {
 public:
  Actor(bool fromStart, std::function<void(Device&)> action)
      : fromStart_(fromStart), action_(std::move(action)) {}
  void Start() override {
    if (fromStart_)
      Act();
  }
  void Update() override {
    if (!fromStart_)
      Act();
  }

 private:
  void Act() {
    if (done_)
      return;
    done_ = true;
    action_(GetDevice());
  }
  bool fromStart_;
  bool done_ = false;
  std::function<void(Device&)> action_;
};

}  // namespace

// A component may free others (or itself) at once, or run a nested frame, from inside the
// frame's Start or Update pass: the pass goes on over what is left and never touches what has
// gone (under the sanitizer build, any such touch fails the test).
TEST(FramePassTest, PassesSurviveWhatTheirComponentsDo) {
  struct Case {
    const char* name;
    std::function<void(Device&)> action;
    bool victimsGo;  // "later" and "self" are gone once the frame is over
  };
  const Case cases[] = {
      {"destroy later objects at once",
       [](Device& d) {
         d.DestroyImmediately(*d.Find("later"));
         d.DestroyImmediately(*d.Find("self"));
       },
       true},
      {"unload everything but the survivors", [](Device& d) { d.DestroyAllExceptPersistent(); },
       true},
      {"destroy, then a nested frame",
       [](Device& d) {
         d.Destroy(*d.Find("later"));
         d.Destroy(*d.Find("self"));
         d.RunFrame();
       },
       true},
      {"a nested frame that destroys nothing", [](Device& d) { d.RunFrame(); }, false},
  };
  for (const Case& c : cases) {
    for (bool fromStart : {true, false}) {
      const std::string name = std::string(c.name) + (fromStart ? " (Start)" : " (Update)");
      std::map<std::string, int> starts, updates;
      Device d;
      GameObject& keeper = d.CreateObject("keeper");
      d.DontDestroyOnLoad(keeper);
      keeper.AddComponent<Tally>(starts, updates, "earlier");
      GameObject& self = d.CreateObject("self");
      self.AddComponent<Actor>(fromStart, c.action);
      self.AddComponent<Tally>(starts, updates, "self");
      // Several objects, so the freed ones are not the last the pass reaches.
      GameObject& later = d.CreateObject("later");
      for (int i = 0; i < 4; ++i)
        later.AddComponent<Tally>(starts, updates, "later");
      GameObject& after = d.CreateObject("after");
      d.DontDestroyOnLoad(after);
      after.AddComponent<Tally>(starts, updates, "after");

      d.Step();
      d.Step();
      EXPECT_EQ(starts["earlier"], 1) << name;
      EXPECT_EQ(starts["after"], 1) << name << ": the pass went on past the freed objects";
      EXPECT_GE(updates["after"], 2) << name;
      if (c.victimsGo) {
        EXPECT_EQ(d.Find("later"), nullptr) << name;
        EXPECT_EQ(d.Find("self"), nullptr) << name;
        EXPECT_EQ(d.ComponentCount(), 2u) << name;
      } else {
        EXPECT_EQ(d.ComponentCount(), 8u) << name;
        EXPECT_EQ(starts["later"], 4) << name << ": each component starts once, nested or not";
      }
    }
  }
}

// Activating a subtree runs Awake and OnEnable, which may free the objects still to be
// activated.
TEST(FramePassTest, ActivationSurvivesAHandlerThatFreesItsSiblings) {
  class FreesSibling : public Component {
   public:
    void OnEnable() override {
      if (GameObject* sibling = gameObject().Parent()->FindChild("b"))
        GetDevice().DestroyImmediately(*sibling);
    }
  };
  class Woken : public Component {
   public:
    explicit Woken(int& count) : count_(count) {}
    void Awake() override { ++count_; }

   private:
    int& count_;
  };
  int woken = 0;
  Device d;
  GameObject& root = d.CreateObject("root");
  root.SetActive(false);
  d.CreateObject("a", &root).AddComponent<FreesSibling>();
  GameObject& b = d.CreateObject("b", &root);
  b.AddComponent<Woken>(woken);
  b.AddComponent<Woken>(woken);
  d.CreateObject("c", &root).AddComponent<Woken>(woken);
  root.SetActive(true);
  EXPECT_EQ(root.FindChild("b"), nullptr);
  EXPECT_EQ(woken, 1) << "only the object after the freed one wakes";
  d.Step();
}

namespace {
class Awaits : public Component {
 public:
  std::vector<std::string> steps;
  Routine Stuck() {
    steps.push_back("before");
    co_await std::suspend_always{};  // sets no wait: nothing would ever resume it
    steps.push_back("after");
  }
};
}  // namespace

// A routine suspended on an awaiter that is not one of the runtime's waits is ended with an
// error line instead of hanging silently; its component goes on.
TEST(FramePassTest, RoutineOnAForeignAwaiterEndsWithAnError) {
  Device d;
  Awaits& a = d.CreateObject("o").AddComponent<Awaits>();
  a.StartCoroutine(a.Stuck());
  EXPECT_EQ(d.Routines().Count(), 0u);
  EXPECT_EQ(d.Log().Count(DeviceLog::Level::Error,
                          "Routine ended: it awaited something that is not a routine wait"),
            1);
  d.RunFor(1);
  EXPECT_EQ(a.steps, (std::vector<std::string>{"before"}));
  EXPECT_TRUE(a.IsActiveAndEnabled());
}
