/*
 * Checks the support panel, whose buttons each open one link and ask for the button cue, and the
 * settings that supply those links. The fixture builds the panel hidden; OpenPanel then shows it
 * and runs some frames, because the buttons must be bound before a test presses them. The links
 * come from a SupportLinks installed on the device, or from its defaults when none was installed.
 * The fixture's media services record the opened links and the heard cues, which the tests
 * compare.
 */
#include "ui/OpenAppManager.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/ui/UiFixture.h"
#include "ui/AudioController.h"
#include "ui/CueClips.h"
#include "ui/SupportLinks.h"

namespace ui {
namespace {

using Result = platform::EventSystem::Result;

class OpenAppManagerTest : public testing::UiTest {
 protected:
  // Support panel with the named buttons; "Telegram" etc. under "Support".
  OpenAppManager& MakePanel(const std::vector<std::string>& buttons) {
    auto scope = device.Build();
    CueClips::Assign(device.CreateObject("Audio").AddComponent<AudioController>());
    panel = &device.CreateObject("Support");
    // Hidden before the manager is added, so that what the manager does on being shown waits until
    // a test activates the panel.
    panel->SetActive(false);
    auto& manager = panel->AddComponent<OpenAppManager>();
    for (const std::string& name : buttons) {
      auto* button = &device.CreateObject(name, panel).AddComponent<platform::Button>();
      // A name missing from the list leaves its field unset, which is how a test gets a panel that
      // lacks a button.
      if (name == "WhatsApp")
        manager.whatsappButton = button;
      if (name == "Telegram")
        manager.telegramButton = button;
      if (name == "Email")
        manager.emailButton = button;
      if (name == "Affiliate")
        manager.affikuateButton = button;
    }
    return manager;
  }
  // Opens the panel and lets its first frame bind the buttons and its cue finish.
  void OpenPanel() {
    panel->SetActive(true);
    Run(0.5);
    // Showing the panel plays btnPress itself. Clearing the record leaves only the cues caused by
    // later presses.
    media.audio->ClearHeard();
  }
  platform::GameObject* panel = nullptr;
};

TEST_F(OpenAppManagerTest, EachButtonOpensItsSettingOnce) {
  SupportLinks links;
  links.SupportWhatsAppUrl = "https://wa.example.net/+8801999999999";
  links.SupportTelegramUrl = "https://t.example.net/help_desk";
  links.SupportMailtoUrl = "mailto:help@example.net";
  links.AffiliatePageUrl = "https://help.example.net/affiliate/";
  // Installed before the panel opens. The addresses differ from the defaults, so a button that
  // ignored the settings would fail.
  SupportLinks::Install(device, links);
  MakePanel({"WhatsApp", "Telegram", "Email", "Affiliate"});
  OpenPanel();

  for (const char* button : {"WhatsApp", "Telegram", "Email", "Affiliate"}) {
    ASSERT_EQ(device.Events().Press(std::string("Support/") + button), Result::Done) << button;
  }
  // The exact list in press order shows that each button opens its own link and that none opens
  // twice.
  EXPECT_EQ(media.urls->Opened(),
            (std::vector<std::string>{links.SupportWhatsAppUrl, links.SupportTelegramUrl,
                                      links.SupportMailtoUrl, links.AffiliatePageUrl}));
}

TEST_F(OpenAppManagerTest, ClickAsksForTheCueTwiceAndOnlyOneIsHeard) {
  MakePanel({"Email"});
  OpenPanel();
  device.Events().Press("Support/Email");
  // The first request starts the clip and the second finds the source busy, so one entry is
  // recorded. The check a second later would catch a request that had waited for the source.
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
  Run(1.0);
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"}) << "the second request was queued";
}

TEST_F(OpenAppManagerTest, PanelWithoutTelegramButtonStillServesTheOthers) {
  MakePanel({"WhatsApp", "Email", "Affiliate"});
  OpenPanel();
  EXPECT_EQ(device.Events().Press("Support/WhatsApp"), Result::Done);
  EXPECT_EQ(device.Events().Press("Support/Email"), Result::Done);
  EXPECT_EQ(device.Events().Press("Support/Affiliate"), Result::Done);
  // No links were installed on this device, so the buttons must use the values of a
  // default-constructed SupportLinks.
  const SupportLinks defaults;
  EXPECT_EQ(media.urls->Opened(),
            (std::vector<std::string>{defaults.SupportWhatsAppUrl, defaults.SupportMailtoUrl,
                                      defaults.AffiliatePageUrl}));
}

TEST_F(OpenAppManagerTest, OpeningAndClosingThePanelPlayTheButtonCue) {
  MakePanel({});
  panel->SetActive(true);
  // The cue is heard within the SetActive call, before any frame has run.
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
  // The opening cue has to end first; while it plays, the closing cue would be dropped.
  Run(0.5);
  panel->SetActive(false);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"btnPress", "btnPress"}));
}

TEST_F(OpenAppManagerTest, PanelWithoutSoundOrOpenerStaysQuiet) {
  platform::Device bare;  // no media services, no AudioController
  // The build scope is held by a pointer so that reset can end the build before the first step,
  // while the objects stay in use below.
  auto scope = std::make_unique<platform::Device::BuildScope>(bare.Build());
  platform::GameObject& support = bare.CreateObject("Support");
  auto& manager = support.AddComponent<OpenAppManager>();
  manager.emailButton = &bare.CreateObject("Email", &support).AddComponent<platform::Button>();
  scope.reset();
  bare.Step();
  // The press counts as done even though no link can be opened; the failure shows only in the log.
  EXPECT_EQ(bare.Events().Press("Support/Email"), Result::Done);
  EXPECT_TRUE(bare.Log().Contains("could not open link mailto:support@example.com"));
}

TEST(SupportLinksTest, DefaultsUseReservedExampleDomainsAndSettingsReplaceThem) {
  const SupportLinks defaults;
  for (const std::string& url :
       {defaults.SupportWhatsAppUrl, defaults.SupportTelegramUrl, defaults.AffiliatePageUrl}) {
    // With position 0, rfind can match only at the very start, so a result of 0 means the address
    // begins with the scheme.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_TRUE(url.find(".example.com/") != std::string::npos ||
                url.find(".example.org/") != std::string::npos)
        << url;
  }
  EXPECT_NE(defaults.SupportWhatsAppUrl.find("/+880"), std::string::npos);
  EXPECT_EQ(defaults.SupportMailtoUrl.rfind("mailto:", 0), 0u);
  EXPECT_TRUE(defaults.AffiliatePageUrl.ends_with("/affiliate/"));

  // std::less<> lets find take the string_view key directly, without building a string.
  const std::map<std::string, std::string, std::less<>> settings = {
      {"SupportTelegramUrl", "https://t.example.net/desk"},
      {"AffiliatePageUrl", "https://op.example.net/affiliate/"},
  };
  // Read asks the callback for settings by name and keeps the default where it gets nullopt. Two
  // of the four keys are set here, so both outcomes are checked below.
  const SupportLinks read =
      SupportLinks::Read([&](std::string_view key) -> std::optional<std::string> {
        auto it = settings.find(key);
        if (it == settings.end())
          return std::nullopt;
        return it->second;
      });
  EXPECT_EQ(read.SupportTelegramUrl, "https://t.example.net/desk");
  EXPECT_EQ(read.AffiliatePageUrl, "https://op.example.net/affiliate/");
  EXPECT_EQ(read.SupportWhatsAppUrl, defaults.SupportWhatsAppUrl);
  EXPECT_EQ(read.SupportMailtoUrl, defaults.SupportMailtoUrl);
}

}  // namespace
}  // namespace ui
