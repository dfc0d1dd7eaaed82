/*
 * Checks that a balance label follows its source: the counter asks balanceSource on each frame and
 * writes the amount with two decimals. With no source, or a source that returns nothing, the label
 * keeps its text.
 */
#include "ui/AvaiableBlanceCounter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/ui/UiFixture.h"

namespace ui {
namespace {

class AvaiableBlanceCounterTest : public testing::UiTest {
 protected:
  AvaiableBlanceCounterTest() {
    auto scope = device.Build();
    platform::GameObject& label = device.CreateObject("Balance");
    text = &label.AddComponent<platform::Text>();
    text->text = "--";
    counter = &label.AddComponent<AvaiableBlanceCounter>();
    counter->avaiavbleTxt = text;
  }
  platform::Text* text;
  AvaiableBlanceCounter* counter;
};

TEST_F(AvaiableBlanceCounterTest, ShowsTheSourcesBalanceWithCentsEveryFrame) {
  device.Step();
  EXPECT_EQ(text->text, "--") << "not wired: the label is left alone";

  std::optional<std::string> session;
  // The lambda captures session by reference, so assigning session later changes what the counter
  // reads without wiring it again.
  counter->balanceSource = [&session] { return session; };
  device.Step();
  EXPECT_EQ(text->text, "--") << "no session yet: the label is left alone";

  session = "1500";
  device.Step();
  EXPECT_EQ(text->text, "1500.00");

  // A later balance (a poll, a finished deal) shows on the next frame with nobody telling it.
  session = "1460";
  device.Step();
  EXPECT_EQ(text->text, "1460.00");
}

}  // namespace
}  // namespace ui
