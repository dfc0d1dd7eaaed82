// The client's profile, avatar, notice and support screens against the sandbox.
#include <gtest/gtest.h>

#include <string>

#include "MenuContractFixture.h"
#include "backend/AvatarSet.h"
#include "platform/engine/Color32.h"
#include "platform/engine/Image.h"
#include "platform/store/SettingsStore.h"

namespace sandbox::testing {
namespace {

using platform::Color32;

class ProfileContractTest : public MenuContractTest {
 protected:
  void SaveProfile(int avatar, const std::string& typedName) {
    PressPath(Menu::kOpenAvatar);
    Settle(0.1);  // the panel wires its buttons on its first frame
    PressPath(std::string(Menu::kAvatarButtons) + "/Avatar" + std::to_string(avatar));
    TypePath(Menu::kAvatarName, typedName);
    PressPath(Menu::kAvatarSave);
    Settle(0.5);
  }
  int StoredAvatarSetting() {
    return device.GetServices().Get<platform::store::SettingsStore>()->GetInt("selectedAvatar", -1);
  }
};

TEST_F(ProfileContractTest, TheProfileShowsTheStoredAccount) {
  CreateUser(kPhone, kPassword, 1500);
  SignInToMenu();
  EXPECT_EQ(Label(Menu::kProfileName), "Player " + kPhone);
  EXPECT_EQ(Label(Menu::kProfileEmail), "Email: " + kPhone + "@mail.example");
  EXPECT_EQ(Label(Menu::kProfilePhone), kPhone);
  EXPECT_EQ(Label(Menu::kProfileBalance), "1500");
  EXPECT_EQ(Login().userName, "Player " + kPhone);
  EXPECT_EQ(Login().balance, "1500");
  EXPECT_EQ(Label(Menu::kBalancePoll), "Balance: 1500");
}

TEST_F(ProfileContractTest, ANameAndAvatarChangeIsStoredAndComesBackInTheProfile) {
  CreateUser(kPhone, kPassword, 0);
  SignInToMenu();
  SaveProfile(3, "  Rafi \xE2\x80\x8B Khan ");
  EXPECT_FALSE(Shown(Menu::kAvatarPanel)) << "the panel closes once the sandbox confirms";
  EXPECT_EQ(MenuBannerText(), "Profile updated successfully.");
  EXPECT_EQ(MenuBanner()->color, Color32::Green());
  // The sandbox holds what was sent, and the refreshed profile brings it into the Session.
  const auto stored = StoredUser();
  EXPECT_EQ(stored["name"].Text(), "RafiKhan");
  EXPECT_EQ(stored["avatar"].IntegerValue(), 3);
  EXPECT_EQ(Label(Menu::kProfileName), "RafiKhan");
  EXPECT_EQ(Login().userName, "RafiKhan");
  EXPECT_EQ(Login().avatarID, 3);
  EXPECT_EQ(StoredAvatarSetting(), 3);
  EXPECT_EQ(device.Find(Menu::kProfileAvatar)->GetComponent<platform::Image>()->picture,
            backend::AvatarSet::All()[3]->id);

  // A name of periods only falls back to the Session's name: the sandbox keeps it.
  SaveProfile(1, "...");
  EXPECT_EQ(StoredUser()["name"].Text(), "RafiKhan");
  EXPECT_EQ(StoredUser()["avatar"].IntegerValue(), 1);
  // A name in Bengali script travels through the form and back through the profile unchanged.
  const std::string bengali = "\xE0\xA6\xB0\xE0\xA6\xBE\xE0\xA6\xAB\xE0\xA6\xBF";
  SaveProfile(0, bengali);
  EXPECT_EQ(StoredUser()["name"].Text(), bengali);
  EXPECT_EQ(Login().userName, bengali);
}

TEST_F(ProfileContractTest, ARefusedChangeLeavesThePanelOpenAndTheAccountAsItWas) {
  // An account without a display name: the fallback name is empty too, which the sandbox refuses.
  ASSERT_TRUE(service->CreateUser({"", "nameless@mail.example", kPhone, kPassword, 0}).ok);
  SignInToMenu();
  SaveProfile(2, "   ");
  EXPECT_TRUE(Shown(Menu::kAvatarPanel));
  EXPECT_EQ(MenuBannerText(), "The username cannot be empty.");
  EXPECT_EQ(MenuBanner()->color, Color32::Red());
  EXPECT_TRUE(Logged("Server Message: The username cannot be empty."));
  EXPECT_EQ(StoredUser()["name"].Text(), "");
  EXPECT_EQ(StoredUser()["avatar"].IntegerValue(), 0);
  // The picture is the device's own choice and stays switched.
  EXPECT_EQ(StoredAvatarSetting(), 2);
  EXPECT_EQ(Login().avatarID, 2);
}

TEST_F(ProfileContractTest, TheOperatorsNoticeAndSupportContactsReachTheMenu) {
  CreateUser(kPhone, kPassword, 0);
  ASSERT_TRUE(service->SetNotice("Tables open at 9").ok);
  ASSERT_TRUE(service->SetSupport("tc_help", "01000000009", "help@mail.example", true).ok);
  SignInToMenu();
  EXPECT_EQ(MenuBannerText(Menu::kNoticeMessage), "Tables open at 9");
  EXPECT_EQ(MenuBanner(Menu::kNoticeMessage)->color, Color32::Black());
  EXPECT_TRUE(LoggedWith("Notice ID: "));
  EXPECT_TRUE(Logged("Telegram: tc_help"));
  EXPECT_TRUE(Logged("WhatsApp: 01000000009"));
  EXPECT_TRUE(Logged("Email: help@mail.example"));
  EXPECT_TRUE(Logged("Status: Active"));
  PressPath(Menu::kOpenSupport);
  Settle(0.3);
  EXPECT_EQ(Label(Menu::kSupportTelegram), "Telegram: @tc_help");
  EXPECT_EQ(Label(Menu::kSupportWhatsApp), "WhatsApp: 01000000009");
  EXPECT_EQ(Label(Menu::kSupportEmail), "Email: help@mail.example");

  // The operator changes both; a notice of spaces is logged but not shown, and inactive contacts
  // are logged so when the menu opens again.
  ASSERT_TRUE(service->SetNotice("   ").ok);
  ASSERT_TRUE(service->SetSupport("tc_other", "01000000008", "other@mail.example", false).ok);
  device.Log().Clear();
  ASSERT_TRUE(device.Scenes().LoadScene(Menu::kBuildIndex));
  Settle(0.5);
  EXPECT_EQ(MenuBannerText(Menu::kNoticeMessage), "<none>");
  EXPECT_TRUE(LoggedWith("Notice ID: "));
  EXPECT_TRUE(Logged("Telegram: tc_other"));
  EXPECT_TRUE(Logged("Status: Inactive"));
}

TEST_F(ProfileContractTest, WithNothingSetTheMenuShowsNoNoticeAndNoContacts) {
  CreateUser(kPhone, kPassword, 0);
  SignInToMenu();
  EXPECT_EQ(MenuBannerText(Menu::kNoticeMessage), "<none>");
  EXPECT_TRUE(Logged("Invalid response format"));
  PressPath(Menu::kOpenSupport);
  Settle(0.3);
  EXPECT_TRUE(Logged("Failed to parse support data."));
  EXPECT_EQ(Label(Menu::kSupportTelegram), "");
}

}  // namespace
}  // namespace sandbox::testing
