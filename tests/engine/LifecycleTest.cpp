#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/DeviceGroup.h"

using namespace platform;

namespace {

// Records every entry point it receives, with its name, into a shared journal.
class Recorder : public Component {
 public:
  Recorder(std::vector<std::string>& journal, std::string tag) : journal_(journal), tag_(tag) {}
  void Awake() override { journal_.push_back(tag_ + ".Awake"); }
  void Start() override { journal_.push_back(tag_ + ".Start"); }
  void Update() override { journal_.push_back(tag_ + ".Update"); }
  void OnEnable() override { journal_.push_back(tag_ + ".OnEnable"); }
  void OnDisable() override { journal_.push_back(tag_ + ".OnDisable"); }
  void OnDestroy() override { journal_.push_back(tag_ + ".OnDestroy"); }
  void OnApplicationPause(bool p) override {
    journal_.push_back(tag_ + ".Pause" + (p ? "1" : "0"));
  }
  void OnApplicationQuit() override { journal_.push_back(tag_ + ".Quit"); }

 private:
  std::vector<std::string>& journal_;
  std::string tag_;
};

class Peer : public Component {
 public:
  void Awake() override { sawOther = GetComponent<Recorder>() != nullptr; }
  bool sawOther = false;
};

}  // namespace

TEST(LifecycleTest, OrderFromCreationToDestruction) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  GameObject& o = d.CreateObject("o");
  o.AddComponent<Recorder>(j, "a");
  EXPECT_EQ(j, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
  d.Step();
  d.Step();
  EXPECT_EQ(j,
            (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.Update"}));
  j.clear();
  d.Destroy(o);
  EXPECT_TRUE(j.empty()) << "destruction waits for the end of the frame";
  d.Step();
  EXPECT_EQ(j, (std::vector<std::string>{"a.Update", "a.OnDisable", "a.OnDestroy"}));
}

TEST(LifecycleTest, InactiveObjectWakesOnFirstActivation) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  GameObject& parent = d.CreateObject("p");
  GameObject& child = d.CreateObject("c", &parent);
  parent.SetActive(false);
  child.AddComponent<Recorder>(j, "c");
  d.Step();
  EXPECT_TRUE(j.empty());
  parent.SetActive(true);
  EXPECT_EQ(j, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  parent.SetActive(false);
  EXPECT_EQ(j.back(), "c.OnDisable");
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
}

// Disabled before its object was ever active: activation wakes it (Awake, once) but neither
// enables nor starts it, and toggling the object again changes nothing.
TEST(LifecycleTest, ComponentDisabledBeforeActivationOnlyWakes) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  GameObject& o = d.CreateObject("o");
  o.SetActive(false);
  Recorder& r = o.AddComponent<Recorder>(j, "r");
  r.SetEnabled(false);
  d.Step();
  EXPECT_TRUE(j.empty());
  o.SetActive(true);
  d.Step();
  o.SetActive(false);
  o.SetActive(true);
  d.Step();
  EXPECT_EQ(j, (std::vector<std::string>{"r.Awake"}));
}

TEST(LifecycleTest, BuildScopeWakesComponentsAfterTheWholeObjectExists) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  Peer* peer = nullptr;
  {
    auto scope = d.Build();
    GameObject& o = d.CreateObject("o");
    peer = &o.AddComponent<Peer>();
    o.AddComponent<Recorder>(j, "r");
    EXPECT_TRUE(j.empty());
  }
  EXPECT_TRUE(peer->sawOther);
  EXPECT_EQ(j, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
}

TEST(LifecycleTest, RefReadsEmptyOnceDestroyedAndWithItsParent) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  GameObject& parent = d.CreateObject("p");
  GameObject& child = d.CreateObject("c", &parent);
  Ref<Recorder> rec = &child.AddComponent<Recorder>(j, "c");
  Ref<GameObject> childRef = &child;
  std::vector<Ref<GameObject>> seats{childRef, Ref<GameObject>(&parent)};
  d.Destroy(parent);
  EXPECT_TRUE(rec) << "still there until the end of the frame";
  d.Step();
  EXPECT_FALSE(rec);
  EXPECT_FALSE(childRef);
  std::erase_if(seats, [](const Ref<GameObject>& r) { return r.IsEmpty(); });
  EXPECT_TRUE(seats.empty());
  EXPECT_EQ(d.ComponentCount(), 0u);
}

TEST(LifecycleTest, DestroyingOneComponentKeepsTheObject) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  GameObject& o = d.CreateObject("o");
  Recorder& a = o.AddComponent<Recorder>(j, "a");
  o.AddComponent<Peer>();
  d.Destroy(a);
  d.Step();
  EXPECT_EQ(o.GetComponent<Recorder>(), nullptr);
  EXPECT_NE(o.GetComponent<Peer>(), nullptr);
}

TEST(LifecycleTest, PauseAndQuitReachLiveComponents) {
  std::vector<std::string> j;  // outlives the device, which tears its objects down
  Device d;
  d.CreateObject("o").AddComponent<Recorder>(j, "a");
  GameObject& hidden = d.CreateObject("h");
  hidden.AddComponent<Recorder>(j, "h");
  hidden.SetActive(false);
  j.clear();
  d.App().Pause(true);
  d.App().Quit();
  d.App().Quit();
  EXPECT_EQ(j, (std::vector<std::string>{"a.Pause1", "a.Quit"}));
  EXPECT_TRUE(d.App().QuitRequested());
}

namespace {
struct Single : Component {
  static inline const DeviceStatic<Single> Instance;
  void Awake() override {
    if (!Instance.SetIfEmpty(GetDevice(), this))
      GetDevice().Destroy(gameObject());
  }
};
}  // namespace

TEST(LifecycleTest, DevicesInOneProcessShareNoState) {
  Device a("a"), b("b");
  Single& sa = a.CreateObject("s").AddComponent<Single>();
  Single& sb = b.CreateObject("s").AddComponent<Single>();
  EXPECT_EQ(Single::Instance.Get(a), &sa);
  EXPECT_EQ(Single::Instance.Get(b), &sb);
  GameObject& second = a.CreateObject("s2");
  second.AddComponent<Single>();
  a.Step();
  EXPECT_EQ(Single::Instance.Get(a), &sa) << "first wins; the copy destroyed itself";
  EXPECT_EQ(a.Find("s2"), nullptr);
  a.Log().Warning("only on a");
  EXPECT_FALSE(b.Log().Contains("only on a"));
  a.Destroy(sa.gameObject());
  a.Step();
  EXPECT_EQ(Single::Instance.Get(a), nullptr);
  EXPECT_EQ(Single::Instance.Get(b), &sb);
}

TEST(LifecycleTest, GroupStepsEveryDeviceOnOneClock) {
  struct Counter : Component {
    int frames = 0;
    void Update() override { ++frames; }
  };
  DeviceGroup group;
  Device& a = group.Add("a", 1);
  Device& b = group.Add("b", 2);
  Counter& ca = a.CreateObject("c").AddComponent<Counter>();
  Counter& cb = b.CreateObject("c").AddComponent<Counter>();
  int pumped = 0;
  group.AddPump([&] { ++pumped; });
  group.RunFor(1.0);
  EXPECT_EQ(ca.frames, 30);
  EXPECT_EQ(cb.frames, 30);
  EXPECT_EQ(pumped, 30);
  EXPECT_DOUBLE_EQ(a.Time(), b.Time());
}

// Start and Update follow creation order, and destroying a component never reorders the rest.
TEST(LifecycleTest, UpdateOrderIsCreationOrderAfterDestroys) {
  std::vector<std::string> j;
  Device d;
  std::vector<Recorder*> recorders;
  for (const char* tag : {"a", "b", "c", "d"})
    recorders.push_back(&d.CreateObject(tag).AddComponent<Recorder>(j, tag));
  d.Step();
  d.Destroy(*recorders[0]);
  d.Step();
  j.clear();
  d.CreateObject("e").AddComponent<Recorder>(j, "e");
  j.clear();
  d.Step();
  EXPECT_EQ(j,
            (std::vector<std::string>{"e.Start", "b.Update", "c.Update", "d.Update", "e.Update"}));
}

// Misuse is logged and refused, never left to corrupt a device: objects of one phone cannot be
// parented, destroyed or moved through another, nor can an object on its way out be moved.
TEST(LifecycleTest, MisuseAcrossDevicesOrOfDyingObjectsIsRefused) {
  Device a("a"), b("b");
  GameObject& onA = a.CreateObject("onA");
  GameObject& onB = b.CreateObject("onB");
  Peer& peerOnB = onB.AddComponent<Peer>();
  onA.SetParent(&onB);
  EXPECT_EQ(onA.Parent(), nullptr);
  GameObject& child = a.CreateObject("child", &onB);
  EXPECT_EQ(child.Parent(), nullptr);
  EXPECT_EQ(onB.ChildCount(), 0u);
  a.Destroy(onB);
  a.Destroy(peerOnB);
  a.Step();
  b.Step();
  EXPECT_NE(b.Find("onB"), nullptr);
  EXPECT_EQ(b.ComponentCount(), 1u);
  EXPECT_EQ(a.Log().Entries().size(), 4u);

  struct MovesItself : Component {
    GameObject* to = nullptr;
    void OnDestroy() override { gameObject().SetParent(to); }
  };
  GameObject& dying = a.CreateObject("dying");
  dying.AddComponent<MovesItself>().to = &onA;
  a.Destroy(dying);
  a.Step();
  EXPECT_EQ(onA.ChildCount(), 0u) << "it went, not under a live parent as a half-dead object";
  EXPECT_TRUE(a.Log().Contains("is being destroyed"));
}

// A phone switched off by code running inside the step (its own frame, or a pump) goes once the
// step is over and runs no further frame; the others go on.
TEST(LifecycleTest, GroupRemovesADeviceSafelyDuringAStep) {
  struct SwitchesOff : Component {
    DeviceGroup* group = nullptr;
    Device* victim = nullptr;
    int frames = 0;
    void Update() override {
      if (++frames == 3)
        group->Remove(*victim);
    }
  };
  DeviceGroup group;
  Device& a = group.Add("a", 1);
  Device& b = group.Add("b", 2);
  Device& c = group.Add("c", 3);
  SwitchesOff& onA = a.CreateObject("o").AddComponent<SwitchesOff>();
  onA.group = &group;
  onA.victim = &a;  // switches itself off
  SwitchesOff& onB = b.CreateObject("o").AddComponent<SwitchesOff>();
  onB.group = &group;
  onB.victim = &c;  // switches off a device later in the list
  int cFrames = 0;
  struct Counter : Component {
    int* frames = nullptr;
    void Update() override { ++*frames; }
  };
  c.CreateObject("o").AddComponent<Counter>().frames = &cFrames;
  group.RunFor(0.2);
  ASSERT_EQ(group.Devices().size(), 1u);
  EXPECT_EQ(group.Devices()[0].get(), &b);
  EXPECT_EQ(cFrames, 2) << "no frame after the one in which it was switched off";
  EXPECT_EQ(onB.frames, 6);
}
