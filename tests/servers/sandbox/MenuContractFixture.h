#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ContractFixture.h"
#include "platform/engine/Text.h"
#include "scenes/MainMenuScene.h"
#include "servers/sandbox/SqliteDb.h"

namespace sandbox::testing {

// A phone signed in to a sandbox account through the real sign-in screen, sitting on the real
// main menu: the wallet and profile screens as the player reaches them.
class MenuContractTest : public ContractTest {
 protected:
  using Menu = scenes::MainMenuScene;
  static inline const std::string kPhone = "01712345678";
  static inline const std::string kPassword = "goodpass";

  MenuContractTest() {
    scenes::MainMenuScene::Register(device);
    device.Scenes().Register(3, "Game", [](platform::Device& d) { d.CreateObject("Table"); });
    device.Scenes().SceneLoaded().Connect([this](int index, const std::string&) {
      if (index == Menu::kBuildIndex)
        menuOpenedAt = device.Time();
    });
  }

  // Signs `phone` in and waits until the menu's start-up requests (profile, balance, notice,
  // support) have been answered.
  void SignInToMenu(const std::string& phone = kPhone, const std::string& password = kPassword) {
    OpenSignIn();
    Type(scenes::SignInScene::kPhone, phone);
    Type(scenes::SignInScene::kPassword, password);
    Press(scenes::SignInScene::kSignIn);
    ASSERT_TRUE(RunUntil([&] { return mainMenuLoads == 1; })) << BannerText();
    Settle(0.5);
  }
  // The operator's view of the account: its stored balance.
  int64_t Stored(const std::string& phone = kPhone) { return service->Balance(phone).value_or(-1); }
  // The operator's listing of the account (as `users` prints it).
  JsonValue StoredUser(const std::string& phone = kPhone) {
    for (const auto& line : service->ListUsers()) {
      auto v = Parse(line);
      if (v["phone"].Text() == phone)
        return v;
    }
    return {};
  }
  // The balances the sandbox's log of changes holds for `reason`, oldest first, read from the
  // database file as an operator's tool would.
  std::vector<int64_t> StoredChanges(const std::string& reason) {
    std::string error;
    auto db = SqliteDb::Open((dir / "sandbox.db").string(), error);
    EXPECT_TRUE(db) << error;
    std::vector<int64_t> out;
    if (!db)
      return out;
    auto s = db->Prepare("SELECT new_balance FROM balance_changes WHERE reason = ? ORDER BY id");
    s.Bind(1, std::string_view(reason));
    while (s.Step())
      out.push_back(s.Int(0));
    return out;
  }
  std::vector<JsonValue> Lines(const std::vector<std::string>& lines) {
    std::vector<JsonValue> out;
    for (const auto& l : lines)
      out.push_back(Parse(l));
    return out;
  }

  std::string Label(const std::string& path) {
    auto* o = device.Find(path);
    auto* t = o ? o->GetComponent<platform::Text>() : nullptr;
    return t ? t->text : "<missing>";
  }
  platform::RichText* MenuBanner(const char* path = Menu::kBannerMessage) {
    auto* o = device.Find(path);
    return o ? o->GetComponent<platform::RichText>() : nullptr;
  }
  std::string MenuBannerText(const char* path = Menu::kBannerMessage) {
    auto* b = MenuBanner(path);
    return b && b->gameObject().activeInHierarchy() ? b->PlainText() : "<none>";
  }
  void PressPath(const std::string& path) {
    ASSERT_EQ(device.Events().Press(path), platform::EventSystem::Result::Done) << path;
  }
  void TypePath(const std::string& path, const std::string& text) {
    ASSERT_EQ(device.Events().Type(path, text), platform::EventSystem::Result::Done) << path;
  }
  // The rows a history screen shows, each as its four labels.
  std::vector<std::vector<std::string>> Rows(const char* container) {
    std::vector<std::vector<std::string>> rows;
    auto* c = device.Find(container);
    if (!c)
      return rows;
    for (size_t i = 0; i < c->ChildCount(); ++i) {
      auto* row = c->GetChild(i);
      if (!row || row->IsDestroying())
        continue;
      std::vector<std::string> labels;
      for (const char* name : {"IdText", "OperatorText", "BalanceText", "StatusText"}) {
        auto* label = row->FindChild(name);
        labels.push_back(label ? label->GetComponent<platform::Text>()->text : "<missing>");
      }
      rows.push_back(std::move(labels));
    }
    return rows;
  }
  bool LoggedWith(const std::string& prefix) {
    for (const auto& e : device.Log().Entries())
      if (e.text.rfind(prefix, 0) == 0)
        return true;
    return false;
  }

  double menuOpenedAt = -1;
};

}  // namespace sandbox::testing
