/*
 * Drives the LogInStatuts and NotificationStatus banners on a headless device and checks what a
 * user would see and be able to tap. MakeBanner builds and wires a banner, ShowLog puts a coloured
 * message on it, and Run moves device time so that slides and timers advance. Taps enter through
 * the device's event system and end in a recording URL opener, so the tests can read back which
 * addresses were opened. The banner instances are looked up per device, and the fixture gives each
 * test its own device.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/RichText.h"
#include "tests/ui/UiFixture.h"
#include "ui/LogInStatuts.h"
#include "ui/NotificationStatus.h"
#include "ui/SupportLinks.h"
#include "ui/TimedDeactivator.h"

namespace ui {
namespace {

using platform::Color32;
using platform::GameObject;
using platform::RichText;
using platform::Vec3;
using Span = RichText::Span;
using Result = platform::EventSystem::Result;

// The panel moves down by 80 units, so a y strictly between 40 and 120 means the slide is still
// under way.
constexpr Vec3 kStart{0, 120, 0};
constexpr Vec3 kEnd{0, 40, 0};
// Link spans are expected in this colour whatever colour the caller passes to ShowLog.
constexpr Color32 kBlue{0, 0, 255, 255};

// Canvas (banner component) / StatusPanel (the banner) / Text (the rich-text message).
template <class Banner>
struct BannerObjects {
  // These pointers own nothing. They stay usable only as long as the device keeps the objects they
  // point into.
  Banner* banner;
  GameObject* panel;
  RichText* label;
};

// Works for either banner kind, since both have the same four fields to wire. A different root
// name lets several banners live on one device.
template <class Banner>
BannerObjects<Banner> MakeBanner(platform::Device& device, const std::string& root = "Canvas") {
  // The scope stays open until the fields below are set. Tests find the panel already inactive on
  // return, without a frame having run, so the banner's start-up must see statusPanel, which is
  // still unset when AddComponent returns.
  auto scope = device.Build();
  GameObject& canvas = device.CreateObject(root);
  GameObject& panel = device.CreateObject("StatusPanel", &canvas);
  GameObject& text = device.CreateObject("Text", &panel);
  RichText& label = text.AddComponent<RichText>();
  Banner& banner = canvas.AddComponent<Banner>();
  banner._statusLog = &label;
  banner.statusPanel = &panel;
  banner.startYPose = kStart;
  banner.endYPose = kEnd;
  return {&banner, &panel, &label};
}

class StatusBannerTest : public testing::UiTest {};

TEST_F(StatusBannerTest, MessageIsColouredAndItsAddressIsABlueBoldUnderlinedLink) {
  auto b = MakeBanner<LogInStatuts>(device);
  b.banner->ShowLog("Update at https://example.com/app now", Color32::Red());

  EXPECT_EQ(b.label->color, Color32::Red());
  // The blanks on both sides stay in the red spans, so the address ends at the blank. Its last
  // field is the link target, which is empty for ordinary text.
  const std::vector<Span> expected = {
      {"Update at ", Color32::Red(), false, false, ""},
      {"https://example.com/app", kBlue, true, true, "https://example.com/app"},
      {" now", Color32::Red(), false, false, ""},
  };
  EXPECT_EQ(b.label->Spans(), expected);
  EXPECT_EQ(b.label->PlainText(), "Update at https://example.com/app now");
}

TEST_F(StatusBannerTest, MessageWithoutAddressIsShownUnchangedInEachCallerColour) {
  auto b = MakeBanner<LogInStatuts>(device);
  // The same banner is reused for the three colours, so a colour left over from the previous
  // message would show up here.
  for (Color32 colour : {Color32::Green(), Color32::Red(), Color32::Black()}) {
    b.banner->ShowLog("Sign in successful", colour);
    EXPECT_EQ(b.label->text, "Sign in successful");
    EXPECT_EQ(b.label->color, colour);
    // Has to be an ASSERT, because the next line indexes the first span.
    ASSERT_EQ(b.label->Spans().size(), 1u);
    EXPECT_EQ(b.label->Spans()[0].color, colour);
  }
}

TEST_F(StatusBannerTest, TappingTheAddressOpensItAndOtherTextDoesNot) {
  auto b = MakeBanner<NotificationStatus>(device);
  // The quotes, ampersand, semicolon and bracket could end a link target early or be rewritten on
  // the way. Comparing the opened string with the whole of this one shows that it arrives intact.
  const std::string odd = "https://example.com/a?b=\"c\"&d='e';$(f)";
  b.banner->ShowLog("New table https://example.com/t and " + odd, Color32::Black());

  // Character 0 is the N of "New", outside both links, so the tap is not taken and nothing reaches
  // the opener.
  EXPECT_FALSE(b.label->TapCharacter(0));
  EXPECT_TRUE(media.urls->Opened().empty());
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", "https://example.com/t"),
            Result::Done);
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", odd), Result::Done);
  EXPECT_EQ(media.urls->Opened(), (std::vector<std::string>{"https://example.com/t", odd}));
}

TEST_F(StatusBannerTest, HiddenOrDisabledBannerOpensNothing) {
  auto b = MakeBanner<LogInStatuts>(device);
  b.banner->ShowLog("https://example.com", Color32::Green());
  b.banner->deActive();
  // deActive switches the panel off, and the label is its child, so the tap does not get as far as
  // the link.
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", "https://example.com"),
            Result::Inactive);
  // The message still on screen, but the banner itself switched off: taps are not its to open.
  b.panel->SetActive(true);
  // The banner component sits on the canvas, not on the panel, so disabling it leaves the label
  // visible and tappable. Done therefore says only that the label took the tap, and the empty list
  // below shows that nobody opened the address.
  b.banner->SetEnabled(false);
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", "https://example.com"),
            Result::Done);
  EXPECT_TRUE(media.urls->Opened().empty());
}

TEST_F(StatusBannerTest, SlidesFromStartToEndInAThirdOfASecondAndStays) {
  auto b = MakeBanner<LogInStatuts>(device);
  EXPECT_FALSE(b.panel->activeSelf());
  b.banner->ShowLog("hello", Color32::Green());
  EXPECT_TRUE(b.panel->activeSelf());
  // The panel has to be placed at the start in the same call that shows it, otherwise one frame
  // would draw it at its old position.
  EXPECT_EQ(b.panel->LocalPosition(), kStart);
  Run(0.1);
  const float y = b.panel->LocalPosition().y;
  EXPECT_LT(y, kStart.y);
  EXPECT_GT(y, kEnd.y);
  // Now 0.3 s after ShowLog. The comparison is exact, so the slide has to finish on kEnd itself
  // and not merely near it.
  Run(0.2);
  EXPECT_EQ(b.panel->LocalPosition(), kEnd);
  // No timer of its own: still there long after.
  Run(30);
  EXPECT_TRUE(b.panel->activeSelf());
  EXPECT_EQ(b.label->text, "hello");
}

TEST_F(StatusBannerTest, SecondMessageRestartsTheSlideFromTheStart) {
  auto b = MakeBanner<LogInStatuts>(device);
  b.banner->ShowLog("first", Color32::Green());
  Run(0.1);
  ASSERT_NE(b.panel->LocalPosition(), kStart);
  b.banner->ShowLog("second", Color32::Red());
  EXPECT_EQ(b.panel->LocalPosition(), kStart);
  // A first slide left running would go on writing the position of the same panel and fight with
  // the second one.
  EXPECT_EQ(device.Tweens().Count(), 1u) << "the first slide still runs";
  EXPECT_EQ(b.label->text, "second");
  EXPECT_EQ(b.label->color, Color32::Red());
  // The first slide would have ended 0.2 s from here; the restarted one has not.
  Run(0.2);
  EXPECT_NE(b.panel->LocalPosition(), kEnd);
  Run(0.1);
  EXPECT_EQ(b.panel->LocalPosition(), kEnd);
}

TEST_F(StatusBannerTest, EachKindHasItsOwnFirstLiveInstanceAndCreationHidesTheBanner) {
  auto first = MakeBanner<LogInStatuts>(device, "A");
  auto second = MakeBanner<LogInStatuts>(device, "B");
  auto notice = MakeBanner<NotificationStatus>(device, "C");
  // Each kind keeps its own slot. The second LogInStatuts does not displace the first, and the
  // NotificationStatus does not touch the slot of the other kind.
  EXPECT_EQ(LogInStatuts::instance.Get(device), first.banner);
  EXPECT_EQ(NotificationStatus::instance.Get(device), notice.banner);
  // The panels were active when authored; every banner starts hidden.
  EXPECT_FALSE(second.panel->activeSelf());

  // Banner B is still alive at this point but is not promoted: the slot reads null until a new
  // banner, D, is created and takes it. first.banner must not be used from here on.
  device.Destroy(first.banner->gameObject());
  device.Step();
  EXPECT_EQ(LogInStatuts::instance.Get(device), nullptr);
  auto third = MakeBanner<LogInStatuts>(device, "D");
  EXPECT_EQ(LogInStatuts::instance.Get(device), third.banner);
}

TEST_F(StatusBannerTest, DeActiveHidesAndCancelsItsPendingCall) {
  auto b = MakeBanner<LogInStatuts>(device);
  // A plain pointer, so that the delayed call below captures it by value.
  LogInStatuts* banner = b.banner;
  b.banner->ShowLog("first", Color32::Green());
  // The call is registered under the name "deActive", due at 2 s. Hiding the banner by hand has to
  // withdraw the call pending under that same name.
  banner->Invoke("deActive", 2.0, [banner] { banner->deActive(); });
  Run(1.0);
  banner->deActive();
  EXPECT_FALSE(b.panel->activeSelf());
  EXPECT_FALSE(banner->IsInvoking("deActive"));
  // The withdrawn call must not hide the next message when its time comes.
  banner->ShowLog("second", Color32::Green());
  // Time goes from 1 s to 3 s and so passes the 2 s mark at which the withdrawn call was due.
  Run(2.0);
  EXPECT_TRUE(b.panel->activeSelf());
}

TEST_F(StatusBannerTest, TimedDeactivatorOnTheBannerHidesItThreeSecondsAfterItShows) {
  auto b = MakeBanner<LogInStatuts>(device);
  GameObject& shade = device.CreateObject("Shade");
  {
    // Keeps start-up back until deactivateThisAlso is set. The panel is inactive at this point, so
    // the three seconds count from ShowLog and not from adding the timer.
    auto scope = device.Build();
    auto& timer = b.panel->AddComponent<TimedDeactivator>();
    timer.deactivateThisAlso = &shade;
  }
  b.banner->ShowLog("Saved", Color32::Green());
  // 2.9 s and then 3.1 s bracket the three-second limit, with a margin on each side for the frame
  // length.
  Run(2.9);
  EXPECT_TRUE(b.panel->activeSelf());
  EXPECT_TRUE(shade.activeSelf());
  Run(0.2);
  EXPECT_FALSE(b.panel->activeSelf());
  EXPECT_FALSE(shade.activeSelf());
}

TEST_F(StatusBannerTest, UnwiredBannerLogsAndDropsTheMessage) {
  GameObject& object = device.CreateObject("Bare");
  // Added without a label or panel, so both calls below run with nothing wired and must get
  // through without touching either.
  auto& banner = object.AddComponent<LogInStatuts>();
  banner.ShowLog("lost", Color32::Red());
  banner.deActive();
  // The count is exactly one: ShowLog reports the dropped message, and deActive does not add a
  // second copy.
  EXPECT_EQ(device.Log().Count(platform::DeviceLog::Level::Error,
                               "LogInStatuts: banner is not wired, message dropped"),
            1);
}

TEST_F(StatusBannerTest, OnlyWebLinksAndTheOperatorsSupportLinksAreOpened) {
  SupportLinks links;
  links.SupportMailtoUrl = "mailto:help@example.com";
  links.SupportTelegramUrl = "tg://resolve?domain=threecard";
  // MayOpen is given the device and finds the operator's links there, so they must be installed
  // before the cases run.
  SupportLinks::Install(device, links);
  struct Case {
    std::string target;
    bool opens;
  };
  // The web scheme is matched without regard to case, needs "://" and needs something after it. A
  // leading blank is not trimmed away. Other schemes pass only when the target is one of the two
  // links installed above, so a different mailto address is refused.
  const std::vector<Case> cases = {
      {"https://example.com/a", true},
      {"http://example.com/b", true},
      {"HTTPS://EXAMPLE.COM/c", true},
      {"mailto:help@example.com", true},
      {"tg://resolve?domain=threecard", true},
      {"file:///etc/passwd", false},
      {"smb://host/share", false},
      {"javascript:alert(1)", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"mailto:someone@example.com", false},  // not the operator's
      {"https://", false},
      {"https:example.com", false},
      {" https://example.com", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusBanner::MayOpen(device, c.target), c.opens) << c.target;

  // Backend text is rich text: it may carry link mark-up of its own, with any scheme.
  auto b = MakeBanner<NotificationStatus>(device);
  // One link target is in quotes and the other is not, so both spellings of the mark-up have to be
  // read.
  b.banner->ShowLog(
      "Read <link=\"file:///etc/passwd\">this</link> or <link=mailto:help@example.com>mail "
      "us</link>",
      Color32::Black());
  // Done is returned for the refused link as well. The decision falls after the tap was delivered,
  // so a refusal can be seen only in the opened list and in the log.
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", "file:///etc/passwd"), Result::Done);
  EXPECT_EQ(device.Events().TapLink("Canvas/StatusPanel/Text", "mailto:help@example.com"),
            Result::Done);
  EXPECT_EQ(media.urls->Opened(), std::vector<std::string>{"mailto:help@example.com"});
  EXPECT_EQ(device.Log().Count(platform::DeviceLog::Level::Warning,
                               "NotificationStatus: refused to open link file:///etc/passwd"),
            1);
}

TEST_F(StatusBannerTest, EachMessageGetsTheTimersFullTime) {
  auto b = MakeBanner<LogInStatuts>(device);
  {
    auto scope = device.Build();
    b.panel->AddComponent<TimedDeactivator>();
  }
  b.banner->ShowLog("first", Color32::Green());
  Run(2.9);
  // The panel is still active here, so showing it again is no change of state. The timer has to
  // restart all the same.
  b.banner->ShowLog("second", Color32::Green());
  // That makes 5.8 s since the first message but only 2.9 s since the second, so a count still
  // running from the first would have hidden the panel by now.
  Run(2.9);
  EXPECT_TRUE(b.panel->activeSelf()) << "the second message was cut short";
  EXPECT_EQ(b.label->text, "second");
  Run(0.2);
  EXPECT_FALSE(b.panel->activeSelf());
}

TEST_F(StatusBannerTest, LabelReadsFollowEveryChangeOfTextOrColour) {
  auto b = MakeBanner<LogInStatuts>(device);
  b.banner->ShowLog("see https://a.example", Color32::Red());
  EXPECT_EQ(b.label->PlainText(), "see https://a.example");
  // "see " takes characters 0 to 3 and the address starts at 4, so character 5 lies inside the
  // link.
  EXPECT_EQ(b.label->LinkAtCharacter(5), "https://a.example");
  // Written straight to the label, not through ShowLog, so whatever was worked out from the old
  // text must not be served again.
  b.label->text = "plain";
  EXPECT_EQ(b.label->PlainText(), "plain");
  EXPECT_EQ(b.label->LinkAtCharacter(1), "");
  // The text stays the same here, so a change of colour alone must also refresh the spans.
  b.label->color = Color32::Green();
  ASSERT_EQ(b.label->Spans().size(), 1u);
  EXPECT_EQ(b.label->Spans()[0].color, Color32::Green());
}

}  // namespace
}  // namespace ui
