/*
 * Checks two components that hide their own object after a wait: a message bubble that grows,
 * stays and shrinks, and a timer that can hide a second object as well. Both begin when their
 * object is shown, and the tests advance time with Run and look at scale and active state around
 * the expected moments. They differ when hidden early: a grown bubble's pending hide survives and
 * ends a later showing sooner, while the timer starts afresh.
 */
#include <gtest/gtest.h>

#include "platform/engine/Text.h"
#include "tests/ui/UiFixture.h"
#include "ui/PopUpMsg.h"
#include "ui/TimedDeactivator.h"

namespace ui {
namespace {

using platform::GameObject;
using platform::Vec3;

class PopUpMsgTest : public testing::UiTest {
 protected:
  PopUpMsgTest() {
    auto scope = device.Build();
    bubbleObject = &device.CreateObject("Bubble");
    bubble = &bubbleObject->AddComponent<PopUpMsg>();
    bubble->_msgTxt = &bubbleObject->AddComponent<platform::Text>();
  }
  float Scale() const { return bubbleObject->LocalScale().x; }
  // No frame runs between the two calls, so a restart has to come from the change of active state
  // itself.
  void Reshow() {
    bubbleObject->SetActive(false);
    bubbleObject->SetActive(true);
  }
  GameObject* bubbleObject;
  PopUpMsg* bubble;
};

TEST_F(PopUpMsgTest, GrowsStaysThreeSecondsShrinksAndHides) {
  // The bubble is created active, so its showing has already begun, and it starts from nothing.
  EXPECT_EQ(Scale(), 0.0f);
  Run(0.15);
  EXPECT_GT(Scale(), 0.0f);
  EXPECT_LT(Scale(), 1.0f);
  Run(0.2);  // 0.35 s: grown
  EXPECT_EQ(bubbleObject->LocalScale(), Vec3::One());
  Run(2.9);  // 3.25 s: the stay has 0.05 s to go
  EXPECT_EQ(Scale(), 1.0f);
  EXPECT_TRUE(bubbleObject->activeSelf());
  Run(0.2);  // 3.45 s: shrinking
  EXPECT_LT(Scale(), 1.0f);
  EXPECT_TRUE(bubbleObject->activeSelf());
  Run(0.25);  // 3.7 s: gone
  EXPECT_FALSE(bubbleObject->activeSelf());
  EXPECT_EQ(Scale(), 0.0f);
}

TEST_F(PopUpMsgTest, ShowingAgainRestartsTheGrowthButKeepsTheEarlierHide) {
  Run(1.0);  // grown at 0.3 s; the hide is due at 3.3 s
  bubble->_msgTxt->text = "Pack";
  Reshow();
  EXPECT_EQ(Scale(), 0.0f);
  Run(0.4);
  EXPECT_EQ(Scale(), 1.0f);
  // The first showing's hide still comes at 3.3 s, earlier than this showing's own 4.7 s.
  Run(2.3);  // 3.7 s
  EXPECT_FALSE(bubbleObject->activeSelf());
}

TEST_F(PopUpMsgTest, HidingStopsTheAnimation) {
  Run(0.1);
  const float partway = Scale();
  bubbleObject->SetActive(false);
  Run(1.0);
  // Exact equality is meant: no frame after the hiding may touch the scale.
  EXPECT_EQ(Scale(), partway);
  // The bubble was hidden at 0.1 s, before its growth ends at 0.3 s, so no delayed hide may be
  // pending.
  EXPECT_FALSE(bubble->IsInvoking("CancelPopUp"));
}

class TimedDeactivatorTest : public testing::UiTest {
 protected:
  GameObject& MakePanel(GameObject* also, bool active) {
    auto scope = device.Build();
    GameObject& panel = device.CreateObject("Panel");
    // The state is set before the component is added, so a panel built hidden starts no countdown.
    panel.SetActive(active);
    panel.AddComponent<TimedDeactivator>().deactivateThisAlso = also;
    return panel;
  }
};

TEST_F(TimedDeactivatorTest, HidesItsObjectAndTheOtherThreeSecondsAfterShowing) {
  GameObject& other = device.CreateObject("Other");
  GameObject& panel = MakePanel(&other, false);
  Run(5);
  EXPECT_TRUE(other.activeSelf()) << "nothing happens before the panel is shown";
  panel.SetActive(true);
  // Stops 0.05 s short of the three seconds; the next run ends 0.05 s past them.
  Run(2.95);
  EXPECT_TRUE(panel.activeSelf());
  Run(0.1);
  EXPECT_FALSE(panel.activeSelf());
  EXPECT_FALSE(other.activeSelf());
}

TEST_F(TimedDeactivatorTest, EachShowingGetsTheFullTime) {
  GameObject& panel = MakePanel(nullptr, true);
  Run(2.0);
  panel.SetActive(false);
  Run(0.5);
  panel.SetActive(true);
  // Had the first wait survived the hiding, the panel would go at 3 s, half a second after
  // this showing.
  Run(2.9);
  // The time is 2.0 + 0.5 + 2.9 = 5.4 s, just before this showing ends at 5.5 s.
  EXPECT_TRUE(panel.activeSelf());
  Run(0.2);
  EXPECT_FALSE(panel.activeSelf());
}

TEST_F(TimedDeactivatorTest, OtherObjectGoneMeanwhileIsSkipped) {
  GameObject& other = device.CreateObject("Other");
  GameObject& panel = MakePanel(&other, true);
  // The timer was given this object, which is gone when the wait ends; the panel must still be
  // hidden.
  device.Destroy(other);
  Run(3.1);
  EXPECT_FALSE(panel.activeSelf());
}

}  // namespace
}  // namespace ui
