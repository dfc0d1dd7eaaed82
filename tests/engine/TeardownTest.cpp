#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"

using namespace platform;

namespace {

// Counts what happens to it in a journal shared by the test; the journal outlives the device.
struct Journal {
  int awake = 0, enabled = 0, disabled = 0, destroyed = 0, updates = 0;
};

class Counted : public Component {
 public:
  explicit Counted(Journal& j) : j_(j) {}
  void Awake() override { ++j_.awake; }
  void OnEnable() override { ++j_.enabled; }
  void OnDisable() override { ++j_.disabled; }
  void OnDestroy() override { ++j_.destroyed; }
  void Update() override { ++j_.updates; }

 private:
  Journal& j_;
};

// Runs an action from OnDestroy.
class OnDestroyDoes : public Component {
 public:
  explicit OnDestroyDoes(std::function<void(OnDestroyDoes&)> action) : action_(std::move(action)) {}
  void OnDestroy() override { action_(*this); }

 private:
  std::function<void(OnDestroyDoes&)> action_;
};

// Keeps a routine, a delayed call, a tween and a single reference alive until the device goes.
struct Busy : Component {
  static inline const DeviceStatic<Busy> Instance;
  std::shared_ptr<int> token;  // shared by every Busy and every routine frame they run
  int* spawned = nullptr;
  void Awake() override { Instance.Set(GetDevice(), this); }
  void Start() override {
    StartCoroutine(Loop());
    Invoke("Later", 10, [this] { ++*spawned; });
    GetDevice().Tweens().Move(gameObject(), {5, 0, 0}, 10);
  }
  void OnDestroy() override {
    // Keeps the teardown busy: each dying Busy leaves another behind.
    ++*spawned;
    Busy& next = GetDevice().CreateObject("next").AddComponent<Busy>();
    next.spawned = spawned;
    next.token = token;
    next.StartCoroutine(next.Loop());
    next.Invoke("Later", 1, [] {});
  }
  Routine Loop() {
    auto keep = token;
    for (;;)
      co_await NextFrame{};
  }
};

}  // namespace

// Whatever a component adds to a dying object from its OnDestroy goes with that object: it is
// never left registered (an Update on freed memory) and never half woken.
TEST(TeardownTest, WorkAddedToADyingObjectGoesWithIt) {
  struct Case {
    const char* name;
    // Given the object `p` about to be destroyed (with a child "c") and the live object `x`,
    // installs what runs inside the teardown of `p`.
    std::function<void(Device&, GameObject& p, GameObject& x, Journal&)> setUp;
    int awake, destroyed;  // expected for the Counted components involved
  };
  const Case cases[] = {
      {"component added to the dying object itself",
       [](Device&, GameObject& p, GameObject&, Journal& j) {
         p.AddComponent<OnDestroyDoes>(
             [&j](OnDestroyDoes& self) { self.gameObject().AddComponent<Counted>(j); });
       },
       0, 0},
      {"child created under the dying object",
       [](Device& d, GameObject& p, GameObject&, Journal& j) {
         p.FindChild("c")->AddComponent<OnDestroyDoes>(
             [&d, &p, &j](OnDestroyDoes&) { d.CreateObject("late", &p).AddComponent<Counted>(j); });
       },
       0, 0},
      {"live object moved under the dying object after its children were listed",
       [](Device&, GameObject& p, GameObject& x, Journal& j) {
         x.AddComponent<Counted>(j);
         p.FindChild("c")->AddComponent<OnDestroyDoes>(
             [&x, &p](OnDestroyDoes&) { x.SetParent(&p); });
       },
       1, 1},
  };
  for (const auto& c : cases) {
    Journal j;
    Device d;
    GameObject& p = d.CreateObject("p");
    d.CreateObject("c", &p);
    GameObject& x = d.CreateObject("x");
    c.setUp(d, p, x, j);
    d.Destroy(p);
    d.Step();
    j.updates = 0;
    EXPECT_EQ(d.Find("p"), nullptr) << c.name;
    EXPECT_EQ(d.ComponentCount(), 0u) << c.name << ": nothing of the dead object stays registered";
    d.Step();  // would run Update on a freed component
    EXPECT_EQ(j.updates, 0) << c.name;
    EXPECT_EQ(j.awake, c.awake) << c.name;
    EXPECT_EQ(j.destroyed, c.destroyed) << c.name;
    EXPECT_EQ(j.enabled, j.disabled) << c.name << ": every OnEnable is matched";
  }
}

// A scene's objects go with the scene, including those its objects create while they are torn
// down; survivors stay.
TEST(TeardownTest, ObjectsCreatedWhileASceneUnloadsDoNotLeakIntoTheNext) {
  Device d;
  d.Scenes().Register(0, "SignIn", [](Device& dev) {
    dev.CreateObject("Screen").AddComponent<OnDestroyDoes>(
        [](OnDestroyDoes& self) { self.GetDevice().CreateObject("Leftover"); });
  });
  d.Scenes().Register(1, "MainMenu", [](Device& dev) { dev.CreateObject("Menu"); });
  GameObject& keeper = d.CreateObject("Keeper");
  d.DontDestroyOnLoad(keeper);
  ASSERT_TRUE(d.Scenes().LoadScene(0));
  d.Step();
  ASSERT_TRUE(d.Scenes().LoadScene(1));
  d.Step();
  EXPECT_EQ(d.Find("Leftover"), nullptr);
  EXPECT_NE(d.Find("Menu"), nullptr);
  EXPECT_NE(d.Find("Keeper"), nullptr);
}

// A device switched off mid-game: live routines, delayed calls, tweens and single references,
// and OnDestroy handlers that keep creating objects, all end without touching freed memory.
TEST(TeardownTest, DeviceDestructorEndsEverythingThatIsStillRunning) {
  int spawned = 0;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    Device d;
    Busy& b = d.CreateObject("b").AddComponent<Busy>();
    b.spawned = &spawned;
    b.token = std::move(token);
    d.Step();
    d.Step();
  }
  EXPECT_GT(spawned, 1);
  EXPECT_TRUE(watch.expired()) << "every component and routine frame was released";
}

namespace {

enum class From {
  Awake,
  OnEnable,
  Start,
  Update,
  OnDisable,
  Routine,
  DelayedCall,
  TweenCompletion,
  Listener,
  SceneBuilder
};
enum class Target { Itself, ItsObject, OtherObject };

// Destroys something from one of its entry points and records every call it gets.
class Doomed : public Component {
 public:
  Doomed(From from, Target target, std::vector<std::string>& journal)
      : from_(from), target_(target), journal_(journal) {}
  GameObject* other = nullptr;
  Signal<> poke;

  void Act() {
    switch (target_) {
      case Target::Itself:
        GetDevice().Destroy(*this);
        break;
      case Target::ItsObject:
        GetDevice().Destroy(gameObject());
        break;
      case Target::OtherObject:
        GetDevice().Destroy(*other);
        break;
    }
  }

 protected:
  void Awake() override { Note("Awake", From::Awake); }
  void OnEnable() override { Note("OnEnable", From::OnEnable); }
  void Start() override {
    Note("Start", From::Start);
    if (from_ == From::Routine)
      StartCoroutine(Flow());
    if (from_ == From::DelayedCall)
      Invoke("Act", 0, [this] { Act(); });
    if (from_ == From::TweenCompletion) {
      const TweenId id = GetDevice().Tweens().Scale(gameObject(), {2, 2, 2}, 0.1);
      GetDevice().Tweens().OnComplete(id, *this, [this] { Act(); });
    }
    if (from_ == From::Listener)
      poke.Connect(*this, [this] { Act(); });
  }
  void Update() override { Note("Update", From::Update); }
  void OnDisable() override { Note("OnDisable", From::OnDisable); }
  void OnDestroy() override { journal_.push_back("OnDestroy"); }

 private:
  void Note(const char* what, From when) {
    journal_.push_back(what);
    if (when == from_ && !acted_) {
      acted_ = true;
      Act();
    }
  }
  Routine Flow() {
    co_await NextFrame{};
    Act();
    co_await NextFrame{};
    journal_.push_back("routine went on");
  }

  From from_;
  Target target_;
  std::vector<std::string>& journal_;
  bool acted_ = false;
};

}  // namespace

// Destroying from any entry point, a routine, a delayed call, a tween completion, a listener or
// a scene builder: the victim gets one OnDestroy at the end of that frame and nothing after it.
TEST(TeardownTest, DestroyFromAnywhereEndsCleanly) {
  const From froms[] = {
      From::Awake,   From::OnEnable,    From::Start,           From::Update,   From::OnDisable,
      From::Routine, From::DelayedCall, From::TweenCompletion, From::Listener, From::SceneBuilder};
  for (From from : froms) {
    for (Target target : {Target::Itself, Target::ItsObject, Target::OtherObject}) {
      const std::string name = "case " + std::to_string(static_cast<int>(from)) + "/" +
                               std::to_string(static_cast<int>(target));
      std::vector<std::string> journal, otherJournal;
      Device d;
      GameObject& other = d.CreateObject("Other");
      d.DontDestroyOnLoad(other);
      class OtherWatch : public Component {
       public:
        explicit OtherWatch(std::vector<std::string>& j) : j_(j) {}
        void OnDestroy() override { j_.push_back("OnDestroy"); }
        std::vector<std::string>& j_;
      };
      other.AddComponent<OtherWatch>(otherJournal);
      Ref<Doomed> doomed;
      Ref<GameObject> doomedObject;
      d.Scenes().Register(0, "Scene", [&](Device& dev) {
        auto scope = dev.Build();
        GameObject& o = dev.CreateObject("Doomed");
        Doomed& c = o.AddComponent<Doomed>(from, target, journal);
        c.other = &other;
        doomed = &c;
        doomedObject = &o;
        if (from == From::SceneBuilder)
          c.Act();
      });
      ASSERT_TRUE(d.Scenes().LoadScene(0));
      d.Step();
      if (from == From::OnDisable) {
        ASSERT_TRUE(doomedObject) << name;
        doomedObject->SetActive(false);
        doomedObject->SetActive(true);
      }
      if (from == From::Listener) {
        d.Step();  // Start connects the listener
        ASSERT_TRUE(doomed) << name;
        doomed->poke.Emit();
      }
      d.RunFor(0.5);

      const bool selfGone = target != Target::OtherObject;
      EXPECT_EQ(static_cast<bool>(doomed), !selfGone) << name;
      EXPECT_EQ(static_cast<bool>(doomedObject), target != Target::ItsObject) << name;
      EXPECT_EQ(d.Find("Other") == nullptr, !selfGone) << name;
      const auto& victim = selfGone ? journal : otherJournal;
      EXPECT_EQ(std::count(victim.begin(), victim.end(), "OnDestroy"), 1) << name;
      EXPECT_TRUE(!victim.empty() && victim.back() == "OnDestroy")
          << name << ": nothing runs after OnDestroy";
      EXPECT_EQ(d.ComponentCount(), 1u) << name;
    }
  }
}
