/*
 * Brings a simulated phone into each named screen state and hands it to the caller's visitor while
 * that state is on screen. The fresh states come first, each on a new device whose backend is
 * answered in process. TableTour then plays one long session against bot phones, testing the
 * screen as simulated time passes and taking each state the first time it turns up;
 * PrivateShowTour does the same in a second simulation with private tables. An `only` name limits
 * what is visited, but a table state still needs the sign-in and matchmaking that lead to it.
 * Names that were wanted and not reached go into the returned list.
 */
#include "app/ShotsCommandTour.h"

#include <unistd.h>

#include <SDL.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>

#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "bots/TableBot.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/engine/Image.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/media/sdl/SdlFrontEnd.h"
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
#include "table/TablePrivacy.h"
#include "table/chipPanel.h"
#include "ui/LogInStatuts.h"

namespace app {
namespace {

using platform::Device;
using scenes::MainMenuScene;
using scenes::SignInScene;
namespace paths = scenes::GamePaths;

// A state of a fresh phone on the sign-in screen (or the widget gallery): what brings it there.
struct FreshState {
  // Both the name matched against `only` and the one passed to the visitor.
  const char* name;
  // Returns false when the state could not be reached; Run then lists it as missed and does not
  // visit it. The window is there for states that need the layout, the pointer or the keyboard.
  std::function<bool(Device&, platform::sdl::SdlFrontEnd&)> prepare;
};

// Writes the reason for a refused press to err, so a caller only has to return false.
bool Press(Device& d, const char* path, std::ostream& err) {
  const auto r = d.Events().Press(path);
  if (r != platform::EventSystem::Result::Done)
    err << "error: cannot press " << path << ": " << platform::EventSystem::Describe(r) << '\n';
  return r == platform::EventSystem::Result::Done;
}

// An object that does not exist counts as not shown, so this can be polled before the object's
// scene has been loaded.
bool Shown(Device& d, const char* path) {
  auto* o = d.Find(path);
  return o && o->activeInHierarchy();
}

// Runs the new scene for a moment before typing into its fields. The constant true lets a state
// end with it or chain on from it, as signin-reset does.
bool OpenSignIn(Device& d) {
  d.Scenes().LoadScene(SignInScene::kBuildIndex);
  d.RunFor(0.1);
  d.Events().Type(SignInScene::kPhone, "01712345678");
  d.Events().Type(SignInScene::kPassword, "secret-pass");
  return true;
}

// Signed in with nothing on the account: the menu points the way to a deposit. The backend
// answers as it does for such an account.
bool OpenEmptyMenu(Device& d) {
  // Installed after WireFreshPhone's unreachable client and before the menu is loaded, so that the
  // menu's requests get these answers.
  platform::http::HttpService::Install(
      d,
      std::make_shared<platform::http::InProcessHttpClient>(
          d.GetClock(),
          [](const platform::http::HttpRequest& r) {
            // The answer to any request that none of the three URL tests below matches.
            std::string body = R"({"status":200,"balance":"0"})";
            if (r.url.find("/api/user/details/") != std::string::npos)
              body = R"({"status":200,"userName":"Rahim","email":"rahim@example.org",)"
                     R"("phone":"01712345678","balance":"0","avatar":4})";
            else if (r.url.find("/api/notice") != std::string::npos)
              body = R"({"notice":{"id":1,"message":""}})";
            else if (r.url.find("/api/support") != std::string::npos)
              body = R"({"support":{"telegram":"threecard_help"}})";
            return platform::http::HttpResponse{platform::http::HttpResult::Success, 200, body, {}};
          },
          0.05));
  // The same avatar number as in the profile answer above.
  if (auto* settings = d.GetServices().Get<platform::store::SettingsStore>())
    settings->SetInt("selectedAvatar", 4);
  MainMenuScene::Register(d);
  // No sign-in takes place on this phone, so the session object is made by hand. It has to be
  // marked to survive loading, because LoadScene comes after it.
  platform::GameObject& session = d.CreateObject("LoginManager");
  d.DontDestroyOnLoad(session);
  auto& login = session.AddComponent<backend::LoginManager>();
  // These agree with the profile answer above, so the account looks the same from either source.
  login.userName = "Rahim";
  login.phoneNumber = "01712345678";
  login.balance = "0";
  d.Scenes().LoadScene(MainMenuScene::kBuildIndex);
  d.RunFor(0.5);
  return Shown(d, MainMenuScene::kEmptyDeposit);
}

// The list is built once, on the first call, and outlives it, so its functions cannot capture err.
// They reach it through the static pointer, which each call sets again; the stream passed last
// must still exist when a prepare function runs.
const std::vector<FreshState>& FreshStates(std::ostream& err) {
  static std::ostream* errs = nullptr;
  errs = &err;
  static const std::vector<FreshState> states = {
      {"signin", [](Device& d, platform::sdl::SdlFrontEnd&) { return OpenSignIn(d); }},
      {"signin-register",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         OpenSignIn(d);
         if (!Press(d, SignInScene::kOpenRegister, *errs))
           return false;
         d.Events().Type(SignInScene::kRegName, "রহিম উদ্দিন");
         d.Events().Type(SignInScene::kRegEmail, "rahim@example.org");
         return true;
       }},
      {"signin-code",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         // The fields typed here belong to the sign-in form; the code panel is then switched on
         // directly, without a registration being sent.
         OpenSignIn(d);
         // Reached after a registration goes through; shown as the registration leaves it.
         d.Find(SignInScene::kVerifyPanel)->SetActive(true);
         d.Events().Type(SignInScene::kVerifyPhone, "01712345678");
         return true;
       }},
      {"signin-reset",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         return OpenSignIn(d) && Press(d, SignInScene::kOpenReset, *errs);
       }},
      {"signin-retry",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         OpenSignIn(d);
         // A sign-in that cannot reach the backend leaves this on screen.
         if (!Press(d, SignInScene::kSignIn, *errs))
           return false;
         // Gives WireFreshPhone's client time to answer with its connection error, which is what
         // opens the retry panel.
         d.RunFor(1.0);
         return d.Find(SignInScene::kRetryPanel)->activeInHierarchy();
       }},
      {"signin-banner-link",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         OpenSignIn(d);
         // Looked up for this device; without a banner the state counts as missed.
         auto* banner = ui::LogInStatuts::instance.Get(d);
         if (!banner)
           return false;
         banner->ShowLog("Account locked. Contact support: https://example.org/support",
                         platform::Color32::Red());
         d.RunFor(0.5);  // the banner's slide
         return true;
       }},
      {"menu-empty", [](Device& d, platform::sdl::SdlFrontEnd&) { return OpenEmptyMenu(d); }},
      {"quit-confirm",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         // The back key on the menu asks before it signs out and quits.
         if (!OpenEmptyMenu(d))
           return false;
         // The key goes through the phone's input, so the menu must run on for a moment before the
         // question can be tested for.
         d.GetInput().PressKey(platform::KeyCode::Escape);
         d.RunFor(0.2);
         return Shown(d, MainMenuScene::kQuitConfirm);
       }},
      {"widgets",
       [](Device& d, platform::sdl::SdlFrontEnd&) {
         platform::sdl::WidgetGallery::Build(d);
         return true;
       }},
      {"widgets-editing",
       [](Device& d, platform::sdl::SdlFrontEnd& window) {
         platform::sdl::WidgetGallery::Build(d);
         d.Step();
         // A tap near the end of the name puts the caret there; shift and left select a letter.
         auto& renderer = window.GetRenderer();
         // Nothing has been drawn for this device yet, so the layout has to be made here before
         // boxes can be looked up in it. Run's visitor draws only after this function returns.
         renderer.Relayout(d);
         const auto* name = renderer.Layout().Find(d.Find(platform::sdl::WidgetGallery::kName));
         const auto* stake = renderer.Layout().Find(d.Find(platform::sdl::WidgetGallery::kStake));
         if (!name || !stake)
           return false;
         // Four units inside the right edge, at half height: a box at x 100, y 40, 300 wide and 50
         // high is tapped at 396, 65. Down and up use the same point, so it is a tap and not a
         // drag.
         window.PointerDown(d, name->box.x + name->box.w - 4, name->box.y + name->box.h / 2);
         window.PointerUp(d, name->box.x + name->box.w - 4, name->box.y + name->box.h / 2);
         // Built by hand and handled twice below, as two presses of shift and left with no key-up
         // between them.
         SDL_Event e{};
         e.type = SDL_KEYDOWN;
         e.key.keysym.sym = SDLK_LEFT;
         e.key.keysym.mod = KMOD_LSHIFT;
         window.Handle(d, e);
         window.Handle(d, e);
         // Set straight in the renderer's interaction state, not by a tap, and so it lasts until
         // that state is cleared; RunShots does so after each picture.
         renderer.State().openDropdown = d.Find(platform::sdl::WidgetGallery::kStake);
         return true;
       }},
  };
  return states;
}

// The table states, in the order a person meets them; those at the table come as the deals
// bring them.
constexpr const char* kTableStates[] = {"menu",
                                        "matchmaking",
                                        "deal",
                                        "turn-timer-half",
                                        "timer-8s",
                                        "timer-5s",
                                        "timer-2s",
                                        "show-asked",
                                        "side-show-result",
                                        "show-result",
                                        "last-standing-result",
                                        "payout",
                                        "exit-confirm",
                                        "private-deal",
                                        "private-deal-failed",
                                        "private-show-result",
                                        "left-table",
                                        "resume-failed",
                                        "deposit",
                                        "withdraw"};
// Drawn on a table of its own, a private one, and the menu the player leaves it for.
constexpr const char* kPrivateShowState = "private-show-result";
// PrivateShowTour takes both of these, so TableTour::Wanted leaves them out; otherwise they would
// be reported as missed by a session that cannot bring them.
constexpr const char* kLeftTableState = "left-table";
// The own turn's timer states: the part of the turn gone when each is taken.
constexpr struct {
  const char* state;
  // Compared with the timer's fillAmount, from included and to excluded: 0.25 gives timer-8s, 0.3
  // gives neither.
  float from, to;
} kTimerStates[] = {{"timer-8s", 0.2f, 0.3f}, {"timer-5s", 0.5f, 0.6f}};

// The states a deal brings.
constexpr const char* kDealStates[] = {"deal",        "turn-timer-half",      "timer-8s",
                                       "timer-5s",    "show-asked",           "side-show-result",
                                       "show-result", "last-standing-result", "payout"};

// A link that carries nothing: what a phone is left with once the relay has said it cannot have
// its session back.
class DeadLink final : public platform::net::RoomTransport {
 public:
  // Messages vanish and none arrive, with no error from either call. The phone hears of the loss
  // through the reason given to Cut along with this link.
  void Send(platform::net::ClientMessage) override {}
  bool Receive(platform::net::ServiceMessage&) override { return false; }
};

// A show or side show asked and not yet settled: a seat's request under way, or both seats of a
// show compared and waiting for the result.
bool ShowUnderWay(Device& d) {
  // Returns false before the manager exists and once the deal is settled, when the same seats
  // would belong to a finished show.
  auto* tm = table::CardTurnManager::turnManager.Get(d);
  if (!tm || tm->dealSettled)
    return false;
  int shown = 0, in = 0;
  bool pending = false;
  for (const auto& seat : tm->players)
    if (seat && seat->bettingState != table::BettingState::Fold) {
      // Packed seats are left out of the count. Two seats in, both at Show, give in 2 and shown 2,
      // which is true; two in with one request pending is true as well. Three in with a request
      // pending gives in 3, which is false.
      ++in;
      shown += seat->bettingState == table::BettingState::Show;
      pending |= seat->showPending;
    }
  return in == 2 && (pending || shown == 2);
}

// Players still in the deal (not packed).
int StillIn(Device& d) {
  // Without a manager the count is 0, the same as an empty table, so the caller looks at it only
  // together with a settled deal.
  auto* tm = table::CardTurnManager::turnManager.Get(d);
  int in = 0;
  if (tm)
    for (const auto& seat : tm->playerControllers)
      in += seat && seat->bettingState != table::BettingState::Fold;
  return in;
}

// A phone with nothing behind it: a backend that cannot be reached, headless media.
void WireFreshPhone(Device& d, const std::filesystem::path& dataDir) {
  // Everything the scene may ask for is installed before it is registered. Only the sign-in scene
  // is registered here; OpenEmptyMenu adds the menu itself.
  auto& s = d.GetServices();
  platform::HeadlessMedia::Install(s, d.GetClock());
  // Both stores share the folder that Run names and later removes.
  s.Set<platform::store::SettingsStore>(std::make_shared<platform::store::SettingsStore>(dataDir));
  s.Set<platform::store::CredentialStore>(
      std::make_shared<platform::store::CredentialStore>(dataDir));
  // Nothing is dialled at this address: the client installed next answers every request itself,
  // with a connection error.
  backend::ApiSettings::Install(d, "http://127.0.0.1:9");
  platform::http::HttpService::Install(d, std::make_shared<platform::http::InProcessHttpClient>(
                                              d.GetClock(),
                                              [](const platform::http::HttpRequest&) {
                                                return platform::http::HttpResponse{
                                                    platform::http::HttpResult::ConnectionError,
                                                    0,
                                                    {},
                                                    "Cannot connect to destination host"};
                                              },
                                              0.2));
  SignInScene::Register(d);
}

// The index alone is not enough: it can be right before the scene has started, or while a load
// that will replace it is waiting.
bool SceneUp(Device& d, int index) {
  return d.Scenes().ActiveIndex() == index && d.Scenes().IsSceneStarted() &&
         !d.Scenes().IsLoadPending();
}

// True once `condition` has held for `seconds` of the phone's time in a row.
class Held {
 public:
  // Keeps its start time between calls, so it must be created outside the polling lambda and
  // called on every poll. With 1.5 seconds and a condition true from 12.0, it answers true from
  // 13.5; one false at 13.0 starts the count again.
  Held(sim::FullFlowSim& sim, double seconds) : sim_(sim), seconds_(seconds) {}
  bool operator()(bool condition) {
    if (!condition) {
      since_ = -1;
      return false;
    }
    // A negative start means the condition was not holding at the last call; simulated time is
    // taken never to be negative.
    if (since_ < 0)
      since_ = sim_.Time();
    return sim_.Time() - since_ >= seconds_;
  }

 private:
  sim::FullFlowSim& sim_;
  double seconds_;
  double since_ = -1;
};

// The demo account's phone at a table with two bot phones, every press through its buttons.
class TableTour {
 public:
  TableTour(const std::string& only, const ShotTour::Visit& visit, std::ostream& err)
      : only_(only), visit_(visit), err_(err), sim_(Options()) {}

  // Plays a single session from sign-in to the withdraw screen, each stage leaving the phone where
  // the next one needs it. Pictures are taken inside the polling lambdas, at the moment a
  // condition is met. Returns the wanted states that were not taken.
  std::vector<std::string> Run() {
    std::vector<std::string> missed;
    std::string error;
    if (!sim_.Ok(&error)) {
      err_ << "error: cannot open the sandbox: " << error << '\n';
      // Nothing has been taken yet, so the whole wanted list is missed.
      return Wanted();
    }
    sim::FullFlowSim::Player& person = sim_.AddDemoPlayer(10);
    Device& d = *person.device;
    // Ends the tour early. The state given is only for the message: the result lists every wanted
    // state not yet taken, so a failure at matchmaking also reports the deal and all that follows,
    // but not the menu already taken.
    auto fail = [&](const char* state, const char* why) {
      err_ << "error: state " << state << " could not be reached: " << why << '\n';
      for (const auto& name : Wanted())
        if (!taken_.count(name))
          missed.push_back(name);
      return missed;
    };
    if (!sim_.RunUntil([&] { return SceneUp(d, SignInScene::kBuildIndex); }, 5))
      return fail("menu", "the sign-in screen did not open");
    sim_.Run(0.2);
    d.Events().Type(SignInScene::kPhone, person.phone);
    d.Events().Type(SignInScene::kPassword, person.password);
    if (d.Events().Press(SignInScene::kSignIn) != platform::EventSystem::Result::Done)
      return fail("menu", "the sign-in button cannot be pressed");
    Held menu(sim_, 1.5);  // the profile, balance and notice arrive
    if (!sim_.RunUntil([&] { return menu(SceneUp(d, MainMenuScene::kBuildIndex)); }, 20))
      return fail("menu", "the main menu did not open");
    // Does nothing when another state was asked for; the session still goes on from here.
    Take("menu", d);

    // The others arrive while this phone looks for its table.
    sim_.AddPlayer("Rahim", 10000, 10);
    sim_.Run(4);
    sim_.AddPlayer("করিম উদ্দিন", 10000, 10);
    const std::string stake =
        std::string(MainMenuScene::kStakeButtons) + "/" + scenes::StakeButtonName(10);
    if (d.Events().Press(stake) != platform::EventSystem::Result::Done)
      return fail("matchmaking", "the stake button cannot be pressed");
    Held finding(sim_, 0.8);
    if (!sim_.RunUntil([&] { return finding(SceneUp(d, lobby::scene::kMatchmaking)); }, 10))
      return fail("matchmaking", "the matchmaking scene did not open");
    Take("matchmaking", d);
    if (!sim_.RunUntil([&] { return SceneUp(d, paths::kBuildIndex); }, 60))
      return fail("deal", "no table was found");

    // This seat thinks for more than half its turn, so the timer is seen half full.
    bots::TablePolicy policy;
    policy.thinkMin = 5.4;
    policy.thinkMax = 5.8;
    policy.idle = 0;
    // Packing stays possible, since last-standing-result needs a deal that ends with at most one
    // seat in. The private tour sets it to 0 because it waits for a show.
    policy.pack = 0.05;
    // Plays the person's own seat from inside the phone. It is kept across scene loads and
    // destroyed by hand, before the slower bot takes the same seat.
    auto& bot = d.CreateObject("TourBot").AddComponent<bots::TableBot>(policy, 11);
    d.DontDestroyOnLoad(bot.gameObject());
    Held dealt(sim_, 1.2), standing(sim_, 0.4);
    const scenes::PlayerScreenHints hints;
    // Ends once every wanted deal state is taken, or after 1800 seconds, the 30 minutes named in
    // the error further down. If no deal state is wanted, as with only set to "exit-confirm", it
    // is true as soon as the seat and the manager exist.
    const bool atTable = sim_.RunUntil(
        [&] {
          auto* seat = scenes::OwnSeat(d);
          auto* tm = table::CardTurnManager::turnManager.Get(d);
          if (!seat || !tm)
            return false;
          const bool settled = tm->dealSettled;
          // The whole condition goes in as the argument, so that dealt also sees the polls where
          // it is false. Testing it first and calling dealt only when true would hide the breaks,
          // and two short spells could add up to one.
          if (dealt(seat->MycardDataList.size() == 3 && !settled &&
                    tm->currentGameState == cards::GameState::IsGameStarted))
            Take("deal", d);
          if (seat->isTurn && Shown(d, paths::kCallControls))
            if (auto* timer = seat->gameObject().FindChild(paths::kSeatTimer))
              if (auto* fill = timer->GetComponent<platform::Image>(); fill) {
                // The same range as timer-5s, so a fill of 0.55 gives both pictures in one poll
                // when both are wanted.
                if (fill->fillAmount >= 0.5f && fill->fillAmount < 0.6f)
                  Take("turn-timer-half", d);
                for (const auto& t : kTimerStates)
                  if (fill->fillAmount >= t.from && fill->fillAmount < t.to)
                    Take(t.state, d);
              }
          // Not taken once the result panel is up: the picture is of the question, not of its
          // answer.
          if (ShowUnderWay(d) && !Shown(d, paths::kSideShowResultPanel))
            Take("show-asked", d);
          if (!settled &&
              (Shown(d, paths::kSideShowResultPanel) || Shown(d, paths::kSideShowMessagePanel)))
            Take("side-show-result", d);
          // A show and a side show use the same panel. Whether the deal is settled tells them
          // apart: a side show leaves the deal running, a show ends it.
          if (settled && Shown(d, paths::kSideShowResultPanel))
            Take("show-result", d);
          if (standing(settled && Shown(d, paths::kWinnerLabel) && StillIn(d) <= 1))
            Take("last-standing-result", d);
          // The pot on its way to the winner, halfway there.
          if (settled)
            for (auto* chip : d.FindObjectsOfType<table::chipPanel>())
              if (auto flight = hints.FlightOf(chip->gameObject());
                  flight && flight->from == d.Find(paths::kPotLabel)->Parent() &&
                  flight->progress > 0.4f && flight->progress < 0.6f)
                Take("payout", d);
          // A single wanted state still missing keeps the session playing, through as many deals
          // as it takes.
          for (const char* state : kDealStates)
            if (Wants(state) && !taken_.count(state))
              return false;
          return true;
        },
        1800);
    d.Destroy(bot.gameObject());
    if (atTable && Wants("timer-2s")) {
      // Then a turn thought over almost to its end, for the timer's last seconds.
      policy.thinkMin = 8.4;
      // Only the thinking time changes; idle and pack keep the values given to the first bot.
      policy.thinkMax = 8.8;
      auto& slow = d.CreateObject("SlowTourBot").AddComponent<bots::TableBot>(policy, 12);
      d.DontDestroyOnLoad(slow.gameObject());
      const bool late = sim_.RunUntil(
          [&] {
            // Each step passes a null on to the next, so a poll without a seat, timer or image
            // simply takes nothing.
            auto* seat = scenes::OwnSeat(d);
            auto* timer = seat ? seat->gameObject().FindChild(paths::kSeatTimer) : nullptr;
            auto* fill = timer ? timer->GetComponent<platform::Image>() : nullptr;
            if (seat && seat->isTurn && Shown(d, paths::kCallControls) && fill &&
                fill->fillAmount >= 0.8f && fill->fillAmount < 0.9f)
              Take("timer-2s", d);
            return taken_.count("timer-2s") > 0;
          },
          600);
      d.Destroy(slow.gameObject());
      // Only reported here. The loop at the end of Run adds the state to the missed list, and the
      // tour goes on.
      if (!late)
        err_ << "error: the own turn's last seconds did not come up in 10 minutes of play\n";
    }
    if (atTable && Wants("exit-confirm")) {
      // Exit pressed in the middle of a deal the seat has staked in: the table asks first.
      const bool staked = sim_.RunUntil(
          [&] {
            auto* seat = scenes::OwnSeat(d);
            auto* tm = table::CardTurnManager::turnManager.Get(d);
            return seat && tm && tm->DealInPlay() && seat->stakedThisDeal > 0 &&
                   seat->MycardDataList.size() == 3;
          },
          120);
      // The button is pressed only after a stake was seen, because the question is about leaving
      // one behind.
      if (staked && d.Events().Press(paths::kExit) == platform::EventSystem::Result::Done) {
        sim_.Run(0.2);
        if (Shown(d, paths::kExitConfirm))
          Take("exit-confirm", d);
        // Staying keeps the phone at the table, which the private and resume-failed pictures below
        // still need.
        d.Events().Press(paths::kExitStay);
      }
      if (!taken_.count("exit-confirm"))
        err_ << "error: the exit question did not come up mid-deal\n";
    }
    if (atTable && Wants("private-deal")) {
      // The same table shown as a private one once its deal is over and checked: the screen
      // reads only the table's privacy state, which the private dealing sets.
      const bool over = sim_.RunUntil(
          [&] {
            auto* tm = table::CardTurnManager::turnManager.Get(d);
            return tm && tm->dealSettled && Shown(d, paths::kWinnerLabel);
          },
          120);
      // If the deal did not end in time, or the table has no privacy state, both private pictures
      // are skipped and stay on the missed list.
      if (auto* privacy = table::TablePrivacy::current.Get(d); over && privacy) {
        // The visitor runs inside Take, so the flags can be changed between the two pictures
        // without the simulation moving on.
        privacy->isPrivate = privacy->dealVerified = true;
        Take("private-deal", d);
        // And as when the deal did not check out against what was revealed after it.
        privacy->dealVerified = false;
        privacy->dealFailed = true;
        Take("private-deal-failed", d);
        // Puts the table back to an ordinary one before the session continues; dealVerified was
        // already cleared above.
        privacy->isPrivate = privacy->dealFailed = false;
      } else {
        err_ << "error: no deal of the table came to its end for the private table's picture\n";
      }
    }
    if (atTable && Wants("resume-failed")) {
      // The link drops in the middle of a deal and the relay cannot give the session back: the
      // phone hears that the table went on without it.
      const bool inDeal = sim_.RunUntil(
          [&] {
            auto* seat = scenes::OwnSeat(d);
            auto* tm = table::CardTurnManager::turnManager.Get(d);
            return seat && tm && tm->DealInPlay() && seat->MycardDataList.size() == 3;
          },
          120);
      Held told(sim_, 0.6);  // the banner's slide
      if (inDeal && person.tap) {
        // The phone's link is replaced by the dead one together with the reason it is told. The
        // tap is cleared afterwards, and a null tap is what skips this step.
        person.tap->Cut(std::make_unique<DeadLink>(), platform::net::kTableWentOn);
        person.tap = nullptr;
        if (sim_.RunUntil(
                [&] {
                  // Both must hold together for the whole time; a banner seen while the menu is
                  // still loading does not count.
                  return told(SceneUp(d, MainMenuScene::kBuildIndex) &&
                              Shown(d, MainMenuScene::kBannerMessage));
                },
                20))
          Take("resume-failed", d);
      }
      if (!taken_.count("resume-failed"))
        err_ << "error: the lost table's banner did not come up on the main menu\n";
    }
    if (!atTable) {
      err_ << "error: these table states did not come up in 30 minutes of play:";
      for (const char* state : kDealStates)
        if (Wants(state) && !taken_.count(state))
          err_ << ' ' << state;
      err_ << '\n';
    }
    // After resume-failed the phone may already be on the main menu, so the exit is pressed only
    // when it is not there.
    if ((Wants("deposit") || Wants("withdraw")) && !SceneUp(d, MainMenuScene::kBuildIndex)) {
      if (scenes::PressExit(d) != platform::EventSystem::Result::Done)
        return fail("deposit", "the table's exit button cannot be pressed");
      Held home(sim_, 1.5);
      if (!sim_.RunUntil([&] { return home(SceneUp(d, MainMenuScene::kBuildIndex)); }, 20))
        return fail("deposit", "the main menu did not open again");
    }
    if (Wants("deposit") || Wants("withdraw")) {
      OpenPanel(d, "deposit", MainMenuScene::kOpenDeposit, MainMenuScene::kDepositPanel, [&] {
        d.Events().Press(std::string(MainMenuScene::kDepositWallets) + "/Bkash");
        d.Events().Type(MainMenuScene::kDepositAmount, "500");
      });
      // The result is not looked at: when only withdraw is wanted, the deposit panel was never
      // opened and there is nothing to close.
      d.Events().Press(MainMenuScene::kDepositClose);
      OpenPanel(d, "withdraw", MainMenuScene::kOpenWithdraw, MainMenuScene::kWithdrawPanel, [&] {
        d.Events().Press(std::string(MainMenuScene::kWithdrawWallets) + "/Nagad");
        d.Events().Type(MainMenuScene::kWithdrawAccount, "01812345678");
        d.Events().Type(MainMenuScene::kWithdrawAmount, "1000");
      });
    }
    // Sweeps up what any stage above failed to bring, in the order of kTableStates.
    for (const auto& name : Wanted())
      if (!taken_.count(name))
        missed.push_back(name);
    return missed;
  }

 private:
  // Opens a main-menu screen by its button, lets its answer arrive, fills it as a person would.
  void OpenPanel(Device& d, const char* state, const char* button, const char* panel,
                 const std::function<void()>& fill) {
    // Returns before any press, so an unwanted screen is not opened at all.
    if (!Wants(state))
      return;
    if (d.Events().Press(button) != platform::EventSystem::Result::Done) {
      err_ << "error: state " << state << ": cannot press " << button << '\n';
      return;
    }
    Held open(sim_, 1.0);
    if (!sim_.RunUntil([&] { return open(Shown(d, panel)); }, 10)) {
      err_ << "error: state " << state << ": " << panel << " did not open\n";
      return;
    }
    // Filled only after the panel has stood open for a second, then given half a second to show
    // what was entered.
    fill();
    sim_.Run(0.5);
    Take(state, d);
  }

  // Static because it runs in the constructor's initialiser list, before sim_ exists.
  static sim::FullFlowOptions Options() {
    sim::FullFlowOptions o;
    o.seed = 3;
    // Does nothing on the demo phone: its presses come from Run and the bots Run adds.
    o.humanDemo = [](Device&) {};
    return o;
  }
  std::vector<std::string> Wanted() const {
    std::vector<std::string> out;
    for (const char* s : kTableStates)
      if (Wants(s) && std::string_view(s) != kPrivateShowState &&
          std::string_view(s) != kLeftTableState)
        out.push_back(s);
    return out;
  }
  bool Wants(const std::string& state) const { return only_.empty() || only_ == state; }
  // The polls call this again and again while a condition holds; the first call wins and later
  // ones return at once. The state is marked as taken whatever the visitor does, so a picture that
  // cannot be written is RunShots' failure to count and not a missed state.
  void Take(const std::string& state, Device& d) {
    if (taken_.count(state) || !Wants(state))
      return;
    taken_[state] = true;
    visit_(state, d);
  }

  std::string only_;
  // Held by reference, so the visitor must outlive the tour.
  const ShotTour::Visit& visit_;
  std::ostream& err_;
  sim::FullFlowSim sim_;
  std::map<std::string, bool> taken_;
};

// The demo account's phone at a private table with one bot phone: the room service deals, and a
// show turns up the two hands its dealer reveals, the other's included.
bool PrivateShowTour(platform::sdl::SdlFrontEnd& window, const std::string& only,
                     const ShotTour::Visit& visit, std::ostream& err,
                     std::vector<std::string>& missed) {
  auto wants = [&](const char* state) { return only.empty() || only == state; };
  // Private tables are an option of the whole sandbox, so these states cannot share TableTour's
  // session.
  sim::FullFlowOptions o;
  o.seed = 5;
  o.privateTables = true;
  o.humanDemo = [](Device&) {};
  sim::FullFlowSim sim(o);
  std::string error;
  if (!sim.Ok(&error)) {
    err << "error: cannot open the sandbox: " << error << '\n';
    return false;
  }
  sim::FullFlowSim::Player& person = sim.AddDemoPlayer(10);
  Device& d = *person.device;
  auto why = [&](const char* what) {
    err << "error: the private table could not be reached: " << what << '\n';
    for (const char* state : {kPrivateShowState, kLeftTableState})
      if (wants(state))
        missed.push_back(state);
    return false;
  };
  if (!sim.RunUntil([&] { return SceneUp(d, SignInScene::kBuildIndex); }, 5))
    return why("the sign-in screen did not open");
  sim.Run(0.2);
  d.Events().Type(SignInScene::kPhone, person.phone);
  d.Events().Type(SignInScene::kPassword, person.password);
  if (d.Events().Press(SignInScene::kSignIn) != platform::EventSystem::Result::Done)
    return why("the sign-in button cannot be pressed");
  Held menu(sim, 1.5);
  if (!sim.RunUntil([&] { return menu(SceneUp(d, MainMenuScene::kBuildIndex)); }, 20))
    return why("the main menu did not open");
  sim.AddPlayer("Rahim", 10000, 10);
  sim.Run(4);
  if (d.Events().Press(std::string(MainMenuScene::kStakeButtons) + "/" +
                       scenes::StakeButtonName(10)) != platform::EventSystem::Result::Done)
    return why("the stake button cannot be pressed");
  if (!sim.RunUntil([&] { return SceneUp(d, paths::kBuildIndex); }, 60))
    return why("no table was found");
  bots::TablePolicy policy;
  policy.idle = 0;
  // The bot stays in, so that deals can reach the show this tour waits for.
  policy.pack = 0;
  auto& bot = d.CreateObject("TourBot").AddComponent<bots::TableBot>(policy, 13);
  d.DontDestroyOnLoad(bot.gameObject());
  bool taken = false;
  sim.RunUntil(
      [&] {
        // Laid out every frame, as a window draws it, so what moves (a hand dealt) is seen
        // moving from its start and not at the picture's moment.
        window.GetRenderer().Relayout(d);
        auto* tm = table::CardTurnManager::turnManager.Get(d);
        auto* privacy = table::TablePrivacy::current.Get(d);
        // The privacy flag is the table's own here, not set by hand as in TableTour. A settled
        // deal with the result panel up is a show, not a side show.
        if (tm && privacy && privacy->isPrivate && tm->dealSettled &&
            Shown(d, paths::kSideShowResultPanel)) {
          if (wants(kPrivateShowState))
            visit(kPrivateShowState, d);
          // Set even when only left-table was asked for, because leaving begins after this show
          // too.
          taken = true;
        }
        return taken;
      },
      600);
  if (!taken)
    return why("no show came to its result in 10 minutes of play");
  if (!wants(kLeftTableState))
    return true;
  // Exit in the middle of the next deal, leaving the stake: the menu is there at once.
  d.Destroy(bot.gameObject());
  // With the bot gone the seat only waits. The settled deal just pictured does not count; this
  // needs one in play with a stake already paid.
  const bool staked = sim.RunUntil(
      [&] {
        auto* seat = scenes::OwnSeat(d);
        auto* tm = table::CardTurnManager::turnManager.Get(d);
        return seat && tm && tm->DealInPlay() && seat->stakedThisDeal > 0;
      },
      60);
  if (!staked || scenes::PressExit(d) != platform::EventSystem::Result::Done)
    return why("the exit could not be pressed in a deal");
  if (!sim.RunUntil([&] { return SceneUp(d, MainMenuScene::kBuildIndex); }, 5))
    return why("the main menu did not show after leaving");
  d.Step();
  visit(kLeftTableState, d);
  return true;
}

}  // namespace

// Lists the names in the order Run takes up its groups: fresh states, then table states. The
// stream is only stored, since no prepare function runs here.
std::vector<std::string> ShotTour::States() {
  std::vector<std::string> out;
  for (const FreshState& state : FreshStates(std::cerr))
    out.push_back(state.name);
  for (const char* s : kTableStates)
    out.push_back(s);
  return out;
}

// Returns the states that were wanted and not reached. A name that matches no state visits nothing
// and adds nothing to the list, which RunShots turns into its own exit code.
std::vector<std::string> ShotTour::Run(platform::sdl::SdlFrontEnd& window, const std::string& only,
                                       const Visit& visit, std::ostream& err) {
  std::vector<std::string> missed;
  std::error_code ec;
  // The process id keeps two runs at the same time out of each other's folder.
  const std::filesystem::path dataDir =
      std::filesystem::temp_directory_path(ec) / ("threecard-tour-" + std::to_string(::getpid()));
  for (const FreshState& state : FreshStates(err)) {
    if (!only.empty() && only != state.name)
      continue;
    // Lives for one pass of the loop, so no state inherits objects from the one before, and all
    // the devices are gone before their folder is removed.
    Device device(std::string("tour-") + state.name);
    WireFreshPhone(device, dataDir);
    if (!state.prepare(device, window)) {
      err << "error: state " << state.name << " could not be reached\n";
      missed.push_back(state.name);
      continue;
    }
    // One more frame, so that what prepare changed last has been through a step before the
    // picture.
    device.Step();
    visit(state.name, device);
  }
  std::filesystem::remove_all(dataDir, ec);
  // True for everything or for a name in the table list; a fresh state's name, or an unknown one,
  // skips the long simulated sessions.
  bool table = only.empty();
  for (const char* s : kTableStates)
    table |= only == s;
  // The tour is local to this block, so its simulation is closed before the private one opens.
  if (table && only != kPrivateShowState && only != kLeftTableState) {
    TableTour tour(only, visit, err);
    for (auto& name : tour.Run())
      missed.push_back(std::move(name));
  }
  if (only.empty() || only == kPrivateShowState || only == kLeftTableState)
    PrivateShowTour(window, only, visit, err, missed);
  return missed;
}

}  // namespace app
