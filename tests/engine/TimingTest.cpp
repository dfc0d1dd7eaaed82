/*
 * Checks what depends on the frame clock: delayed calls, tweens, key presses and, beside them, the
 * random sources. Each timing test builds its own Device, schedules work and then moves time on
 * with Step or RunFor; callbacks write to local counters or lists that are compared afterwards.
 * Time advances in whole frames, so the expected values allow for a due time that falls between
 * two frames. Several tests also destroy the object or component behind a callback and run well
 * past its due time to show that it stays silent.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/engine/Device.h"

using namespace platform;

namespace {
class Plain : public Component {};
}  // namespace

TEST(TimingTest, DelayedCallsRunOnTimeAndCanBeCancelled) {
  Device d;  // 1/30 s frames
  Plain& p = d.CreateObject("o").AddComponent<Plain>();
  std::vector<std::string> fired;
  p.Invoke("LoadNxtScene", 0.3, [&] { fired.push_back("load"); });
  p.Invoke("Other", 0.1, [&] { fired.push_back("other"); });
  // With a zero delay the first poll comes in the very first frame; the next is due half a second
  // later, after the cancel below.
  p.InvokeRepeating("Poll", 0.0, 0.5, [&] { fired.push_back("poll"); });
  EXPECT_TRUE(p.IsInvoking("LoadNxtScene"));
  d.Step();
  EXPECT_EQ(fired, (std::vector<std::string>{"poll"}));
  d.RunFor(0.2);  // t = 7/30
  EXPECT_EQ(fired, (std::vector<std::string>{"poll", "other"}));
  // The load is due at 0.3 s, which is 9/30. From 7/30 that takes two frames, so 0.05 s, one and a
  // half frames, has to be rounded up.
  d.RunFor(0.05);
  EXPECT_EQ(fired.back(), "load");
  EXPECT_FALSE(p.IsInvoking("LoadNxtScene"));
  p.CancelInvoke("Poll");
  d.RunFor(2);
  EXPECT_EQ(fired.size(), 3u);

  p.Invoke("Gone", 0.1, [&] { fired.push_back("gone"); });
  d.Destroy(p.gameObject());
  d.RunFor(1);
  EXPECT_EQ(fired.size(), 3u) << "a call of a destroyed component never runs";
}

// Delayed calls are keyed by their component: cancelling a name on one leaves another
// component's call of the same name to run.
TEST(TimingTest, CancelInvokeByNameTouchesOnlyItsOwnComponent) {
  Device d;
  Plain& a = d.CreateObject("a").AddComponent<Plain>();
  Plain& b = d.CreateObject("b").AddComponent<Plain>();
  std::vector<std::string> fired;
  a.Invoke("LoadNxtScene", 0.1, [&] { fired.push_back("a"); });
  b.Invoke("LoadNxtScene", 0.1, [&] { fired.push_back("b"); });
  a.CancelInvoke("LoadNxtScene");
  EXPECT_FALSE(a.IsInvoking("LoadNxtScene"));
  EXPECT_TRUE(b.IsInvoking("LoadNxtScene"));
  d.RunFor(0.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"b"}));
}

TEST(TimingTest, TweenReachesTargetThenCompletes) {
  Device d;
  GameObject& chip = d.CreateObject("chip");
  int completions = 0;
  TweenId id = d.Tweens().Move(chip, {10, 0, 0}, 0.5, Ease::Linear);
  d.Tweens().OnComplete(id, [&] { ++completions; });
  d.RunFor(0.25 + 1e-6);
  // The chip covers 20 units a second, about 0.67 a frame. Stopping up to half a frame from 0.25 s
  // puts it within 0.34 of the midpoint, inside the tolerance.
  EXPECT_NEAR(chip.Position().x, 5.0, 0.4);
  d.RunFor(0.3);
  // The comparison is exact because the tween must land on its target, not a step short of it or
  // beyond.
  EXPECT_EQ(chip.Position(), (Vec3{10, 0, 0}));
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(d.Tweens().IsActive(id));

  GameObject& other = d.CreateObject("other");
  TweenId s = d.Tweens().Scale(other, {2, 2, 2}, 1.0);
  d.Tweens().OnComplete(s, [&] { ++completions; });
  d.Destroy(other);
  d.RunFor(2);
  EXPECT_EQ(completions, 1) << "no completion for a destroyed object";
  EXPECT_EQ(d.Tweens().Count(), 0u);
}

TEST(TimingTest, KeyPressIsDownForExactlyOneFrame) {
  struct Watcher : Component {
    int backs = 0;
    void Update() override {
      if (GetDevice().GetInput().GetKeyDown(KeyCode::Escape))
        ++backs;
    }
  };
  Device d;
  Watcher& w = d.CreateObject("w").AddComponent<Watcher>();
  d.GetInput().PressKey(KeyCode::Escape);
  d.Step();
  // The second frame would raise the count to 2 if the press were still reported as new.
  d.Step();
  EXPECT_EQ(w.backs, 1);
}

TEST(TimingTest, SeededRandomIsReproducibleAndInRange) {
  SeededRandom a(42), b(42);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int x = a.Range(10, 9999);
    EXPECT_EQ(x, b.Range(10, 9999));
    ASSERT_GE(x, 10);
    ASSERT_LT(x, 9999);
    // Seeing all seven remainders is a coarse check that the values spread out and do not cling to
    // a few numbers.
    seen.insert(x % 7);
  }
  EXPECT_EQ(seen.size(), 7u);
  // The upper bound is exclusive, so equal bounds describe an empty range; the lower bound comes
  // back.
  EXPECT_EQ(a.Range(5, 5), 5);
  CryptoRandom c;
  for (int i = 0; i < 100; ++i) {
    int x = c.Range(0, 52);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 52);
  }
}

// A component that animates another object hears the completion only while it is alive itself.
TEST(TimingTest, TweenCompletionIsSkippedOnceItsOwnerIsGone) {
  Device d;
  GameObject& chip = d.CreateObject("chip");
  GameObject& dealerObject = d.CreateObject("dealer");
  Plain& dealer = dealerObject.AddComponent<Plain>();
  int completions = 0;
  const TweenId kept = d.Tweens().Move(chip, {1, 0, 0}, 0.2);
  d.Tweens().OnComplete(kept, dealer, [&] { ++completions; });
  const TweenId dropped = d.Tweens().Move(chip, {2, 0, 0}, 0.5);
  // Adding 10 instead of 1 makes a wrongly delivered second completion recognisable in the total.
  d.Tweens().OnComplete(dropped, dealer, [&] { completions += 10; });
  d.RunFor(0.3);
  EXPECT_EQ(completions, 1);
  d.Destroy(dealerObject);
  d.RunFor(0.5);
  EXPECT_EQ(chip.Position(), (Vec3{2, 0, 0})) << "the tween itself still runs to its end";
  EXPECT_EQ(completions, 1);
}
