/*
 * Runs the sign-in screen against a fake backend and checks what an answer changes: the banner,
 * the retry panel, the sounds, the Session, the remembered credentials and the move to the main
 * menu. A press sends the request, its answer arrives after a set latency, and an accepted one
 * loads the menu 0.3 s later. The Session's holder outlives its scene, so several tests let
 * answers arrive late, after another sign-in or on another screen. The order of setting answers,
 * pressing and running time therefore matters throughout.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <optional>
#include <string>
#include <vector>

#include "SignInFixture.h"
#include "platform/engine/Color32.h"
#include "platform/engine/Text.h"
#include "ui/AudioController.h"
#include "ui/AvaiableBlanceCounter.h"
#include "ui/CueClips.h"

namespace backend::testing {
namespace {

using platform::Color32;
using platform::DeviceLog;
using scenes::SignInScene;

const std::string kPhone = "01712345678";
// The @, the space and the & all change under form encoding, to %40, a plus and %26; a bare &
// would end the field early.
const std::string kPassword = "p@ss w&rd";

TEST_F(SignInTest, SignInSendsTheFormFieldsInOrder) {
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Open();
  SignIn(kPhone, kPassword);
  ASSERT_EQ(backend.requests.size(), 1u);
  const auto& r = backend.requests[0];
  EXPECT_EQ(r.method, platform::http::HttpMethod::Post);
  EXPECT_EQ(r.url, "https://api.test/api/signin");
  // THREECARD_VERSION is a string literal macro joined to the text by the compiler, so the
  // expected body follows the version of the build.
  EXPECT_EQ(r.body, "phone=01712345678&password=p%40ss+w%26rd&version=" THREECARD_VERSION);
  ASSERT_NE(r.Header("Content-Type"), nullptr);
  EXPECT_EQ(*r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Heard(), std::vector<std::string>{"btnPress"});
  EXPECT_TRUE(Logged(DeviceLog::Level::Info, "Call  for Updated Login System "));
}

// One row of the table below: an answer and the traces it must leave on the screen, in the Session
// and in the log.
struct AnswerCase {
  const char* name;
  platform::http::HttpResponse answer;
  // What the user sees.
  std::optional<std::string> banner;  // nullopt: no banner at all
  // Compared just when a banner is expected; the red in rows without one is a filler.
  Color32 colour;
  // Also decides the sounds: a row with the retry panel expects a warning after the click.
  bool retry;
  bool accepted;
  // What the Session holds afterwards (balance starts at "77").
  std::string sessionPhone;
  // A row with "77" says the answer must leave the balance alone, either because it was not
  // accepted or because it had no usable balance.
  std::string sessionBalance;
  // These lines must be logged exactly once.
  std::vector<std::string> extraLogs;
};

// The rows differ in where the failure lies. A JSON refusal shows its message in red and keeps the
// typed phone in the Session, without a retry panel. An HTTP error, a redirect or no connection
// opens the retry panel and leaves the phone empty. An empty body also opens it but keeps the
// phone, and text that is not JSON shows neither banner nor panel.
TEST_F(SignInTest, EachKindOfAnswerIsHandledAsItsCase) {
  const Color32 red = Color32::Red(), green = Color32::Green();
  const std::vector<AnswerCase> cases = {
      {"accepted, number status",
       Answer(200, R"({"status":200,"message":"Welcome","balance":"1500","username":"Rafi"})"),
       "Welcome",
       green,
       false,
       true,
       kPhone,
       "1500",
       {"users Data Rafi"}},
      {"accepted, text status and numeric balance",
       Answer(200, R"({"status":"200","message":"Welcome","balance":1500})"),
       "Welcome",
       green,
       false,
       true,
       kPhone,
       "1500",
       {"users Data "}},
      // The Session holds whole chips: a trailing zero fraction is dropped, and a balance
      // that is not a whole number of chips leaves the Session as it was rather than floored.
      {"accepted, balance with a zero fraction",
       Answer(200, R"({"status":200,"message":"Welcome","balance":"1500.00"})"),
       "Welcome",
       green,
       false,
       true,
       kPhone,
       "1500",
       {}},
      {"accepted, balance with a fraction",
       Answer(200, R"({"status":200,"message":"Welcome","balance":"1500.50"})"),
       "Welcome",
       green,
       false,
       true,
       kPhone,
       "77",
       {"Unreadable balance in the sign-in answer: 1500.50"}},
      {"accepted without balance",
       Answer(200, R"({"status":200,"message":"Hi"})"),
       "Hi",
       green,
       false,
       true,
       kPhone,
       "77",
       {}},
      {"user not found, text status",
       Answer(200, R"({"status":"500","user":"User Not Found","message":"No account"})"),
       "No account",
       red,
       false,
       false,
       kPhone,
       "77",
       {"User Not Found", "No account"}},
      {"user not found, number status",
       Answer(200, R"({"status":500,"user":"User Not Found","message":"No account"})"),
       "No account",
       red,
       false,
       false,
       kPhone,
       "77",
       {"User Not Found", "No account"}},
      {"500 for another reason",
       Answer(200, R"({"status":500,"user":"x","message":"Later"})"),
       "Later",
       red,
       false,
       false,
       kPhone,
       "77",
       {}},
      {"refused",
       Answer(200, R"({"status":400,"message":"Wrong password"})"),
       "Wrong password",
       red,
       false,
       false,
       kPhone,
       "77",
       {"Wrong password"}},
      {"no status",
       Answer(200, R"({"message":"Odd"})"),
       "Odd",
       red,
       false,
       false,
       kPhone,
       "77",
       {}},
      {"refused without message",
       Answer(200, R"({"status":400})"),
       "",
       red,
       false,
       false,
       kPhone,
       "77",
       {}},
      {"HTTP 400 whatever the JSON says",
       Answer(400, R"({"status":200,"message":"Welcome","balance":"9"})"),
       std::nullopt,
       red,
       true,
       false,
       "",
       "77",
       {}},
      {"HTTP 500 with a JSON 500",
       Answer(500, R"({"status":500,"message":"boom"})"),
       std::nullopt,
       red,
       true,
       false,
       "",
       "77",
       {}},
      // A redirect is not the backend's answer, whatever its body says.
      {"HTTP 302 with an accepting body",
       Answer(302, R"({"status":200,"message":"Welcome","balance":"9"})"),
       std::nullopt,
       red,
       true,
       false,
       "",
       "77",
       {}},
      {"unreachable", Unreachable(), std::nullopt, red, true, false, "", "77", {}},
      {"empty body", Answer(200, ""), std::nullopt, red, true, false, kPhone, "77", {}},
      {"not JSON",
       Answer(200, "<html>oops</html>"),
       std::nullopt,
       red,
       false,
       false,
       kPhone,
       "77",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen and Session for each case.
    device.Scenes().LoadScene(0);
    device.Step();
    // The manager survives scene loads, so the one from the previous row would bring its Session
    // along. It is destroyed by hand, with a step for that to take effect before the screen opens
    // again.
    if (auto* stale = LoginManager::Instance.Get(device)) {
      device.Destroy(stale->gameObject());
      device.Step();
    }
    Open();
    Login().balance = "77";
    // Cleared after opening, so that sounds and lines from the opening are not counted against the
    // row.
    media.audio->ClearHeard();
    device.Log().Clear();
    // An accepted row stores both, which would make a later refused row look as if it had
    // remembered them.
    settings->DeleteKey("phone");
    credentials->Delete("password");
    // The load counter runs on across the rows, so each row compares with its value from before
    // the press.
    const int loadsBefore = mainMenuLoads;
    backend.Answer("/api/signin", c.answer);

    SignIn(kPhone, kPassword);
    // Stops 0.05 s after the answer, well inside the 0.3 s delay, so the checks below can find the
    // credentials stored and the menu not yet loaded.
    Run(kLatency + 0.05);
    EXPECT_EQ(Login().phoneNumber, c.sessionPhone);
    EXPECT_EQ(Login().balance, c.sessionBalance);
    EXPECT_EQ(BannerShown(), c.banner.has_value());
    if (c.banner) {
      EXPECT_EQ(BannerText(), *c.banner);
      EXPECT_EQ(BannerColour(), c.colour);
    }
    EXPECT_EQ(Shown(SignInScene::kRetryPanel), c.retry);
    const std::vector<std::string> expectedSounds =
        c.retry ? std::vector<std::string>{"btnPress", "warning"}
                : std::vector<std::string>{"btnPress"};
    EXPECT_EQ(Heard(), expectedSounds);
    for (const auto& line : c.extraLogs)
      EXPECT_EQ(Count(line), 1) << line;
    // A status of 500 is not enough for this line: the user field must say so too, and here it is
    // "x".
    if (std::string(c.name) == "500 for another reason") {
      EXPECT_EQ(Count("User Not Found"), 0);
    }

    // Only an accepted sign-in is remembered and moves on, 0.3 s later.
    EXPECT_EQ(settings->GetString("phone"), c.accepted ? kPhone : "");
    EXPECT_EQ(credentials->Get("password"),
              c.accepted ? std::optional<std::string>(kPassword) : std::nullopt);
    EXPECT_EQ(mainMenuLoads, loadsBefore);
    // Together with the 0.05 s already passed this goes beyond the 0.3 s delay.
    Run(0.35);
    EXPECT_EQ(mainMenuLoads, loadsBefore + (c.accepted ? 1 : 0));
  }
}

TEST_F(SignInTest, EmptyPhoneOrPasswordSendsNothingAndSaysWhatIsMissing) {
  Open();
  // The c_str() call gives both tuples the same type, without which the loop could not deduce the
  // element type of the braced list.
  for (auto [phone, password, said] :
       {std::tuple{"", "x", scenes::SignInScene::kEnterPhone},
        std::tuple{kPhone.c_str(), "", scenes::SignInScene::kEnterPassword}}) {
    device.Log().Clear();
    SignIn(phone, password);
    // Long enough for an answer to have come, had a request been sent.
    Run(0.5);
    EXPECT_TRUE(Logged(DeviceLog::Level::Error, "Phone number or password is empty!"));
    EXPECT_TRUE(BannerShown());
    EXPECT_EQ(BannerText(), said);
  }
  EXPECT_TRUE(backend.requests.empty());
  // The warning of a form left incomplete, which the press's own click then finds playing.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"warning", "warning"}));
}

// The two values come from different stores: the phone from the settings, the password from the
// credentials.
TEST_F(SignInTest, OpeningTheScreenFillsTheRememberedPhoneAndPassword) {
  settings->SetString("phone", kPhone);
  credentials->Set("password", kPassword);
  Open();
  EXPECT_EQ(Field(SignInScene::kPhone), kPhone);
  EXPECT_EQ(Field(SignInScene::kPassword), kPassword);
  // The password stays out of the plain settings file.
  EXPECT_FALSE(settings->HasKey("password"));
}

// The second press comes 0.1 s after the first, while the sign-in screen is still up. Both answers
// are accepting and could each start the delayed load, but one load is expected.
TEST_F(SignInTest, TwoAcceptedAnswersWithinTheDelayLoadTheMainMenuOnce) {
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Open();
  SignIn(kPhone, kPassword);
  Run(0.1);
  Press(SignInScene::kSignIn);
  Run(1.0);
  EXPECT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(mainMenuLoads, 1);
  EXPECT_EQ(device.Scenes().ActiveName(), "MainMenu");
  // The Session's holder came along.
  EXPECT_EQ(Login().phoneNumber, kPhone);
}

// The order ignores case: a plain byte comparison would put Alice and Bob before alice. The two
// spellings of alice stay in the order in which they were received.
TEST_F(SignInTest, UsersListIsLoggedInNameOrder) {
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"ok","users":[
                   {"Username":"charlie","Score":3},{"Username":"Bob","Score":2},
                   {"Username":"alice","Score":1},{"Username":"Alice","Score":4}]})"));
  Open();
  SignIn(kPhone, kPassword);
  Run(0.2);
  std::vector<std::string> lines;
  for (const auto& e : device.Log().Entries())
    if (e.text.rfind("Username: ", 0) == 0)
      lines.push_back(e.text);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Username: alice, Score: 1", "Username: Alice, Score: 4",
                                      "Username: Bob, Score: 2", "Username: charlie, Score: 3"}));
}

TEST_F(SignInTest, RetryPanelSignsInAgainWithTheFields) {
  backend.Answer("/api/signin", Unreachable());
  Open();
  SignIn(kPhone, kPassword);
  Run(0.2);
  ASSERT_TRUE(Shown(SignInScene::kRetryPanel));
  // Replaced before the retry, which sends the texts still in the fields; nothing is typed again.
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Press(SignInScene::kRetry);
  EXPECT_FALSE(Shown(SignInScene::kRetryPanel));
  Run(0.2);
  EXPECT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_EQ(BannerText(), "Welcome");
}

// Coming back to the sign-in scene creates another manager beside the surviving one. The newcomer
// must go, and the first must keep its balance.
TEST_F(SignInTest, ASecondManagerStandsDownAndTheSessionSurvives) {
  Open();
  Login().balance = "42";
  LoginManager* first = &Login();
  device.Scenes().LoadScene(1);
  device.Step();
  device.Scenes().LoadScene(0);
  device.Step();
  device.Step();
  // Compares addresses, so a new manager with a copied Session would fail.
  EXPECT_EQ(&Login(), first);
  EXPECT_EQ(Login().balance, "42");
  EXPECT_EQ(device.FindObjectsOfType<LoginManager>().size(), 1u);
}

// Answers are told apart by the number they were sent for.
HttpResponse AnswerFor(const HttpRequest& r) {
  // The & closes the value, so a longer number that starts with the same digits does not match.
  if (r.body.find("phone=" + kPhone + "&") != std::string::npos)
    return Answer(200, R"({"status":200,"message":"Welcome","balance":"1500"})");
  return Answer(200, R"({"status":400,"message":"Wrong password"})");
}

// The second request is sent with the latency raised to 1 s. By 0.5 s the first answer and its
// delay have led to the main menu, and the player then goes on to another scene. The late answer
// is an accepted one too, but acting on it as usual would pull the player back to the menu.
TEST_F(SignInTest, LateAcceptedAnswerKeepsTheRememberedCredentialsAndThePlayerWhereTheyAre) {
  backend.routes["/api/signin"] = AnswerFor;
  device.Scenes().Register(2, "Matchmaking", [](platform::Device& d) { d.CreateObject("Lobby"); });
  Open();
  SignIn(kPhone, kPassword);
  client->SetLatency(1.0);
  Press(SignInScene::kSignIn);  // the same credentials, a slower answer
  Run(0.5);
  ASSERT_EQ(device.Scenes().ActiveName(), "MainMenu");
  ASSERT_TRUE(device.Scenes().LoadScene(2));  // the player picks a stake
  device.Step();

  Run(1.0);  // the second answer arrives, long after its screen has gone
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(device.Scenes().ActiveName(), "Matchmaking");
  EXPECT_EQ(mainMenuLoads, 1);
  EXPECT_EQ(settings->GetString("phone"), kPhone);
  EXPECT_EQ(credentials->Get("password"), kPassword);
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_EQ(Login().balance, "1500");
}

TEST_F(SignInTest, LateFailedAnswerLeavesTheMainMenuQuiet) {
  // A menu with a sound player, as the real one has.
  device.Scenes().Register(1, "MainMenu", [](platform::Device& d) {
    // Gives the menu a working sound player, so a warning played there would be heard.
    ui::CueClips::Assign(d.CreateObject("AudioController").AddComponent<ui::AudioController>());
  });
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"Welcome"})"));
  Open();
  SignIn(kPhone, kPassword);
  client->SetLatency(1.0);
  // Set after the first request has gone out, which still gets its accepting answer; the failure
  // meets the second press.
  backend.Answer("/api/signin", Unreachable());
  Press(SignInScene::kSignIn);
  Run(0.5);
  ASSERT_EQ(device.Scenes().ActiveName(), "MainMenu");
  media.audio->ClearHeard();
  // Without a live player the empty list of sounds below would prove nothing.
  ASSERT_NE(ui::AudioController::instance.Get(device), nullptr);
  Run(1.0);
  EXPECT_EQ(Heard(), std::vector<std::string>{});
  EXPECT_TRUE(Logged(DeviceLog::Level::Warning,
                     "Sign-in failed after its screen closed: Cannot connect to destination host"));
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_EQ(mainMenuLoads, 1);
}

// A refused phone is kept while nobody is signed in, but once a sign-in has been accepted a
// refusal must not replace it. Otherwise the Session would name a number other than the account
// whose balance it holds.
TEST_F(SignInTest, RefusedAnswerNeverTakesThePhoneOfAnAcceptedSignIn) {
  backend.routes["/api/signin"] = AnswerFor;
  const std::string other = "01812345678";
  Open();
  // Refused first: the number is kept, so that the retry flows know it.
  SignIn(other, kPassword);
  Run(0.15);
  EXPECT_EQ(Login().phoneNumber, other);
  EXPECT_FALSE(Login().SignedIn());

  SignIn(kPhone, kPassword);
  Run(0.15);
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_TRUE(Login().SignedIn());
  // A quick second press with another number is refused; the wallet stays on the account.
  SignIn(other, kPassword);
  // 0.15 + 0.12 = 0.27 s after the accepted press, so the menu has not loaded and the refusal
  // still reaches the open sign-in screen.
  Run(0.12);
  EXPECT_EQ(BannerText(), "Wrong password");
  EXPECT_EQ(Login().phoneNumber, kPhone);
  Run(0.5);
  EXPECT_EQ(mainMenuLoads, 1);
  EXPECT_EQ(Login().phoneNumber, kPhone);
  EXPECT_EQ(settings->GetString("phone"), kPhone);
}

TEST_F(SignInTest, BalanceLabelWiredToTheSessionShowsTheSignedInBalance) {
  backend.Answer("/api/signin", Answer(200, R"({"status":200,"message":"ok","balance":"1500"})"));
  auto& label = device.CreateObject("Balance");
  // The label is made before the sign-in scene opens and is read after the main menu has loaded,
  // so it has to outlive both scene changes.
  device.DontDestroyOnLoad(label);
  auto& text = label.AddComponent<platform::Text>();
  auto& counter = label.AddComponent<ui::AvaiableBlanceCounter>();
  counter.avaiavbleTxt = &text;
  // A function rather than a value: it looks the Session up when called, so the label can exist
  // before any manager does and leaves its text alone until then.
  counter.balanceSource = [this] { return LoginManager::SessionBalance(device); };
  text.text = "--";
  device.Step();
  EXPECT_EQ(text.text, "--") << "no sign-in component yet";
  Open();
  SignIn(kPhone, kPassword);
  Run(0.5);
  // The Session holds whole chips; the two decimals are added by the label.
  EXPECT_EQ(text.text, "1500.00");
}

}  // namespace
}  // namespace backend::testing
