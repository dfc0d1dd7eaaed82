#pragma once

#include <cstdint>
#include <string>

#include "bots/TablePolicy.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace bots {

class TableBot;

// Who the bot is and what it wants from the app.
struct AppBotPlan {
  std::string phone;
  std::string password;
  int32_t stake = 10;  // the table it asks for on the main menu
  TablePolicy policy{};
  double thinkSeconds = 0.4;        // pause before each step a person would take
  double signInPatience = 10;       // seconds on the sign-in screen before pressing again
  int signInAttempts = 3;           // then the bot gives up
  double matchmakingPatience = 40;  // seconds to find a table before going back to the menu
};

// Drives one phone through the whole app the way a person would, through the screens' own
// controls and nothing else: it types the phone and password and presses sign in, presses the
// stake button on the main menu, waits while matchmaking finds a table, and at the table hands
// the play to a TableBot. On request it switches tables or leaves for the main menu. Put it on
// an object of its own; it keeps that object across scene loads.
class AppBot : public platform::Component {
 public:
  enum class Stage {
    SignIn,       // on the sign-in screen
    MainMenu,     // choosing a stake
    Matchmaking,  // finding a table
    Table,        // at a table
    Idle,         // on the main menu by choice (it left), doing nothing more
    Broke,        // on the main menu with too little for any stake
    Failed,       // the sign-in never went through
  };

  explicit AppBot(AppBotPlan plan, uint64_t seed = 1) : plan_(std::move(plan)), seed_(seed) {}

  Stage GetStage() const { return stage_; }
  static const char* StageName(Stage stage);
  int32_t Stake() const { return plan_.stake; }
  const AppBotPlan& Plan() const { return plan_; }
  TableBot* Table() const;

  // Asks for a table of `stake`: from the table through its switch-table button, or, when that
  // button is closed (too little balance for that stake), back through the main menu.
  void SwitchTable(int32_t stake);
  // Leaves the table for the main menu and stays there.
  void LeaveTable();

  // What the bot did, for transcripts and tests.
  int SignInPresses() const { return signInPresses_; }
  int StakePresses() const { return stakePresses_; }
  int TablesReached() const { return tablesReached_; }
  // Switches made through a table's switch-table button, and those that went round by the
  // main menu because the button was closed.
  int SwitchPresses() const { return switchPresses_; }
  int SwitchesByMenu() const { return switchesByMenu_; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  void OnSignIn();
  void OnMainMenu();
  void OnMatchmaking();
  void OnTable();
  bool Ready();  // the scene has started and the bot has thought long enough
  bool PressSwitchButton(int32_t stake);

  AppBotPlan plan_;
  uint64_t seed_;
  Stage stage_ = Stage::SignIn;
  int scene_ = -1;         // the scene the bot last saw
  double sceneSince_ = 0;  // when it first saw it started
  double nextStepAt_ = 0;  // no press before this time
  bool typed_ = false;     // the sign-in fields hold the credentials
  int signInPresses_ = 0;
  int stakePresses_ = 0;
  int tablesReached_ = 0;
  int switchPresses_ = 0;
  int switchesByMenu_ = 0;
  bool wantsLeave_ = false;
  int32_t wantsStake_ = 0;  // a switch asked for and not yet started
  bool pressedLeave_ = false;
  double leavePressedAt_ = 0;
  // Longer than a leave ever waits for the player's own payout.
  static constexpr double kLeaveGivenUpSeconds = 10.0;
  platform::Ref<TableBot> table_;
};

}  // namespace bots
