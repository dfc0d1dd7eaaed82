/*
 * Checks the main menu's navigation and its empty-balance hint by pressing buttons and looking at
 * which objects are visible. Each test opens the menu with the fixture's signed-in user, then
 * changes the login state or a button and watches the menu react.
 */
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
  // The fixture's balance is "2040"; the menu formats it with two decimals.
  EXPECT_EQ(Label(S::kBalance), "2040.00");
  const std::vector<std::pair<const char*, const char*>> screens = {
      {S::kOpenAvatar, S::kAvatarPanel},     {S::kOpenDeposit, S::kDepositPanel},
      {S::kOpenWithdraw, S::kWithdrawPanel}, {S::kOpenChipsOut, S::kChipsOutPanel},
      {S::kOpenGetChips, S::kGetChipsPanel}, {S::kOpenReferrals, S::kReferralPanel},
      {S::kOpenSupport, S::kSupportPanel},
  };
  for (const auto& [open, panel] : screens) {
    SCOPED_TRACE(panel);
    // Checked before the press, so the panel's appearance is known to come from the button.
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
  // Switched off by hand so that finding it usable afterwards proves that opening the screen did
  // it.
  send->interactable = false;
  Press(S::kOpenDeposit);
  EXPECT_TRUE(send->interactable);
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
}

// With 0 chips no stake can be entered: the menu says so under the stakes and its button opens
// the deposit form; once chips arrive, or while the balance is not known, the hint is gone.
TEST_F(MenuTest, WithNoChipsTheMenuPointsTheWayToTheDepositForm) {
  // Both sources are set to 0, since the fixture's balance route would otherwise answer 2040.
  login->balance = "0";
  backend.Answer("/api/balance/", testing::Answer(200, R"({"status":200,"balance":"0"})"));
  OpenQuietly();
  ASSERT_TRUE(Shown(S::kEmptyHint));
  EXPECT_EQ(Label(S::kEmptyHint), S::kEmptyBalanceHint);
  EXPECT_FALSE(Shown(S::kDepositPanel));
  Press(S::kEmptyDeposit);
  EXPECT_TRUE(Shown(S::kDepositPanel));
  Press(S::kDepositClose);
  // Enough chips, an unknown balance, and a fraction: 0.5 is above zero, so it counts as having
  // chips.
  for (const char* balance : {"500", "", "0.5"}) {
    SCOPED_TRACE(balance);
    login->balance = balance;
    // One step with no request is enough, as the menu follows the balance held by the login
    // object.
    device.Step();
    EXPECT_FALSE(Shown(S::kEmptyHint));
    EXPECT_FALSE(Shown(S::kEmptyDeposit));
  }
  login->balance = "0";
  device.Step();
  EXPECT_TRUE(Shown(S::kEmptyDeposit));
}

TEST_F(MenuTest, WithChipsTheMenuShowsNoDepositHint) {
  OpenQuietly();
  EXPECT_FALSE(Shown(S::kEmptyHint));
  EXPECT_FALSE(Shown(S::kEmptyDeposit));
}

}  // namespace
}  // namespace wallet::testing
