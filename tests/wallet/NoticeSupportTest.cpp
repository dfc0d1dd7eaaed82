/*
 * Checks the notice banner and the support contacts, both filled from small JSON answers. The
 * notice is fetched when the menu opens and again on a button press, and is shown only if it has
 * visible text. Support data has two readers: a fetcher that logs the contacts as soon as it is
 * made, and a panel that fills labels once it is opened. Some tests therefore script the answer
 * before opening the menu, while others open it quietly and then build their own fetcher or panel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuFixture.h"
#include "backend/NoticeManager.h"
#include "backend/SupportFetcher.h"
#include "backend/SupportPanel.h"

namespace wallet::testing {
namespace {

using S = MainMenuScene;

bool NoticeShown(platform::Device& d) {
  auto* panel = d.Find("Canvas/NoticeBanner/Panel");
  return panel && panel->activeInHierarchy();
}

TEST_F(MenuTest, MenuShowsTheNoticeInBlackWhenItOpens) {
  // Set before Open, because the menu asks for the notice without a press. The body has no
  // `status` key and is still accepted: the `notice` object is what counts.
  backend.Answer("/api/notice",
                 Answer(200, R"({"ststus":200,"notice":{"id":7,"message":"Eid bonus today"}})"));
  Open();
  Run(0.3);
  const auto sent = backend.To("/api/notice");
  ASSERT_EQ(sent.size(), 1u);
  // The header lookup yields a pointer, so its presence is asserted before it is dereferenced.
  ASSERT_NE(sent[0].request.Header("Content-Type"), nullptr);
  EXPECT_EQ(*sent[0].request.Header("Content-Type"), "application/json");
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Notice ID: 7, Message: Eid bonus today"));
  EXPECT_TRUE(NoticeShown(device));
  EXPECT_EQ(Banner(S::kNoticeMessage).PlainText(), "Eid bonus today");
  EXPECT_EQ(Banner(S::kNoticeMessage).color, Color32::Black());
  EXPECT_FALSE(BannerShown());  // the status banner is another banner
}

TEST_F(MenuTest, NoticeAnswersWithoutAMessageShowNothing) {
  struct Case {
    HttpResponse answer;
    std::string logged;
    DeviceLog::Level level;
  };
  // The first two answers are well formed, so they are logged as information, spaces included, but
  // a blank or absent message is not worth a banner. A missing `notice` object and a top-level
  // array share one error, and a transport failure adds its own reason.
  const std::vector<Case> cases = {
      {Answer(200, R"({"notice":{"id":3,"message":"   "}})"),
       "Notice ID: 3, Message:    ", DeviceLog::Level::Info},
      {Answer(200, R"({"notice":{"id":4}})"), "Notice ID: 4, Message: ", DeviceLog::Level::Info},
      {Answer(200, R"({"status":200})"), "Invalid response format", DeviceLog::Level::Error},
      {Answer(200, "[1]"), "Invalid response format", DeviceLog::Level::Error},
      {Unreachable(), "Failed to fetch notice: Cannot connect to destination host",
       DeviceLog::Level::Error},
  };
  OpenQuietly();
  for (const auto& c : cases) {
    backend.Answer("/api/notice", c.answer);
    Press(S::kShowNotice);
    Run(0.3);
    EXPECT_TRUE(Logged(c.level, c.logged)) << c.logged;
    EXPECT_FALSE(NoticeShown(device)) << c.logged;
  }
}

TEST_F(MenuTest, SupportContactsAreShownOnThePanelAndLoggedByTheFetcher) {
  backend.Answer(
      "/api/support",
      Answer(200, R"({"support":{"id":1,"telegram":"tc_help","whatsapp":"8801700000000",)"
                  R"("email":"help@example.com","status":1}})"));
  // Open rather than OpenQuietly, since the request count and log lines of the start-up are what
  // is checked next.
  Open();
  Run(0.3);
  // The fetcher fetched once when it was made, the panel not yet: it has not started.
  EXPECT_EQ(backend.To("/api/support").size(), 1u);
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Telegram: tc_help"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "WhatsApp: 8801700000000"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Email: help@example.com"));
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Status: Active"));
  Press(S::kOpenSupport);
  Run(0.3);
  // The first opening starts the panel, which sends its own request instead of reusing the
  // fetcher's result.
  EXPECT_EQ(backend.To("/api/support").size(), 2u);
  // The "@" is added by the panel; the fetcher's log line above has the name as received.
  EXPECT_EQ(Label(S::kSupportTelegram), "Telegram: @tc_help");
  EXPECT_EQ(Label(S::kSupportWhatsApp), "WhatsApp: 8801700000000");
  EXPECT_EQ(Label(S::kSupportEmail), "Email: help@example.com");
  EXPECT_TRUE(device.Log().Contains("Support JSON: {\"support\""));
}

TEST_F(MenuTest, SupportStatusOtherThanOneIsInactive) {
  OpenQuietly();
  // Only the number 1 means active. Zero, two, an absent status and the string "1" all read as
  // inactive. Each fragment is wrapped below into a body such as {"support":{"status":0}}.
  for (const char* status : {R"("status":0)", R"("status":2)", R"("x":1)", R"("status":"1")"}) {
    device.Log().Clear();
    backend.Answer("/api/support", Answer(200, std::string(R"({"support":{)") + status + "}}"));
    {
      auto scope = device.Build();  // wakes once its url is set, as in a scene
      device.CreateObject("Fetcher").AddComponent<backend::SupportFetcher>().url =
          kBase + "/api/support";
    }
    Run(0.3);
    EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Status: Inactive")) << status;
  }
}

TEST_F(MenuTest, SupportPanelFillsTheLabelsItHas) {
  OpenQuietly();
  backend.Answer("/api/support",
                 Answer(200, R"({"support":{"telegram":"t","whatsapp":"w","email":"e"}})"));
  auto& object = device.CreateObject("Panel");
  // No Build scope is needed here, unlike for the fetcher: the panel fetches when it starts, which
  // comes after the fields below are set.
  auto& panel = object.AddComponent<backend::SupportPanel>();
  panel.url = kBase + "/api/support";
  // The answer also carries an email, but no label is given for it, so the panel has to fill the
  // two it has and pass over the third.
  panel.TelegramTxt = &device.CreateObject("T", &object).AddComponent<platform::Text>();
  panel.WhatsAppTxt = &device.CreateObject("W", &object).AddComponent<platform::Text>();
  Run(0.3);
  EXPECT_EQ(panel.TelegramTxt->text, "Telegram: @t");
  EXPECT_EQ(panel.WhatsAppTxt->text, "WhatsApp: w");
  // Failures leave the labels as they were.
  for (const auto& answer : {Answer(200, R"({"status":1})"), Unreachable()}) {
    device.Log().Clear();
    backend.Answer("/api/support", answer);
    // A new panel is made for each failure because the request comes from a panel's start. It
    // borrows the first panel's label, so any overwriting would show there.
    auto& again = device.CreateObject("Again").AddComponent<backend::SupportPanel>();
    again.url = kBase + "/api/support";
    again.TelegramTxt = panel.TelegramTxt;
    Run(0.3);
    EXPECT_EQ(panel.TelegramTxt->text, "Telegram: @t");
  }
  // The log is cleared at the start of each pass, so this line stems from the last one, the
  // transport failure.
  EXPECT_TRUE(Logged(DeviceLog::Level::Error,
                     "Error fetching support info: Cannot connect to destination host"));
}

}  // namespace
}  // namespace wallet::testing
