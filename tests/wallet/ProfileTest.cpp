/*
 * Exercises the profile card and avatar panel of the main menu against a scripted backend. A test
 * sets the answer for a path, opens the menu or calls RefreshUserDetails(), runs the clock so the
 * answer can arrive, then compares labels, the Session and the log. The avatar number comes from
 * the device settings and the name from the backend, so the two change at different moments. Logs
 * and seen requests are cleared where a later check must not count earlier traffic.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "backend/AvatarSet.h"
#include "backend/ChangeAvatarAPI.h"
#include "backend/UserDetailsFetch.h"
#include "platform/engine/Image.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;

// Two raw strings joined into one JSON object, so the comma closing the first is part of the data.
// The status is a number, the balance is text.
const char* kFull =
    R"({"status":200,"userName":"Rafi Ahmed","email":"rafi@example.com","phone":"01712345678",)"
    R"("nid":"1","pic":"p","balance":"1500"})";

std::string Picture(platform::Device& d, const char* path) {
  return d.Find(path)->GetComponent<platform::Image>()->picture;
}

TEST_F(MenuTest, ProfileFetchesTwiceOnFirstShowAndFillsTheViewAndSession) {
  backend.Answer("/api/user/details/", Answer(200, kFull));
  Open();
  Run(0.5);
  const auto sent = backend.To("/api/user/details/");
  ASSERT_EQ(sent.size(), 2u);  // one as it becomes active, one at its start
  EXPECT_EQ(sent[0].request.url, kBase + "/api/user/details/" + kPhone);
  EXPECT_EQ(Label(S::kProfileName), "Rafi Ahmed");
  EXPECT_EQ(Label(S::kProfileEmail), "Email: rafi@example.com");
  EXPECT_EQ(Label(S::kProfilePhone), "01712345678");
  EXPECT_EQ(Label(S::kProfileBalance), "1500");
  EXPECT_EQ(login->balance, "1500");
  EXPECT_EQ(login->userName, "Rafi Ahmed");
  EXPECT_EQ(Picture(device, S::kProfileAvatar), "avatar/0");
}

TEST_F(MenuTest, ProfileWithoutAPhoneSendsNothing) {
  login->phoneNumber.clear();
  Open();
  Run(0.5);
  EXPECT_TRUE(backend.To("/api/user/details/").empty());
}

// One backend answer and what it must leave behind. An unset warning means the log is not examined
// for that row, not that it must be empty.
struct ProfileCase {
  const char* name;
  HttpResponse answer;
  std::string balance, userName;  // the Session afterwards; it starts at "2040", "Rafi"
  std::string nameLabel;          // starts empty
  std::optional<std::string> warning;
};

TEST_F(MenuTest, ProfileAnswersWriteOnlyWhatTheyCarry) {
  const std::vector<ProfileCase> cases = {
      {"full", Answer(200, kFull), "1500", "Rafi Ahmed", "Rafi Ahmed", std::nullopt},
      {"text status", Answer(200, R"({"status":"200","balance":"900"})"), "900", "Rafi", "",
       std::nullopt},
      {"no status", Answer(200, R"({"userName":"Mita"})"), "2040", "Mita", "Mita", std::nullopt},
      // An emptied balance would disable every stake and seat the player with nothing.
      {"no balance", Answer(200, R"({"status":200,"userName":"Mita"})"), "2040", "Mita", "Mita",
       std::nullopt},
      {"whole decimal", Answer(200, R"({"status":200,"balance":"1500.00"})"), "1500", "Rafi", "",
       std::nullopt},
      {"fraction", Answer(200, R"({"status":200,"balance":"1500.25"})"), "2040", "Rafi", "",
       "Unreadable balance in user details: 1500.25"},
      {"error answer", Answer(200, R"({"status":500,"userName":"","balance":""})"), "2040", "Rafi",
       "", "Failed to get user details. Status: 500"},
      {"not json", Answer(200, "<html>"), "2040", "Rafi", "",
       "Failed to parse user details from the response."},
      {"unreachable", Unreachable(), "2040", "Rafi", "",
       "Failed to get user details. Error: Cannot connect to destination host"},
  };
  OpenQuietly();
  auto* profile = backend::UserDetailsFetch::Instance.Get(device);
  ASSERT_NE(profile, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows must not feed each other: the 900 left by the second row would fail the third, which
    // expects 2040.
    login->balance = "2040";
    login->userName = "Rafi";
    profile->userNameText->text.clear();
    device.Log().Clear();
    backend.Answer("/api/user/details/", c.answer);
    profile->RefreshUserDetails();
    Run(0.3);
    EXPECT_EQ(login->balance, c.balance);
    EXPECT_EQ(login->userName, c.userName);
    EXPECT_EQ(profile->userNameText->text, c.nameLabel);
    if (c.warning) {
      EXPECT_TRUE(Logged(DeviceLog::Level::Warning, *c.warning));
    }
  }
}

// The number is an index into eight pictures, so the range is 0 to 7: 8 and 99 come out as 7, -5
// as 0. The settings may hold a number outside it, hence the clamp on reading.
TEST_F(MenuTest, StoredAvatarIsClampedToTheSetWhenRead) {
  const std::vector<std::pair<int, int>> cases = {{3, 3}, {7, 7}, {8, 7}, {99, 7}, {-5, 0}};
  OpenQuietly();
  auto* profile = backend::UserDetailsFetch::Instance.Get(device);
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    settings->SetInt("selectedAvatar", stored);
    profile->RefreshUserDetails();
    Run(0.3);
    EXPECT_EQ(login->avatarID, shown);
    EXPECT_EQ(Picture(device, S::kProfileAvatar), "avatar/" + std::to_string(shown));
  }
  // The avatar panel reads it the same way when it starts.
  settings->SetInt("selectedAvatar", 42);
  Press(S::kOpenAvatar);
  Run(0.1);
  EXPECT_EQ(backend::ChangeAvatarAPI::instance.Get(device)->selectedAvatar, 7);
  EXPECT_EQ(login->avatarID, 7);
}

// A picture's id must match its position, since the stored avatar number is used as that position.
TEST_F(MenuTest, AvatarSetHasEightDistinctPictures) {
  const auto& set = backend::AvatarSet::All();
  ASSERT_EQ(set.size(), 8u);
  for (size_t i = 0; i < set.size(); ++i) {
    EXPECT_TRUE(set[i]->IsValid());
    EXPECT_EQ(set[i]->id, "avatar/" + std::to_string(i));
    // Comparing with earlier entries covers each pair once, 28 pairs for eight pictures.
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(set[i]->pixels, set[j]->pixels) << i << " " << j;
    EXPECT_TRUE(set[i]->EncodePng().has_value());
  }
  OpenQuietly();
  Press(S::kOpenAvatar);
  Run(0.1);
  EXPECT_EQ(Picture(device, "Canvas/AvatarPanel/Avatars/Avatar5"), "avatar/5");
}

// Starts each test with the panel open and the profile name Rafi. The answer is set before opening
// so the first fetch finds it; sounds and log are cleared last so that checks see what the test's
// own presses cause.
class AvatarPanelTest : public MenuTest {
 protected:
  void SetUp() override {
    backend.Answer("/api/user/details/", Answer(200, R"({"status":200,"userName":"Rafi"})"));
    OpenQuietly();
    Press(S::kOpenAvatar);
    Run(0.1);
    media.audio->ClearHeard();
    device.Log().Clear();
  }
};

TEST_F(AvatarPanelTest, PickIsRememberedAtOnceAndSentOnSave) {
  Press(std::string(S::kAvatarButtons) + "/Avatar3");
  // The default of -1 is no valid avatar, so a missing key cannot pass as a pick.
  EXPECT_EQ(settings->GetInt("selectedAvatar", -1), 3);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Avatar selected: 3"));
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
  EXPECT_EQ(Picture(device, S::kProfileAvatar), "avatar/0");  // nothing shown before a save
  EXPECT_TRUE(backend.To("/api/user/avatar/change").empty());

  // A one second answer time opens a gap in which the state before the answer can be checked, at
  // the press and again 0.5 s later.
  client->SetLatency(1.0);
  backend.Answer("/api/user/avatar/change",
                 Answer(200, R"({"message":"Profile updated","userinfo":{"username":"Mita"}})"));
  Type(S::kAvatarName, "  Mi ta ");
  Press(S::kAvatarSave);
  const auto sent = backend.To("/api/user/avatar/change");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.body, "number=" + kPhone + "&username=Mita&avatar=3");
  EXPECT_EQ(*sent[0].request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(Logged(DeviceLog::Level::Info,
                     "Username input after stripping invisible characters: 'Mita'"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Updated username: Mita, Phone Number: " + kPhone));
  // The picture is the device's own choice and shows at once; the name waits for the backend.
  EXPECT_EQ(Picture(device, S::kProfileAvatar), "avatar/3");
  EXPECT_EQ(login->avatarID, 3);
  EXPECT_EQ(Label(S::kProfileName), "Rafi");
  Run(0.5);
  EXPECT_EQ(Label(S::kProfileName), "Rafi");
  EXPECT_EQ(BannerText(), "<none>");
  client->SetLatency(kLatency);
  // Drops the traffic so far, so the count below sees just the fetch that follows the accepted
  // change.
  backend.seen.clear();
  backend.Answer("/api/user/details/", Answer(200, R"({"status":200,"userName":"Mita"})"));
  // With the 0.5 s above this reaches 1.1 s: the change is answered at 1.0 s and the profile fetch
  // it starts has the rest.
  Run(0.6);
  EXPECT_EQ(Label(S::kProfileName), "Mita");
  EXPECT_EQ(login->userName, "Mita");
  EXPECT_EQ(BannerText(), "Profile updated");
  EXPECT_EQ(Banner().color, Color32::Green());
  EXPECT_FALSE(Shown(S::kAvatarPanel));
  EXPECT_EQ(backend.To("/api/user/details/").size(), 1u);  // the profile follows the change
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "User info updated successfully!"));
}

// The accepted change above carries a userinfo object; a message without one is shown as a
// refusal, in red. The name stays and the panel remains open, which lets the next row press Save
// again.
TEST_F(AvatarPanelTest, UnconfirmedChangesAreShownAsFailures) {
  struct Case {
    HttpResponse answer;
    std::string shown;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {Answer(200, R"({"message":"Name taken"})"), "Name taken", "Server Message: Name taken"},
      {Answer(200, R"({"ok":1})"), "Error: Invalid server response.",
       R"(Unexpected response format: {"ok":1})"},
      {Answer(200, "nope"), "Error: Invalid server response.", ""},
      {Unreachable(), "Error changing avatar: Cannot connect to destination host",
       "Error changing avatar: Cannot connect to destination host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    device.Log().Clear();
    backend.Answer("/api/user/avatar/change", c.answer);
    Type(S::kAvatarName, "Mita");
    Press(S::kAvatarSave);
    Run(0.3);
    EXPECT_EQ(BannerText(), c.shown);
    EXPECT_EQ(Banner().color, Color32::Red());
    EXPECT_EQ(Label(S::kProfileName), "Rafi");
    EXPECT_TRUE(Shown(S::kAvatarPanel));
    // The row that is not JSON leaves this empty; its log line is checked by prefix after the
    // loop.
    if (!c.logged.empty()) {
      EXPECT_TRUE(device.Log().Contains(c.logged)) << c.logged;
    }
  }
  backend.Answer("/api/user/avatar/change", Answer(200, "nope"));
  Press(S::kAvatarSave);
  Run(0.3);
  EXPECT_TRUE(device.Log().Contains("Error parsing JSON response: "));
}

TEST_F(AvatarPanelTest, EmptyOrDottedNameFallsBackToTheSessionName) {
  backend.Answer("/api/user/avatar/change", Answer(200, R"({"message":"ok"})"));
  // Nothing, periods, two zero-width spaces (E2 80 8B in UTF-8) and plain blanks: each leaves no
  // usable name, so the request still goes out, with Rafi from the Session.
  for (const char* typed : {"", "...", "\xE2\x80\x8B\xE2\x80\x8B", " \t "}) {
    backend.seen.clear();
    Type(S::kAvatarName, typed);
    Press(S::kAvatarSave);
    ASSERT_EQ(backend.To("/api/user/avatar/change").size(), 1u);
    EXPECT_EQ(backend.To("/api/user/avatar/change")[0].request.body,
              "number=" + kPhone + "&username=Rafi&avatar=0");
    Run(0.3);
  }
  EXPECT_TRUE(Logged(DeviceLog::Level::Info,
                     "Invalid username! Username cannot be empty, consist only of periods, or "
                     "contain only invisible characters."));
  // A missing name has a fallback but a missing phone has none: the request is dropped.
  login->phoneNumber.clear();
  backend.seen.clear();
  Press(S::kAvatarSave);
  EXPECT_TRUE(backend.To("/api/user/avatar/change").empty());
  EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Phone number cannot be empty!"));
}

}  // namespace
}  // namespace wallet::testing
