/*
 * Exercises scene loading, templates and the object hierarchy of a Device, with frames driven by
 * hand through Step(). A load request is queued and carried out at the end of the next Step, so
 * checks placed before and after a Step see different scenes. RegisterScenes fills a fresh device
 * with two scenes and a template, and has to run before the load or Instantiate that names them.
 * Tag and Ticker are probes: one records what Awake saw, the other counts the frames its routine
 * lived through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"

using namespace platform;

namespace {

class Tag : public Component {
 public:
  int value = 0;
  // Starts at -1 so that an Awake that has not run can be told from one that saw the default value
  // 0.
  int awakeValue = -1;
  void Awake() override { awakeValue = value; }
};

class Ticker : public Component {
 public:
  int ticks = 0;
  Routine Count() {
    for (;;) {
      // The wait comes before the count, so a tick is recorded only once a frame has resumed the
      // routine.
      co_await NextFrame{};
      ++ticks;
    }
  }
};

void RegisterScenes(Device& d) {
  d.Scenes().Register(0, "SignIn", [](Device& dev) { dev.CreateObject("SignInCanvas"); });
  d.Scenes().Register(1, "MainMenu", [](Device& dev) { dev.CreateObject("MenuCanvas"); });
  d.Templates().Register("Seat", [](Device& dev, GameObject* parent) -> GameObject& {
    GameObject& o = dev.CreateObject("Seat", parent);
    o.AddComponent<Tag>().value = 7;  // wired before Awake, as an authored template would be
    return o;
  });
}

}  // namespace

TEST(SceneTest, LoadReplacesTheSceneButKeepsSurvivorsAndTheirRoutines) {
  Device d;
  RegisterScenes(d);
  std::vector<std::string> loaded;
  GameObject& keeper = d.CreateObject("LoginManager");
  d.DontDestroyOnLoad(keeper);
  Ticker& t = keeper.AddComponent<Ticker>();
  t.StartCoroutine(t.Count());
  d.Scenes().SceneLoaded().Connect(t, [&](int i, const std::string& n) {
    // The suffix records whether the menu object exists when the signal fires; "+" for scene 1
    // shows that the builder ran before the listeners were told.
    loaded.push_back(std::to_string(i) + n + (d.Find("MenuCanvas") ? "+" : "-"));
  });

  ASSERT_TRUE(d.Scenes().LoadScene(0));
  d.Step();
  EXPECT_NE(d.Find("SignInCanvas"), nullptr);
  ASSERT_TRUE(d.Scenes().LoadScene("MainMenu"));
  EXPECT_NE(d.Find("SignInCanvas"), nullptr) << "the load happens at the end of the frame";
  d.Step();
  EXPECT_EQ(d.Find("SignInCanvas"), nullptr);
  EXPECT_NE(d.Find("MenuCanvas"), nullptr);
  EXPECT_EQ(d.Scenes().ActiveName(), "MainMenu");
  EXPECT_EQ(loaded, (std::vector<std::string>{"0SignIn-", "1MainMenu+"}));
  // The load ended the previous frame, so the new scene counts as started only after one more
  // Step.
  EXPECT_FALSE(d.Scenes().IsSceneStarted());
  d.Step();
  EXPECT_TRUE(d.Scenes().IsSceneStarted());
  // Three Steps give three ticks: neither load stopped or restarted the routine on the surviving
  // object.
  EXPECT_EQ(t.ticks, 3);
}

TEST(SceneTest, UnknownSceneIsRefusedAndLogged) {
  Device d;
  RegisterScenes(d);
  EXPECT_FALSE(d.Scenes().LoadScene(9));
  EXPECT_FALSE(d.Scenes().LoadScene("Nowhere"));
  // One entry for each refusal, by index and by name.
  EXPECT_EQ(d.Log().Entries().size(), 2u);
}

TEST(SceneTest, TemplatesAreBuiltWholeBeforeAwake) {
  Device d;
  RegisterScenes(d);
  GameObject* seat = d.Instantiate("Seat", {1, 2, 0});
  ASSERT_NE(seat, nullptr);
  // Seeing 7 instead of 0 means Awake was held back until the template's builder had returned,
  // even though AddComponent ran before the assignment.
  EXPECT_EQ(seat->GetComponent<Tag>()->awakeValue, 7);
  EXPECT_EQ(seat->Position(), (Vec3{1, 2, 0}));
  EXPECT_EQ(d.Instantiate("Missing"), nullptr);
  EXPECT_TRUE(d.Log().Contains("Missing"));
}

TEST(SceneTest, PathsAndHierarchy) {
  Device d;
  GameObject& canvas = d.CreateObject("Canvas");
  GameObject& controls = d.CreateObject("CallControls", &canvas);
  GameObject& call = d.CreateObject("Call", &controls);
  controls.SetLocalPosition({10, 0, 0});
  call.SetLocalPosition({1, 1, 0});
  EXPECT_EQ(d.Find("Canvas/CallControls/Call"), &call);
  EXPECT_EQ(d.Find("Canvas/Nope"), nullptr);
  EXPECT_EQ(call.Path(), "Canvas/CallControls/Call");
  EXPECT_EQ(call.Position(), (Vec3{11, 1, 0}));
  call.SetParent(nullptr);
  EXPECT_EQ(d.Find("Call"), &call);
  // Detaching keeps the local position, not the world one: {11, 1, 0} under its parents becomes
  // {1, 1, 0}.
  EXPECT_EQ(call.Position(), (Vec3{1, 1, 0}));
  canvas.SetParent(&controls);  // a cycle is refused
  EXPECT_EQ(canvas.Parent(), nullptr);
}

// A load asked for while another is pending replaces it; one asked for by a scene's builder is
// carried out at the end of the next frame.
TEST(SceneTest, LoadsAskedForDuringALoad) {
  Device d;
  std::vector<std::string> heard;
  d.Scenes().Register(0, "SignIn", [](Device& dev) { dev.CreateObject("SignInCanvas"); });
  d.Scenes().Register(1, "MainMenu", [](Device& dev) { dev.CreateObject("MenuCanvas"); });
  d.Scenes().Register(2, "Matchmaking", [&heard](Device& dev) {
    dev.CreateObject("Launcher").AddComponent<Ticker>();
    heard.push_back("build 2");
    // Queued while scene 2 is still being built, so "loaded 2" is heard first and Launcher lives
    // until the end of the next frame.
    dev.Scenes().LoadScene(3);
  });
  d.Scenes().Register(3, "Game", [](Device& dev) { dev.CreateObject("Table"); });
  d.Scenes().SceneLoaded().Connect(
      [&](int index, const std::string&) { heard.push_back("loaded " + std::to_string(index)); });

  d.Scenes().LoadScene(0);
  // Takes the place of the request for scene 0 before any Step, which is why "loaded 0" is missing
  // from the list below.
  d.Scenes().LoadScene(1);
  d.Step();
  EXPECT_EQ(d.Find("SignInCanvas"), nullptr);
  EXPECT_NE(d.Find("MenuCanvas"), nullptr);

  d.Scenes().LoadScene(2);
  d.Step();
  EXPECT_NE(d.Find("Launcher"), nullptr);
  EXPECT_TRUE(d.Scenes().IsLoadPending());
  d.Step();
  EXPECT_EQ(d.Find("Launcher"), nullptr);
  EXPECT_NE(d.Find("Table"), nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"loaded 1", "build 2", "loaded 2", "loaded 3"}));
}
