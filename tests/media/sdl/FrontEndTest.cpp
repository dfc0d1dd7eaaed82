// The desktop front end on SDL's offscreen driver: every screen draws, fits, and answers the
// pointer the way a finger on a phone would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ShotsCommandTour.h"
#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "backend/ScreenFeedback.h"
#include "bots/TableBot.h"
#include "cards/GameState.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/media/HeadlessAudio.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/media/ToneSynth.h"
#include "platform/media/sdl/Contrast.h"
#include "platform/media/sdl/SdlAudio.h"
#include "platform/media/sdl/SdlFrontEnd.h"
#include "platform/media/sdl/SdlPictures.h"
#include "platform/media/sdl/WidgetGallery.h"
#include "platform/net/RoomTransport.h"
#include "platform/net/relay/RelayTransport.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/GameScene.h"
#include "scenes/MainMenuScene.h"
#include "scenes/MenuStakeControls.h"
#include "scenes/PlayerScreenHints.h"
#include "scenes/SignInScene.h"
#include "sim/FullFlowSim.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/TableRules.h"
#include "table/chipPanel.h"
#include "ui/LogInStatuts.h"

namespace platform::sdl {
namespace {

using scenes::SignInScene;
using Kind = WidgetLayout::Kind;

constexpr const char* kBannerAddress = "https://example.org/support";

void OpenSignIn(Device& d) {
  d.Scenes().LoadScene(SignInScene::kBuildIndex);
  d.RunFor(0.1);
}

void ShowBanner(Device& d) {
  auto* banner = ui::LogInStatuts::instance.Get(d);
  ASSERT_NE(banner, nullptr);
  banner->ShowLog(std::string("Account locked. Contact support: ") + kBannerAddress,
                  Color32::Red());
  d.RunFor(0.5);  // the slide
}

bool SceneUp(Device& d, int index) {
  return d.Scenes().ActiveIndex() == index && d.Scenes().IsSceneStarted() &&
         !d.Scenes().IsLoadPending();
}

bool Shown(Device& d, const char* path) {
  auto* o = d.Find(path);
  return o && o->activeInHierarchy();
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {800, 450}};

class FrontEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  FrontEndTest() : media(HeadlessMedia::Install(device.GetServices(), device.GetClock())) {
    dir = std::filesystem::temp_directory_path() /
          ("threecard-fe-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto& s = device.GetServices();
    s.Set<store::SettingsStore>(std::make_shared<store::SettingsStore>(dir));
    s.Set<store::CredentialStore>(std::make_shared<store::CredentialStore>(dir));
    backend::ApiSettings::Install(device, "https://api.test");
    http::HttpService::Install(
        device, std::make_shared<http::InProcessHttpClient>(
                    device.GetClock(),
                    [](const http::HttpRequest&) {
                      return http::HttpResponse{http::HttpResult::ConnectionError, 0, {}, "down"};
                    },
                    0.1));
    SignInScene::Register(device);
  }
  ~FrontEndTest() override {
    window.reset();
    std::filesystem::remove_all(dir);
  }

  void OpenWindow(Size size) {
    SdlFrontEnd::Options options;
    options.hidden = true;
    options.offscreen = true;
    options.vsync = false;
    options.width = size.w;
    options.height = size.h;
    std::string error;
    window.reset();
    window = SdlFrontEnd::Open(options, &error);
    ASSERT_NE(window, nullptr) << error;
  }
  SdlRenderer& Renderer() { return window->GetRenderer(); }

  // A left click at a canvas point, sent as the window's own mouse events.
  void Click(float cx, float cy) { Click(device, cx, cy); }
  void Click(Device& d, float cx, float cy) {
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(SDL_GetRenderer(window->Window()), &ww, &wh);
    const float scale = std::min(ww / 1280.0f, wh / 720.0f);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>((ww - 1280 * scale) / 2 + cx * scale);
    e.button.y = static_cast<int>((wh - 720 * scale) / 2 + cy * scale);
    window->Handle(d, e);
    e.type = SDL_MOUSEBUTTONUP;
    window->Handle(d, e);
  }
  // Clicks the middle of an object's box as laid out on `d` now; false when it is not on screen.
  bool ClickCentre(Device& d, const std::string& path) {
    Renderer().Relayout(d);
    const auto* item = Renderer().Layout().Find(d.Find(path));
    if (!item)
      return false;
    const Box b = item->box;
    Click(d, b.x + b.w / 2, b.y + b.h / 2);
    return true;
  }
  // A copy: the layout is rebuilt by every click.
  WidgetLayout::Item ItemAt(const char* path) {
    Renderer().Relayout(device);
    const auto* item = Renderer().Layout().Find(device.Find(path));
    EXPECT_NE(item, nullptr) << path;
    return item ? *item : WidgetLayout::Item{};
  }
  void ClickCentre(const char* path) {
    const Box b = ItemAt(path).box;
    Click(b.x + b.w / 2, b.y + b.h / 2);
  }

  // A table where the demo account's phone is played by the test's clicks, not by a bot.
  static sim::FullFlowOptions PersonPlays(uint64_t seed) {
    sim::FullFlowOptions options;
    options.seed = seed;
    options.humanDemo = [](Device&) {};
    return options;
  }
  // The person signs in through the window: once the sign-in screen is up, its phone and
  // password typed and the button clicked; until the main menu is up.
  void SignInByClicks(sim::FullFlowSim& sim, sim::FullFlowSim::Player& person) {
    Device& d = *person.device;
    ASSERT_TRUE(sim.RunUntil([&] { return SceneUp(d, SignInScene::kBuildIndex); }, 5));
    sim.Run(0.2);
    d.Events().Type(SignInScene::kPhone, person.phone);
    d.Events().Type(SignInScene::kPassword, person.password);
    ASSERT_TRUE(ClickCentre(d, SignInScene::kSignIn));
    ASSERT_TRUE(sim.RunUntil([&] { return SceneUp(d, scenes::MainMenuScene::kBuildIndex); }, 20));
  }
  // The person clicks the main menu's button of `stake`; until the table's scene is up.
  void PickStakeByClick(sim::FullFlowSim& sim, Device& d, int32_t stake) {
    ASSERT_TRUE(ClickCentre(d, std::string(scenes::MainMenuScene::kStakeButtons) + "/" +
                                   scenes::StakeButtonName(stake)));
    ASSERT_TRUE(sim.RunUntil([&] { return SceneUp(d, scenes::GamePaths::kBuildIndex); }, 60));
  }

  Device device;
  HeadlessMedia media;
  std::filesystem::path dir;
  std::unique_ptr<SdlFrontEnd> window;
};

// What is wrong with the frame just drawn: a label wider or taller than its box, a reachable
// button off the canvas or over another one.
std::vector<std::string> LayoutFaults(const SdlRenderer& renderer) {
  std::vector<std::string> faults;
  for (const auto& t : renderer.DrawnTexts())
    // Half a pixel of slack for rounding between window and canvas pixels.
    if (t.width > t.box.w + 0.5f || t.height > t.box.h + 0.5f)
      faults.push_back("text overflows: " + t.object->Path());
  std::vector<const WidgetLayout::Item*> buttons;
  for (const auto& item : renderer.Layout().Items()) {
    if (item.kind != Kind::Button || !item.reachable)
      continue;
    const Box& b = item.box;
    if (b.x < 0 || b.y < 0 || b.x + b.w > 1280 || b.y + b.h > 720)
      faults.push_back("off the canvas: " + item.object->Path());
    for (const auto* other : buttons)
      if (b.Overlaps(other->box))
        faults.push_back(item.object->Path() + " over " + other->object->Path());
    buttons.push_back(&item);
  }
  return faults;
}

// Every state of the screen tour (the sign-in screens, then the demo account's phone at a real
// table and on its wallet screens) draws without an error, fits, and keeps its buttons apart, at
// the desktop size and at a small window's.
TEST_F(FrontEndTest, EveryTourStateDrawsFitsAndKeepsItsButtonsApartAtBothSizes) {
  for (Size size : kSizes) {
    OpenWindow(size);
    std::vector<std::string> visited;
    std::ostringstream err;
    const auto missed = app::ShotTour::Run(
        *window, "",
        [&](const std::string& state, Device& phone) {
          visited.push_back(state);
          const std::string where = state + " at " + std::to_string(size.w);
          Renderer().RequestCapture();
          ASSERT_TRUE(Renderer().Draw(phone)) << where;
          auto picture = Renderer().Capture();
          ASSERT_TRUE(picture.has_value()) << where;
          EXPECT_EQ(picture->width, size.w);
          EXPECT_EQ(picture->height, size.h);
          for (const auto& entry : phone.Log().Entries())
            EXPECT_NE(entry.level, DeviceLog::Level::Error) << where << ": " << entry.text;
          // Something beyond the backdrop was drawn: a screen of one colour is a failed draw.
          const uint32_t* px = reinterpret_cast<const uint32_t*>(picture->pixels.data());
          int differing = 0;
          for (int i = 0; i < size.w * size.h; i += 97)
            differing += px[i] != px[0];
          EXPECT_GT(differing, 50) << where;
          ASSERT_FALSE(Renderer().DrawnTexts().empty()) << where;
          EXPECT_EQ(LayoutFaults(Renderer()), std::vector<std::string>{}) << where;
          bool reachable = false;
          for (const auto& item : Renderer().Layout().Items())
            reachable |= item.kind == Kind::Button && item.reachable;
          EXPECT_TRUE(reachable) << where << ": no button can be pressed";
          Renderer().State() = SdlRenderer::Interaction{};
        },
        err);
    EXPECT_TRUE(missed.empty()) << err.str();
    EXPECT_EQ(visited.size(), app::ShotTour::States().size()) << err.str();
  }
}

// The checks above can fail: a caption far too long for its button overflows, and a button
// moved onto another overlaps it.
TEST_F(FrontEndTest, AnOverlongCaptionAndOverlappingButtonsAreReported) {
  OpenWindow({800, 450});
  WidgetGallery::Build(device);
  device.Step();
  ASSERT_TRUE(Renderer().Draw(device));
  ASSERT_EQ(LayoutFaults(Renderer()), std::vector<std::string>{});
  device.Find(WidgetGallery::kEnabled)->FindChild("Caption")->GetComponent<Text>()->text =
      std::string(200, 'W');
  ASSERT_TRUE(Renderer().Draw(device));
  const auto overflow = LayoutFaults(Renderer());
  ASSERT_EQ(overflow.size(), 1u);
  EXPECT_EQ(overflow[0].rfind("text overflows: ", 0), 0u) << overflow[0];

  device.Find(WidgetGallery::kEnabled)->FindChild("Caption")->GetComponent<Text>()->text = "Play";
  const Box a = ItemAt(WidgetGallery::kEnabled).box;
  const Box b = ItemAt(WidgetGallery::kDisabled).box;
  device.Find(WidgetGallery::kDisabled)->SetLocalPosition({a.x - b.x + 5, b.y - a.y - 5, 0});
  ASSERT_TRUE(Renderer().Draw(device));
  bool overlap = false;
  for (const auto& fault : LayoutFaults(Renderer()))
    overlap |= fault.find(" over ") != std::string::npos;
  EXPECT_TRUE(overlap);
}

TEST_F(FrontEndTest, TappingTheBannerLinkOpensItsAddressAndOtherTextDoesNot) {
  for (Size size : kSizes) {
    media.urls->Clear();
    OpenWindow(size);
    device.Scenes().LoadScene(SignInScene::kBuildIndex);
    device.RunFor(0.1);
    ShowBanner(device);
    ASSERT_TRUE(Renderer().Draw(device));
    const WidgetLayout::Item message = ItemAt(SignInScene::kBannerMessage);
    ASSERT_EQ(message.kind, Kind::RichText);
    const std::string plain =
        device.Find(SignInScene::kBannerMessage)->GetComponent<RichText>()->PlainText();
    float x = 0, y = 0;
    // On the word "locked": no link there.
    ASSERT_TRUE(message.flow->PointOf(plain.find("locked") + 2, x, y));
    Click(message.box.x + x, message.box.y + y + message.flow->LineHeight() / 2);
    EXPECT_TRUE(media.urls->Opened().empty());
    // On the address itself, a few characters in.
    ASSERT_TRUE(message.flow->PointOf(plain.find("https") + 4, x, y));
    Click(message.box.x + x + 2, message.box.y + y + message.flow->LineHeight() / 2);
    EXPECT_EQ(media.urls->Opened(), std::vector<std::string>{kBannerAddress}) << size.w;
    device.Scenes().LoadScene(SignInScene::kBuildIndex);
    device.RunFor(0.1);
  }
}

TEST_F(FrontEndTest, ADisabledOrCoveredButtonIgnoresClicksAndAnEnabledOneAnswers) {
  OpenWindow({1280, 720});
  WidgetGallery::Build(device);
  device.Step();
  int play = 0, locked = 0;
  device.Find(WidgetGallery::kEnabled)->GetComponent<Button>()->onClick.Connect([&] { ++play; });
  device.Find(WidgetGallery::kDisabled)->GetComponent<Button>()->onClick.Connect([&] { ++locked; });
  ClickCentre(WidgetGallery::kDisabled);
  ClickCentre(WidgetGallery::kEnabled);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(play, 1);

  // Under the registration card, the sign-in card's own buttons cannot be reached.
  device.Scenes().LoadScene(SignInScene::kBuildIndex);
  device.RunFor(0.1);
  ClickCentre(SignInScene::kOpenRegister);
  ASSERT_TRUE(device.Find(SignInScene::kRegisterPanel)->activeSelf());
  int reset = 0;
  device.Find(SignInScene::kOpenReset)->GetComponent<Button>()->onClick.Connect([&] { ++reset; });
  const Box forgot = ItemAt(SignInScene::kOpenReset).box;
  EXPECT_FALSE(ItemAt(SignInScene::kOpenReset).reachable);
  Click(forgot.x + forgot.w / 2, forgot.y + forgot.h / 2);
  EXPECT_EQ(reset, 0);
  EXPECT_FALSE(device.Find(SignInScene::kResetPanel)->activeSelf());

  // Pressed, then its card goes away before the finger lifts: the tap lands on nothing.
  int back = 0;
  device.Find(SignInScene::kRegBack)->GetComponent<Button>()->onClick.Connect([&] { ++back; });
  const Box b = ItemAt(SignInScene::kRegBack).box;
  window->PointerDown(device, b.x + b.w / 2, b.y + b.h / 2);
  device.Find(SignInScene::kRegisterPanel)->SetActive(false);
  window->PointerUp(device, b.x + b.w / 2, b.y + b.h / 2);
  EXPECT_EQ(back, 0);
}

TEST_F(FrontEndTest, TogglesFlipAndDropDownsOpenAndChooseUnderThePointer) {
  OpenWindow({800, 450});
  WidgetGallery::Build(device);
  device.Step();
  auto* toggle = device.Find(WidgetGallery::kToggle)->GetComponent<Toggle>();
  auto* stake = device.Find(WidgetGallery::kStake)->GetComponent<Dropdown>();
  std::vector<int> chosen;
  stake->onValueChanged.Connect([&](int v) { chosen.push_back(v); });
  ASSERT_TRUE(toggle->isOn());
  ClickCentre(WidgetGallery::kToggle);
  EXPECT_FALSE(toggle->isOn());

  const Box box = ItemAt(WidgetGallery::kStake).box;
  ClickCentre(WidgetGallery::kStake);
  ASSERT_TRUE(Renderer().Draw(device));
  EXPECT_EQ(Renderer().State().openDropdown.Get(), device.Find(WidgetGallery::kStake));
  // The fifth option's row, below the box: rows are as tall as DropdownOptionAt says.
  float y = box.y + box.h + 1;
  while (Renderer().DropdownOptionAt(box.x + 10, y) != 4 && y < 720)
    y += 4;
  Click(box.x + 10, y + 2);
  EXPECT_EQ(chosen, std::vector<int>{4});
  EXPECT_EQ(stake->SelectedText(), "1000");
  EXPECT_EQ(Renderer().State().openDropdown.Get(), nullptr);

  // Not interactable: the list does not open.
  stake->interactable = false;
  ClickCentre(WidgetGallery::kStake);
  EXPECT_EQ(Renderer().State().openDropdown.Get(), nullptr);
}

TEST_F(FrontEndTest, TypingEditsTheFocusedFieldAndEnterEndsTheEdit) {
  OpenWindow({1280, 720});
  OpenSignIn(device);
  auto* phone = device.Find(SignInScene::kPhone)->GetComponent<InputField>();
  auto* password = device.Find(SignInScene::kPassword)->GetComponent<InputField>();
  std::vector<std::string> ended;
  phone->onEndEdit.Connect([&](const std::string& t) { ended.push_back(t); });
  ClickCentre(SignInScene::kPhone);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "0171x", sizeof e.text.text);
  window->Handle(device, e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_BACKSPACE;
  window->Handle(device, e);
  EXPECT_EQ(phone->text(), "0171");
  EXPECT_TRUE(ended.empty());
  e.key.keysym.sym = SDLK_RETURN;
  window->Handle(device, e);
  EXPECT_EQ(ended, std::vector<std::string>{"0171"});

  // A password shows one mask per character, a Bangla one included.
  ClickCentre(SignInScene::kPassword);
  e = {};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "কখ1", sizeof e.text.text);
  window->Handle(device, e);
  EXPECT_EQ(password->text(), "কখ1");
  EXPECT_EQ(SdlRenderer::Shown(*device.Find(SignInScene::kPassword)), "\u2022\u2022\u2022");

  // Typing that arrives after the field's panel was hidden changes nothing, and Escape is the
  // back key again.
  device.Find(SignInScene::kPassword)->Parent()->SetActive(false);
  window->Handle(device, e);
  EXPECT_EQ(password->text(), "কখ1");
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  window->Handle(device, e);
  device.GetInput().BeginFrame();
  EXPECT_TRUE(device.GetInput().GetKeyDown(KeyCode::Escape));
}

TEST_F(FrontEndTest, EscapeIsTheBackKeyAndWindowStateDrivesPauseAndQuit) {
  OpenWindow({1280, 720});
  OpenSignIn(device);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  window->Handle(device, e);
  device.GetInput().BeginFrame();
  EXPECT_TRUE(device.GetInput().GetKeyDown(KeyCode::Escape));
  // The I key stays with developers.
  e.key.keysym.sym = SDLK_i;
  window->Handle(device, e);
  device.GetInput().BeginFrame();
  EXPECT_FALSE(device.GetInput().GetKeyDown(KeyCode::I));

  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  window->Handle(device, e);
  EXPECT_TRUE(device.App().IsPaused());
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  window->Handle(device, e);
  EXPECT_FALSE(device.App().IsPaused());
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  window->Handle(device, e);
  EXPECT_TRUE(device.App().IsPaused());
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  window->Handle(device, e);
  EXPECT_FALSE(device.App().IsPaused());

  e = {};
  e.type = SDL_QUIT;
  window->Handle(device, e);
  EXPECT_TRUE(device.App().QuitRequested());
  EXPECT_EQ(window->Run(device), 0);  // the loop ends at once on the quit path
}

// Every press on the sign-in screens answers: what is missing or wrong, in the banner or beside
// the box it is about, and never under an error left over from another dialog.
TEST_F(FrontEndTest, EverySignInAndRegisterPressSaysWhatIsWrong) {
  std::vector<std::string> posted;
  http::HttpService::Install(
      device, std::make_shared<http::InProcessHttpClient>(
                  device.GetClock(),
                  [&](const http::HttpRequest& r) {
                    posted.push_back(r.url);
                    return http::HttpResponse{
                        http::HttpResult::Success,
                        200,
                        R"({"OTP-status":200,"message":"Enter the code","user_id":7})",
                        {}};
                  },
                  0.1));
  OpenWindow({1280, 720});
  OpenSignIn(device);
  auto type = [&](const char* path, const char* text) {
    device.Find(path)->GetComponent<InputField>()->SetText(text);
  };
  auto press = [&](const char* path) {
    ClickCentre(path);
    device.RunFor(0.4);
  };
  auto banner = [&]() -> std::string {
    auto* o = device.Find(SignInScene::kBannerMessage);
    return o->activeInHierarchy() ? o->GetComponent<RichText>()->PlainText() : "";
  };
  const struct {
    const char* phone;
    const char* password;
    const char* said;
  } kEmpty[] = {{"", "", SignInScene::kEnterBoth},
                {"", "secret", SignInScene::kEnterPhone},
                {"01712345678", "", SignInScene::kEnterPassword}};
  for (const auto& c : kEmpty) {
    type(SignInScene::kPhone, c.phone);
    type(SignInScene::kPassword, c.password);
    press(SignInScene::kSignIn);
    EXPECT_EQ(banner(), c.said);
  }
  EXPECT_TRUE(posted.empty()) << "a form with an empty field is not sent";

  press(SignInScene::kOpenRegister);
  EXPECT_EQ(banner(), "") << "the sign-in's error does not stand over the new dialog";
  type(SignInScene::kRegName, "Rahim");
  type(SignInScene::kRegEmail, "rahim@example.org");
  type(SignInScene::kRegPhone, "01712345678");
  type(SignInScene::kRegPassword, "secret1");
  type(SignInScene::kRegConfirm, "secret2");
  auto termsError = [&] {
    return device.Find(SignInScene::kRegTermsError)->GetComponent<Text>()->text;
  };
  press(SignInScene::kRegSubmit);
  EXPECT_EQ(termsError(), "Please accept the terms and conditions.");
  press(SignInScene::kRegTerms);
  EXPECT_TRUE(device.Find(SignInScene::kRegTerms)->GetComponent<Toggle>()->isOn());
  EXPECT_EQ(termsError(), "") << "ticking the box answers the reminder";
  press(SignInScene::kRegSubmit);
  EXPECT_EQ(banner(), "Passwords do not match!");
  EXPECT_TRUE(posted.empty());

  // Through to the code step: it opens with the phone just registered, and can send again.
  type(SignInScene::kRegConfirm, "secret1");
  press(SignInScene::kRegSubmit);
  ASSERT_TRUE(Shown(device, SignInScene::kVerifyPanel));
  EXPECT_EQ(device.Find(SignInScene::kVerifyPhone)->GetComponent<InputField>()->text(),
            "01712345678");
  ASSERT_EQ(posted.size(), 1u);
  press(SignInScene::kVerifySendAgain);
  ASSERT_EQ(posted.size(), 2u) << "a fresh code is asked for";
  EXPECT_NE(posted[1].find("/api/register"), std::string::npos);
  EXPECT_EQ(banner(), "Registration successful.");
  press(SignInScene::kVerifyBack);
  EXPECT_EQ(banner(), "");
}

// Success and error messages are drawn readable on the banner, whatever pure colour the screen
// asks for: measured on the pixels drawn. The colours as given would not be.
TEST_F(FrontEndTest, StatusColoursAreDrawnWithReadableContrast) {
  OpenWindow({1280, 720});
  OpenSignIn(device);
  for (const Color32 asked : {backend::ScreenFeedback::kGreen, backend::ScreenFeedback::kRed,
                              backend::ScreenFeedback::kBlack}) {
    ui::LogInStatuts::instance.Get(device)->ShowLog("Registration successful.", asked);
    device.RunFor(0.5);
    Renderer().RequestCapture();
    Renderer().Draw(device);
    const auto picture = Renderer().Capture();
    ASSERT_TRUE(picture);
    const Box strip = ItemAt(SignInScene::kBanner).box;
    const Box text = ItemAt(SignInScene::kBannerMessage).box;
    auto pixel = [&](float x, float y) {
      const size_t i = (static_cast<size_t>(y) * picture->width + static_cast<size_t>(x)) * 4;
      return Color32{picture->pixels[i], picture->pixels[i + 1], picture->pixels[i + 2], 255};
    };
    const Color32 background = pixel(strip.x + 4, strip.y + 4);
    float best = 1;
    for (float y = text.y; y < text.y + text.h; ++y)
      for (float x = text.x; x < text.x + text.w; ++x)
        best = std::max(best, Contrast::Ratio(pixel(x, y), background));
    EXPECT_GE(best, Contrast::kReadable) << int(asked.r) << "," << int(asked.g);
    EXPECT_GE(Contrast::Ratio(Contrast::Readable(asked), Contrast::kLabelBackground),
              Contrast::kReadable);
  }
  EXPECT_LT(Contrast::Ratio(Color32::Green(), Color32::White()), Contrast::kReadable);
  EXPECT_LT(Contrast::Ratio(Color32::Red(), Color32::White()), Contrast::kReadable);
}

// The back key on the main menu asks first; asked, it takes the question back; only Quit signs
// out.
TEST_F(FrontEndTest, EscapeOnTheMainMenuAsksBeforeQuitting) {
  int signOuts = 0;
  http::HttpService::Install(
      device, std::make_shared<http::InProcessHttpClient>(
                  device.GetClock(),
                  [&](const http::HttpRequest& r) {
                    signOuts += r.url.find("/api/signout") != std::string::npos;
                    return http::HttpResponse{
                        http::HttpResult::Success, 200, R"({"status":200,"balance":"500"})", {}};
                  },
                  0.05));
  scenes::MainMenuScene::Register(device);
  GameObject& session = device.CreateObject("LoginManager");
  device.DontDestroyOnLoad(session);
  session.AddComponent<backend::LoginManager>().balance = "500";
  OpenWindow({1280, 720});
  device.Scenes().LoadScene(scenes::MainMenuScene::kBuildIndex);
  device.RunFor(0.5);
  auto escape = [&] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    window->Handle(device, e);
    device.RunFor(0.2);
  };
  escape();
  ASSERT_TRUE(Shown(device, scenes::MainMenuScene::kQuitConfirm));
  EXPECT_EQ(signOuts, 0);
  EXPECT_FALSE(device.App().QuitRequested());
  escape();
  EXPECT_FALSE(Shown(device, scenes::MainMenuScene::kQuitConfirm)) << "back again is Stay";
  escape();
  ClickCentre(scenes::MainMenuScene::kQuitStay);
  device.RunFor(0.2);
  EXPECT_FALSE(Shown(device, scenes::MainMenuScene::kQuitConfirm));
  EXPECT_EQ(signOuts, 0);
  escape();
  ClickCentre(scenes::MainMenuScene::kQuitYes);
  device.RunFor(0.5);
  EXPECT_GE(signOuts, 1);  // quitting tells the backend once more on its own
  EXPECT_TRUE(device.App().QuitRequested());
}

// A high-density display: the output has twice the pixels of the window's points. The layout is
// the same as at 1x, the text fits its boxes, and a click in points lands on what is under it.
TEST_F(FrontEndTest, AHighDensityOutputDrawsTheSameLayoutAndTakesClicksInPoints) {
  SdlFonts fonts;
  std::string error;
  ASSERT_TRUE(fonts.Load(&error)) << error;
  OpenSignIn(device);
  std::map<int, std::vector<Box>> boxes;
  for (const int density : {1, 2}) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1280 * density, 720 * density, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl, nullptr);
    {
      SdlRenderer renderer(sdl, fonts);
      renderer.SetWindowPoints(1280, 720);
      ASSERT_TRUE(renderer.Draw(device));
      EXPECT_EQ(LayoutFaults(renderer), std::vector<std::string>{}) << density << "x";
      for (const auto& item : renderer.Layout().Items())
        boxes[density].push_back(item.box);
      const auto* button = renderer.Layout().Find(device.Find(SignInScene::kSignIn));
      ASSERT_NE(button, nullptr);
      // The button's middle, in the window's points.
      const Box points = renderer.ToWindowPoints(button->box);
      float x = 0, y = 0;
      ASSERT_TRUE(renderer.ToCanvas(static_cast<int>(points.x + points.w / 2),
                                    static_cast<int>(points.y + points.h / 2), x, y));
      EXPECT_TRUE(button->box.Contains(x, y)) << density << "x: " << x << "," << y;
      EXPECT_NEAR(points.w, button->box.w, 1) << "a point is a canvas pixel at this size";
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
  }
  ASSERT_EQ(boxes[1].size(), boxes[2].size());
  for (size_t i = 0; i < boxes[1].size(); ++i) {
    EXPECT_NEAR(boxes[1][i].x, boxes[2][i].x, 1);
    EXPECT_NEAR(boxes[1][i].w, boxes[2][i].w, 1);
    EXPECT_NEAR(boxes[1][i].h, boxes[2][i].h, 1);
  }
}

// A frame that would look like the last one is not drawn again; a change, or a slide still
// under way, is.
TEST_F(FrontEndTest, OnlyFramesThatChangeAreDrawn) {
  OpenWindow({1280, 720});
  OpenSignIn(device);
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
  }
  window->Tick(device, 0);
  EXPECT_FALSE(window->Tick(device, 0));
  EXPECT_FALSE(window->Tick(device, 0));
  device.Find(SignInScene::kPhone)->GetComponent<InputField>()->SetText("0");
  EXPECT_TRUE(window->Tick(device, 0));
  EXPECT_FALSE(window->Tick(device, 0));
  ui::LogInStatuts::instance.Get(device)->ShowLog("Signed in", Color32::Green());
  int drawn = 0;
  for (int i = 0; i < 20; ++i)
    drawn += window->Tick(device, 0);
  EXPECT_GE(drawn, 5);  // the 0.3 s slide, frame by frame at 1/30 s
  EXPECT_FALSE(window->Tick(device, 0));
}

// The demo's person plays the demo account's seat with the mouse, every press a click in the
// window: sign in, the stake button, and a call when the turn comes; a click on the call
// controls once the turn has passed does nothing.
TEST_F(FrontEndTest, APersonPlaysTheDemoSeatWithClicks) {
  namespace paths = scenes::GamePaths;
  OpenWindow({1280, 720});
  sim::FullFlowSim sim(PersonPlays(5));
  ASSERT_TRUE(sim.Ok());
  auto& person = sim.AddDemoPlayer(10);
  ASSERT_EQ(person.bot, nullptr);
  Device& d = *person.device;
  ASSERT_NO_FATAL_FAILURE(SignInByClicks(sim, person));
  // A bot is at the table already when the person picks its stake.
  sim.AddPlayer("Rahim", 10000, 10);
  sim.Run(12);
  ASSERT_NO_FATAL_FAILURE(PickStakeByClick(sim, d, 10));
  ASSERT_TRUE(sim.RunUntil(
      [&] { return scenes::OwnSeat(d) && scenes::OwnSeat(d)->isTurn && Shown(d, paths::kCall); },
      120));
  Ref<table::PlayerController> seat(*scenes::OwnSeat(d));
  const int32_t before = seat->myChips;
  sim.Step();
  ASSERT_TRUE(ClickCentre(d, paths::kCall));
  sim.Run(0.5);
  ASSERT_TRUE(seat);
  EXPECT_LT(seat->myChips, before);
  EXPECT_FALSE(Shown(d, paths::kCall));
  // Where the call button was, a click finds nothing to press.
  const int32_t after = seat->myChips;
  Renderer().Relayout(d);
  EXPECT_EQ(Renderer().Layout().Find(d.Find(paths::kCall)), nullptr);
  Click(d, 1104, 500);
  sim.Step();
  EXPECT_EQ(seat->myChips, after);
}

// Bangla takes its letters from the Bengali font and the rest stays DejaVu, a joiner staying
// with the letters it joins so the conjunct is shaped whole.
TEST(SdlFontsTest, CharactersDejaVuLacksComeFromTheBengaliFont) {
  SdlFonts fonts;
  std::string error;
  ASSERT_TRUE(fonts.Load(&error)) << error;
  using P = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(fonts.Pieces("Rahim"), (P{{"Rahim", false}}));
  EXPECT_EQ(fonts.Pieces("রহিম উদ্দিন (Rahim)"),
            (P{{"রহিম", true}, {" ", false}, {"উদ্দিন", true}, {" (Rahim)", false}}));
  EXPECT_EQ(fonts.Pieces("ক\u200Dষ"), (P{{"ক\u200Dষ", true}}));
  // Drawn, the Bangla name is as wide as its letters, not a row of empty boxes.
  EXPECT_GT(fonts.Width("রহিম", 22, false), 20);
  SDL_Surface* s = fonts.Render("রহিম", 22, false, Color32::Black());
  ASSERT_NE(s, nullptr);
  EXPECT_GT(s->w, 20);
  SDL_FreeSurface(s);
}

// The eight player pictures tell apart by more than their background colour (hair, headwear,
// a beard, glasses, skin, shirt): with each one's background taken out, any two differ in a good
// share of the disc.
TEST(SdlPicturesTest, TheEightAvatarsDifferInMoreThanTheirBackground) {
  SdlFonts fonts;
  std::string error;
  ASSERT_TRUE(fonts.Load(&error)) << error;
  constexpr int kSide = 88;
  // Per pixel of the disc: 0 for background, else the colour with full alpha.
  std::vector<std::vector<uint32_t>> figure;
  int disc = 0;
  auto distance = [](uint32_t p, uint32_t q) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
    return d;
  };
  for (int n = 0; n < 8; ++n) {
    SDL_Surface* s = SdlPictures::Make("avatar/" + std::to_string(n), kSide, kSide, fonts);
    ASSERT_NE(s, nullptr) << n;
    ASSERT_EQ(s->format->format, SDL_PIXELFORMAT_ARGB8888);
    auto pixel = [&](int x, int y) {
      return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                               y * s->pitch)[x];
    };
    const uint32_t background = pixel(kSide / 2, 5);  // the top of the disc, above every head
    std::vector<uint32_t> out(kSide * kSide, 0);
    disc = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint32_t p = pixel(x, y);
        if ((p >> 24) < 250)
          continue;  // outside the disc, or its soft edge
        ++disc;
        if (distance(p, background) > 60)
          out[y * kSide + x] = p | 0xFF000000u;
      }
    SDL_FreeSurface(s);
    figure.push_back(std::move(out));
  }
  ASSERT_GT(disc, kSide * kSide / 2);
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      int differ = 0;
      for (size_t i = 0; i < figure[a].size(); ++i) {
        const uint32_t p = figure[a][i], q = figure[b][i];
        differ += (p == 0) != (q == 0) || (p != 0 && distance(p, q) > 60);
      }
      EXPECT_GT(differ, disc / 8) << "avatars " << a << " and " << b << " look alike";
    }
  EXPECT_EQ(SdlPictures::Make("avatar/8", kSide, kSide, fonts), nullptr);
}

TEST_F(FrontEndTest, AMixerSourcePlaysOneClipAtATime) {
  SdlAudio audio(device.GetClock());
  auto source = audio.CreateSource();
  auto clip = ToneSynth::Make("cue", {{440, 0.5}});
  EXPECT_FALSE(source->IsPlaying());
  source->Play(clip);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->Clip(), clip.get());
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
}

// Hands in a player's words, from the cards' names the result panels and seats hold.
TEST(PlayerScreenHintsTest, HandsReadInAPlayersWords) {
  const struct {
    std::vector<std::string> cards;
    const char* words;
  } cases[] = {
      {{"King of Hearts", "Five of Spades", "King of Diamonds"}, "Pair of Kings"},
      {{"Six of Hearts", "Six of Clubs", "Ace of Spades"}, "Pair of Sixes"},
      {{"Ace of Hearts", "Ace of Clubs", "Ace of Spades"}, "Trail of Aces"},
      {{"Queen of Hearts", "King of Hearts", "Jack of Hearts"}, "Pure sequence, King high"},
      {{"Queen of Hearts", "King of Clubs", "Jack of Hearts"}, "Sequence, King high"},
      {{"Two of Spades", "Nine of Spades", "Jack of Spades"}, "Color, Jack high"},
      {{"Two of Spades", "Nine of Hearts", "Jack of Spades"}, "Jack high"},
      {{"Nine of Spades", "Three of Hearts", "Six of Clubs"}, "Three, Six, Nine"},
      // Not three cards: nothing rather than a wrong hand.
      {{"King of Hearts", "King of Diamonds"}, ""},
      {{"King of Hearts", "Waiting", "King of Diamonds"}, ""},
      {{"King of Hearts", "Zero of Clubs", "King of Diamonds"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scenes::PlayerScreenHints::HandWords(c.cards), c.words) << c.cards[0];
}

// A person plays deals through the window, the player's words on screen: each click lands on the
// drawn button, which says what it costs; the pot's line follows every stake; the seats keep their
// places round the table, the own one at the bottom; the result names the winner and what it won;
// and a button the chips cannot cover is drawn disabled with its reason and takes no click.
// A stake flies as a chip from the seat's place to the pot in 1 s and a payout from the pot to
// the winner's place in 2 s, eased out, on the table's own clock; each ends where its chips go.
// A hand is dealt from the dealer's place to its seat.
TEST_F(FrontEndTest, ChipsAndCardsFlyBetweenSeatsPotAndDealerOnTheTablesClock) {
  namespace paths = scenes::GamePaths;
  OpenWindow({1280, 720});
  Renderer().SetHints(std::make_shared<scenes::PlayerScreenHints>());
  sim::FullFlowSim sim(PersonPlays(7));
  ASSERT_TRUE(sim.Ok());
  auto& person = sim.AddDemoPlayer(10);
  Device& d = *person.device;
  ASSERT_NO_FATAL_FAILURE(SignInByClicks(sim, person));
  sim.AddPlayer("Rahim", 10000, 10);
  sim.Run(2);
  ASSERT_NO_FATAL_FAILURE(PickStakeByClick(sim, d, 10));

  struct Middle {
    float x, y;
  };
  auto middleOf = [&](const GameObject* o) -> std::optional<Middle> {
    Renderer().Relayout(d);
    for (const auto& item : Renderer().Layout().Items())
      if (item.object == o &&
          (item.kind == Kind::Seat || item.kind == Kind::Strip || item.moving) &&
          item.kind != Kind::Text)
        return Middle{item.box.x + item.box.w / 2, item.box.y + item.box.h / 2};
    return std::nullopt;
  };
  const GameObject* pot = d.Find(paths::kPotLabel)->Parent();
  // Each kind of flight: a fresh token (made this frame), its ends, and when it was made.
  struct Watch {
    Ref<GameObject> token;
    const GameObject* from = nullptr;
    const GameObject* to = nullptr;
    Middle a{}, b{};
    double made = 0;
    bool checkedMiddle = false, checkedEnd = false, done = false;
  } stake, payout;
  std::vector<Ref<GameObject>> seen;
  struct {
    double first = -1;
    bool done = false;
  } hand;
  auto along = [](const Watch& w, Middle m) {
    const float dx = w.b.x - w.a.x, dy = w.b.y - w.a.y;
    return ((m.x - w.a.x) * dx + (m.y - w.a.y) * dy) / (dx * dx + dy * dy);
  };
  auto follow = [&](Watch& w, double seconds) {
    if (!w.token.Get() && w.from && !w.done) {
      // Landed: gone from the screen, and its chips are where it went.
      EXPECT_GE(sim.Time() - w.made, seconds - 0.05);
      auto* tm = table::CardTurnManager::turnManager.Get(d);
      if (w.to == pot && tm) {
        Renderer().Relayout(d);
        bool potShown = false;
        for (const auto& item : Renderer().Layout().Items())
          potShown |= item.text == "Pot " + std::to_string(tm->totalChips) + " chips";
        EXPECT_TRUE(potShown);
      }
      w.done = true;
      return;
    }
    if (!w.token.Get() || w.done)
      return;
    const double age = sim.Time() - w.made;
    const auto m = middleOf(w.token.Get());
    if (!m)
      return;
    const float f = along(w, *m);
    if (!w.checkedMiddle && age >= seconds / 2) {
      // Out-quad at half time is three quarters of the way; a frame's slack either side.
      EXPECT_NEAR(f, 0.75f, 0.06f) << "at " << age << " s of " << seconds;
      w.checkedMiddle = true;
    }
    if (!w.checkedEnd && age >= seconds - 0.04) {
      EXPECT_NEAR(f, 1.0f, 0.03f) << "ends at its place";
      w.checkedEnd = true;
    }
  };
  const bool flew = sim.RunUntil(
      [&] {
        for (auto* chip : d.FindObjectsOfType<table::chipPanel>(false)) {
          GameObject* o = &chip->gameObject();
          // By live reference: a new token may take a landed one's memory.
          std::erase_if(seen, [](const Ref<GameObject>& r) { return !r.Get(); });
          if (std::any_of(seen.begin(), seen.end(), [&](const auto& r) { return r.Get() == o; }))
            continue;
          seen.emplace_back(*o);
          auto hints = scenes::PlayerScreenHints();
          const auto flight = hints.FlightOf(*o);
          if (!flight)
            continue;
          Watch& w = flight->to == pot ? stake : payout;
          if (w.from)
            continue;
          w.token = Ref<GameObject>(*o);
          w.from = flight->from;
          w.to = flight->to;
          w.made = sim.Time();
          auto a = middleOf(w.from), b = middleOf(w.to), now = middleOf(o);
          if (!a || !b || !now) {
            w = {};
            continue;
          }
          w.a = *a;
          w.b = *b;
          EXPECT_NEAR(along(w, *now), 0.0f, 0.08f) << "starts at its place";
        }
        follow(stake, table::chipPanel::kToPotSeconds);
        follow(payout, table::chipPanel::kToPlayerSeconds);
        // The own hand, face down, comes from the dealer's place and settles in the seat.
        if (auto* own = scenes::OwnSeat(d); own && !hand.done) {
          const GameObject* backs = own->gameObject().Find(paths::kSeatBackCards);
          Renderer().Relayout(d);
          std::vector<WidgetLayout::Item> cards;
          Box seat{};
          for (const auto& item : Renderer().Layout().Items()) {
            if (item.object == backs && item.picture == "card/back")
              cards.push_back(item);
            if (item.kind == Kind::Seat && item.object == own->gameObject().Parent())
              seat = item.box;
          }
          if (cards.size() == 3 && hand.first < 0) {
            hand.first = sim.Time();
            const Box c = cards[0].box;
            EXPECT_NEAR(c.x + c.w / 2, WidgetLayout::kDealerX, 2);
            EXPECT_NEAR(c.y + c.h / 2, WidgetLayout::kDealerY, 2);
            EXPECT_TRUE(cards[0].moving);
          } else if (cards.size() == 3 &&
                     sim.Time() - hand.first >= scenes::PlayerScreenHints::kDealSeconds + 0.05) {
            for (const auto& c : cards) {
              EXPECT_FALSE(c.moving);
              EXPECT_TRUE(seat.Contains(c.box.x, c.box.y) &&
                          seat.Contains(c.box.x + c.box.w - 1, c.box.y + c.box.h - 1))
                  << "in the seat's own place";
            }
            hand.done = true;
          }
        }
        return stake.done && payout.done && hand.done;
      },
      240);
  EXPECT_TRUE(flew);
  EXPECT_TRUE(stake.checkedMiddle && stake.checkedEnd);
  EXPECT_TRUE(payout.checkedMiddle && payout.checkedEnd);
}

// The demo's person hears each of the eight cues, each only at its moment: recorded by the
// phone's sound sink, and set against what the table did within a quarter of a second of it.
TEST_F(FrontEndTest, TheEightCuesPlayAtTheirMomentsInTheDemo) {
  namespace paths = scenes::GamePaths;
  sim::FullFlowSim sim(PersonPlays(11));
  ASSERT_TRUE(sim.Ok());
  auto& person = sim.AddDemoPlayer(10);
  Device& d = *person.device;
  auto* audio = dynamic_cast<HeadlessAudio*>(d.GetServices().Get<Audio>());
  ASSERT_NE(audio, nullptr);
  // What the table did, frame by frame, as the person's phone shows it.
  struct Frame {
    double t;
    bool pressed = false;  // the test pressed a button this frame
    int scene = -1;
    int64_t deal = -1;
    bool started = false, settled = false, resultShown = false, sideShowShown = false;
    int32_t staked = 0;
    bool packed = false, asked = false, halfTurn = false;
  };
  std::vector<Frame> frames;
  auto snap = [&](bool pressed) {
    Frame f;
    f.t = d.GetClock().Time();
    f.pressed = pressed;
    f.scene = d.Scenes().ActiveIndex();
    auto* tm = table::CardTurnManager::turnManager.Get(d);
    auto* own = scenes::OwnSeat(d);
    if (tm) {
      f.deal = tm->dealNumber;
      f.started = tm->currentGameState == cards::GameState::IsGameStarted;
      f.settled = tm->dealSettled;
      f.resultShown = Shown(d, paths::kWinnerLabel);
      f.sideShowShown =
          Shown(d, paths::kSideShowResultPanel) || Shown(d, paths::kSideShowMessagePanel);
    }
    if (own) {
      f.staked = own->stakedThisDeal;
      f.packed = own->bettingState == table::BettingState::Fold;
      f.asked = own->showPending || own->bettingState == table::BettingState::Show ||
                own->bettingState == table::BettingState::SideShow;
    }
    // Whoever is on turn: every phone runs the turn's timer, and warns from its half.
    for (auto* seat : scenes::Seats(d))
      if (auto* timer = seat->gameObject().FindChild(paths::kSeatTimer))
        if (auto* fill = timer->GetComponent<Image>())
          f.halfTurn |= seat->isTurn && fill->fillAmount >= 0.5f && fill->fillAmount < 1;
    frames.push_back(f);
  };
  auto press = [&](const std::string& path) {
    ASSERT_EQ(d.Events().Press(path), EventSystem::Result::Done) << path;
    snap(true);
  };
  ASSERT_TRUE(sim.RunUntil([&] { return SceneUp(d, SignInScene::kBuildIndex); }, 5));
  sim.Run(0.2);
  d.Events().Type(SignInScene::kPhone, person.phone);
  d.Events().Type(SignInScene::kPassword, person.password);
  press(SignInScene::kSignIn);
  auto until = [&](int scene, double seconds) {
    return sim.RunUntil(
        [&] {
          snap(false);
          return SceneUp(d, scene);
        },
        seconds);
  };
  ASSERT_TRUE(until(scenes::MainMenuScene::kBuildIndex, 20));
  until(-1, 1.5);  // the stake buttons' own cue as the menu opens has played out
  press(std::string(scenes::MainMenuScene::kStakeButtons) + "/" + scenes::StakeButtonName(10));
  ASSERT_TRUE(until(paths::kBuildIndex, 60));
  // The person's table first, so the phone is its host; then two more players.
  Device& other = *sim.AddPlayer("Rahim", 10000, 10).device;
  sim.AddPlayer("Karim", 10000, 10);
  bots::TablePolicy policy;
  // Some turns past half their time, where the timer warns (and, warning back to back, leaves
  // no room for the action's own cue), most before.
  policy.thinkMin = 0.3;
  policy.thinkMax = 7;
  policy.idle = 0;
  policy.pack = 0.2;
  policy.show = policy.sideShow = 0.8;
  auto& bot = d.CreateObject("CueBot").AddComponent<bots::TableBot>(policy, 3);
  d.DontDestroyOnLoad(bot.gameObject());
  std::set<std::string> wanted = {"btnPress",   "call",     "gameStart", "packed",
                                  "showButton", "sideShow", "warning",   "win"};
  auto heardAll = [&] {
    std::set<std::string> heard;
    for (const auto& h : audio->HeardClips())
      heard.insert(h.clip);
    return std::includes(heard.begin(), heard.end(), wanted.begin(), wanted.end());
  };
  const bool all = sim.RunUntil(
      [&] {
        snap(false);
        return heardAll();
      },
      900);
  d.Destroy(bot.gameObject());
  // A change between two frames at most a quarter of a second from `t`.
  auto near = [&](double t, const std::function<bool(const Frame&, const Frame&)>& changed) {
    for (size_t i = 1; i < frames.size(); ++i)
      if (std::abs(frames[i].t - t) <= 0.25 && changed(frames[i - 1], frames[i]))
        return true;
    for (const auto& f : frames)
      if (f.pressed && std::abs(f.t - t) <= 0.25 && changed(f, f))
        return true;
    return false;
  };
  const std::map<std::string, std::function<bool(const Frame&, const Frame&)>> moments = {
      // A press, and the menu's stake buttons as they come up.
      {"btnPress",
       [](const Frame& a, const Frame& b) {
         return (a.pressed && b.pressed) ||
                (b.scene == scenes::MainMenuScene::kBuildIndex && a.scene != b.scene);
       }},
      {"call",
       [](const Frame& a, const Frame& b) { return b.staked > a.staked && a.deal == b.deal; }},
      {"gameStart",
       [](const Frame& a, const Frame& b) {
         return (b.started && !a.started) || (b.settled && !a.settled) || b.deal != a.deal;
       }},
      {"packed", [](const Frame& a, const Frame& b) { return b.packed && !a.packed; }},
      {"showButton", [](const Frame& a, const Frame& b) { return b.asked && !a.asked; }},
      {"sideShow",
       [](const Frame& a, const Frame& b) {
         return (b.sideShowShown && !a.sideShowShown) || (b.asked && !a.asked);
       }},
      {"warning", [](const Frame&, const Frame& b) { return b.halfTurn; }},
      {"win", [](const Frame& a, const Frame& b) { return b.settled && !a.settled; }},
  };
  std::map<std::string, int> counts;
  for (const auto& h : audio->HeardClips()) {
    ++counts[h.clip];
    auto moment = moments.find(h.clip);
    ASSERT_NE(moment, moments.end()) << "a cue nobody asked for: " << h.clip;
    EXPECT_TRUE(near(h.time, moment->second)) << h.clip << " at " << h.time << " s";
  }
  EXPECT_TRUE(all) << "heard " << counts.size() << " of the eight cues";
  for (const auto& w : wanted)
    EXPECT_GT(counts[w], 0) << w;
  // A phone that is not the host hears the deal's winner too.
  auto* otherAudio = dynamic_cast<HeadlessAudio*>(other.GetServices().Get<Audio>());
  ASSERT_NE(otherAudio, nullptr);
  EXPECT_TRUE(std::any_of(otherAudio->HeardClips().begin(), otherAudio->HeardClips().end(),
                          [](const auto& h) { return h.clip == "win"; }));
}

TEST_F(FrontEndTest, APersonReadsCostsPotSeatsAndResultsAtTheTable) {
  namespace paths = scenes::GamePaths;
  using scenes::PlayerScreenHints;
  OpenWindow({1280, 720});
  Renderer().SetHints(std::make_shared<PlayerScreenHints>());
  sim::FullFlowSim sim(PersonPlays(7));
  ASSERT_TRUE(sim.Ok());
  auto& person = sim.AddDemoPlayer(10);
  Device& d = *person.device;
  ASSERT_NO_FATAL_FAILURE(SignInByClicks(sim, person));
  sim.AddPlayer("Rahim", 10000, 10);
  sim.AddPlayer("Karim", 10000, 10);
  sim.Run(12);
  ASSERT_NO_FATAL_FAILURE(PickStakeByClick(sim, d, 10));

  auto layoutText = [&](const char* path) -> std::string {
    Renderer().Relayout(d);
    for (const auto& item : Renderer().Layout().Items())
      if (item.object && item.object->Path() == path && !item.text.empty())
        return item.text;
    return {};
  };
  auto captionOf = [&](const char* button) -> const WidgetLayout::Item* {
    Renderer().Relayout(d);
    for (const auto& item : Renderer().Layout().Items())
      if (item.caption && item.object->Parent() == d.Find(button))
        return &item;
    return nullptr;
  };
  std::map<int32_t, int> slots;  // seat id -> place, as first seen
  auto checkSeats = [&] {
    Renderer().Relayout(d);
    for (const auto& item : Renderer().Layout().Items()) {
      if (item.kind != Kind::Seat)
        continue;
      auto* seat = item.object->GetComponentInChildren<table::PlayerController>();
      ASSERT_NE(seat, nullptr);
      if (seat->isMine) {
        EXPECT_EQ(item.ringSlot, 0);
        EXPECT_NEAR(item.box.x + item.box.w / 2, 640, 1);
        EXPECT_GT(item.box.y, 400);
      } else {
        EXPECT_NE(item.ringSlot, 0);
      }
      auto [at, fresh] = slots.emplace(seat->SeatId(), item.ringSlot);
      EXPECT_EQ(at->second, item.ringSlot) << seat->NickName() << " moved";
    }
  };

  int calls = 0, results = 0, paid = 0, bannerAmount = 0, watchedChips = 0;
  int64_t bannerDeal = -1;
  // A click's outcome, read a second later.
  bool refused = false;
  struct Pending {
    Ref<table::PlayerController> seat;
    int cost = 0, chips = 0, pot = 0;
    double at = 0;
  } pending;
  Ref<table::PlayerController> watched;
  const bool played = sim.RunUntil(
      [&] {
        auto* own = scenes::OwnSeat(d);
        auto* tm = table::CardTurnManager::turnManager.Get(d);
        if (!own || !tm)
          return false;
        checkSeats();
        if (pending.seat && sim.Time() >= pending.at + 1.0) {
          EXPECT_EQ(pending.seat->myChips, pending.chips - pending.cost);
          EXPECT_GE(tm->totalChips, pending.pot + pending.cost);
          EXPECT_EQ(layoutText(paths::kPotLabel),
                    "Pot " + std::to_string(tm->totalChips) + " chips");
          pending = {};
        }
        // The banner's amount is what then lands on the winner's chips.
        if (watched && watched.Get()->myChips != watchedChips) {
          EXPECT_EQ(watched.Get()->myChips - watchedChips, bannerAmount) << watched->NickName();
          watched = {};
          ++paid;
        }
        if (Shown(d, paths::kWinnerLabel) && tm->winnerPlayer && tm->totalChips > 0 &&
            tm->dealNumber != bannerDeal) {
          const std::string banner = layoutText(paths::kWinnerLabel);
          const std::string who =
              tm->winnerPlayer->isMine ? "You win " : tm->winnerPlayer->NickName() + " wins ";
          EXPECT_EQ(banner.rfind(who, 0), 0u) << banner;
          bannerAmount = std::atoi(banner.c_str() + std::min(banner.size(), who.size()));
          EXPECT_GT(bannerAmount, 0) << banner;
          EXPECT_NE(banner.find(" chips"), std::string::npos) << banner;
          watched = tm->winnerPlayer;
          watchedChips = watched->myChips;
          bannerDeal = tm->dealNumber;
          ++results;
        }
        if (own->isTurn && Shown(d, paths::kCall) && !tm->dealSettled && !pending.seat) {
          const auto* caption = captionOf(paths::kCall);
          if (!caption)
            return false;
          const int cost = PlayerScreenHints::CallCost(*own);
          const std::string word =
              own->bettingState == table::BettingState::Seen ? "Chaal " : "Blind ";
          EXPECT_EQ(caption->text, word + std::to_string(cost));
          const Box b = caption->box;
          if (calls == 2 && !refused) {
            // Chips that cannot cover the call: the button is drawn disabled with why, and a
            // click on it stakes nothing. (The chips are put back before the real call.)
            const int32_t real = own->myChips, pot = tm->totalChips;
            own->myChips = cost - 1;
            Renderer().Relayout(d);
            const auto* call = Renderer().Layout().Find(d.Find(paths::kCall));
            EXPECT_TRUE(call && call->blocked && !call->reachable);
            bool reason = false;
            for (const auto& item : Renderer().Layout().Items())
              reason |= call && item.object == d.Find(paths::kCall) &&
                        item.text == PlayerScreenHints::kNotEnoughChips &&
                        item.box.y + item.box.h <= call->box.y;
            EXPECT_TRUE(reason) << "the reason is drawn above the button";
            Click(d, b.x + b.w / 2, b.y + b.h / 2);
            d.Step();
            EXPECT_EQ(own->myChips, cost - 1);
            EXPECT_EQ(tm->totalChips, pot);
            own->myChips = real;
            refused = true;
            // One frame with the real chips, so the controls offer the call again before the
            // real click.
            d.Step();
          }
          pending = {Ref<table::PlayerController>(*own), cost, own->myChips, tm->totalChips,
                     sim.Time()};
          Click(d, b.x + b.w / 2, b.y + b.h / 2);
          ++calls;
        }
        return calls >= 3 && refused && paid >= 1;
      },
      900);
  EXPECT_TRUE(played) << calls << " calls, " << results << " results, " << paid << " paid; scene "
                      << d.Scenes().ActiveIndex() << ", own seat "
                      << (scenes::OwnSeat(d) != nullptr) << ", time " << sim.Time();
  EXPECT_GE(slots.size(), 2u);

  // A turn left to run out packs the seat, and its status says why.
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        auto* own = scenes::OwnSeat(d);
        auto* tm = table::CardTurnManager::turnManager.Get(d);
        return own && tm && own->isTurn && tm->DealInPlay();
      },
      120));
  ASSERT_TRUE(sim.RunUntil([&] { return scenes::OwnSeat(d)->packedByTimer; }, 15));
  const std::string status = scenes::OwnSeat(d)->gameObject().Path() + "/" + paths::kSeatSeeLabel;
  EXPECT_EQ(layoutText(status.c_str()), PlayerScreenHints::kTimeRanOut);

  // Exit in the middle of a deal the seat has staked in asks first, naming the stake; Stay keeps
  // the seat, Leave goes to the menu.
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        auto* own = scenes::OwnSeat(d);
        auto* tm = table::CardTurnManager::turnManager.Get(d);
        return own && tm && tm->DealInPlay() && own->stakedThisDeal > 0;
      },
      120));
  const int32_t staked = scenes::OwnSeat(d)->stakedThisDeal;
  ASSERT_TRUE(ClickCentre(d, paths::kExit));
  d.Step();
  ASSERT_TRUE(Shown(d, paths::kExitConfirm));
  EXPECT_EQ(layoutText(paths::kExitConfirmMessage), scenes::ExitQuestion(staked));
  EXPECT_EQ(layoutText(paths::kExitConfirmMessage),
            "Leave the table? Your stake of " + std::to_string(staked) + " stays in the pot.");
  ASSERT_TRUE(ClickCentre(d, paths::kExitStay));
  sim.Run(1.0);
  EXPECT_FALSE(Shown(d, paths::kExitConfirm));
  EXPECT_TRUE(SceneUp(d, paths::kBuildIndex));
  // Asked again while the deal lasts; between deals Exit leaves at once.
  ASSERT_TRUE(ClickCentre(d, paths::kExit));
  d.Step();
  if (Shown(d, paths::kExitConfirm)) {
    ASSERT_TRUE(ClickCentre(d, paths::kExitLeave));
  }
  EXPECT_TRUE(sim.RunUntil([&] { return SceneUp(d, scenes::MainMenuScene::kBuildIndex); }, 20));
}

// A link the relay will not give back arrives as a disconnect in the middle of a deal: the
// player is taken to the main menu, told why in its banner, and shown the balance the backend
// holds. A disconnect that comes while the player is already on the way out is not news.
TEST_F(FrontEndTest, ATableThatWentOnWithoutThePlayerSaysSoOnTheMainMenu) {
  namespace paths = scenes::GamePaths;
  using scenes::MainMenuScene;
  // What a phone is left with once its session cannot be resumed.
  class DeadLink final : public net::RoomTransport {
   public:
    void Send(net::ClientMessage) override {}
    bool Receive(net::ServiceMessage&) override { return false; }
  };
  OpenWindow({1280, 720});
  Renderer().SetHints(std::make_shared<scenes::PlayerScreenHints>());
  for (const bool leaving : {false, true}) {
    SCOPED_TRACE(leaving ? "cut while leaving" : "cut mid-deal");
    sim::FullFlowSim sim(PersonPlays(11));
    ASSERT_TRUE(sim.Ok());
    auto& person = sim.AddDemoPlayer(10);
    Device& d = *person.device;
    ASSERT_NO_FATAL_FAILURE(SignInByClicks(sim, person));
    sim.AddPlayer("Rahim", 10000, 10);
    sim.Run(4);
    ASSERT_TRUE(ClickCentre(
        d, std::string(MainMenuScene::kStakeButtons) + "/" + scenes::StakeButtonName(10)));
    ASSERT_TRUE(sim.RunUntil(
        [&] {
          auto* own = scenes::OwnSeat(d);
          auto* tm = table::CardTurnManager::turnManager.Get(d);
          return SceneUp(d, paths::kBuildIndex) && own && tm && tm->DealInPlay() &&
                 own->MycardDataList.size() == 3;
        },
        90));
    if (leaving) {
      ASSERT_TRUE(ClickCentre(d, paths::kExit));
      d.Step();
      if (Shown(d, paths::kExitConfirm)) {
        ASSERT_TRUE(ClickCentre(d, paths::kExitLeave));
      }
    }
    ASSERT_NE(person.tap, nullptr);
    person.tap->Cut(std::make_unique<DeadLink>(), net::kTableWentOn);
    ASSERT_TRUE(sim.RunUntil([&] { return SceneUp(d, MainMenuScene::kBuildIndex); }, 10))
        << "still on scene " << d.Scenes().ActiveIndex();
    sim.Run(1.5);  // the banner's slide, and the balance the menu asks the backend for
    Renderer().Relayout(d);
    std::string banner, balance;
    for (const auto& item : Renderer().Layout().Items()) {
      if (item.object && item.object->Path() == MainMenuScene::kBannerMessage)
        banner = item.text;
      if (item.object && item.object->Path() == MainMenuScene::kBalance)
        balance = item.text;
    }
    EXPECT_EQ(Shown(d, MainMenuScene::kBannerMessage), !leaving);
    EXPECT_EQ(banner, leaving ? "" : "The table went on without you.");
    const auto held = sim.SandboxBalance(person);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(balance, "Balance: " + std::to_string(*held) + " chips");
    // Nothing of the lost table is left waiting to speak up later, and its message goes with
    // the menu it was about: the next dialog does not open under it.
    EXPECT_EQ(d.Find("LinkLost"), nullptr);
    ASSERT_TRUE(ClickCentre(d, MainMenuScene::kOpenDeposit));
    sim.Run(0.5);
    EXPECT_TRUE(Shown(d, MainMenuScene::kDepositPanel));
    EXPECT_FALSE(Shown(d, MainMenuScene::kBannerMessage));
  }
}

}  // namespace
}  // namespace platform::sdl
