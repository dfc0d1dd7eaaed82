#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MenuFixture.h"
#include "platform/engine/Button.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;

TEST_F(MenuTest, TopBarOpensEachScreenAndItsCloseButtonHidesIt) {
  OpenQuietly();
  EXPECT_TRUE(Shown(S::kStakeButtons));
  EXPECT_TRUE(Shown(S::kProfile));
  EXPECT_EQ(Label(S::kBalance), "2040.00");
  const std::vector<std::pair<const char*, const char*>> screens = {
      {S::kOpenAvatar, S::kAvatarPanel},     {S::kOpenDeposit, S::kDepositPanel},
      {S::kOpenWithdraw, S::kWithdrawPanel}, {S::kOpenChipsOut, S::kChipsOutPanel},
      {S::kOpenGetChips, S::kGetChipsPanel}, {S::kOpenReferrals, S::kReferralPanel},
      {S::kOpenSupport, S::kSupportPanel},
  };
  for (const auto& [open, panel] : screens) {
    SCOPED_TRACE(panel);
    EXPECT_FALSE(Shown(panel));
    Press(open);
    EXPECT_TRUE(Shown(panel));
    Press(std::string(panel) + "/Close");
    EXPECT_FALSE(Shown(panel));
  }
}

TEST_F(MenuTest, OpeningTheDepositScreenMakesItsButtonsUsableWithACue) {
  OpenQuietly();
  auto* send = device.Find(S::kDepositSend)->GetComponent<platform::Button>();
  send->interactable = false;
  Press(S::kOpenDeposit);
  EXPECT_TRUE(send->interactable);
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
}

}  // namespace
}  // namespace wallet::testing
