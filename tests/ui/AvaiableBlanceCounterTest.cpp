#include "ui/AvaiableBlanceCounter.h"

#include <gtest/gtest.h>

#include "backend/LoginManager.h"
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
    label.AddComponent<AvaiableBlanceCounter>().avaiavbleTxt = text;
  }
  platform::Text* text;
};

TEST_F(AvaiableBlanceCounterTest, ShowsTheSessionBalanceWithCentsEveryFrame) {
  device.Step();
  EXPECT_EQ(text->text, "--") << "no session yet: the label is left alone";

  auto& login = device.CreateObject("LoginManager").AddComponent<backend::LoginManager>();
  login.balance = "1500";
  device.Step();
  EXPECT_EQ(text->text, "1500.00");

  // A later balance (a poll, a finished deal) shows on the next frame with nobody telling it.
  login.balance = "1460";
  device.Step();
  EXPECT_EQ(text->text, "1460.00");
}

}  // namespace
}  // namespace ui
