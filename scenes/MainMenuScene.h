#pragma once

#include "lobby/SceneFlow.h"

namespace platform {
class Device;
}

namespace scenes {

// Scene 1, "MainMenu": the signed-in home. The profile strip and balance are always shown; the
// avatar, deposit, withdrawal, history and support screens open from the top bar. The stake
// buttons go into the "StakeButtons" panel. The paths below are where a finger (a person, a
// test, a bot) finds the controls.
class MainMenuScene {
 public:
  static constexpr int kBuildIndex = 1;
  static constexpr const char* kName = "MainMenu";

  static constexpr const char* kBanner = "Canvas/StatusBanner";
  static constexpr const char* kBannerMessage = "Canvas/StatusBanner/Panel/Message";
  static constexpr const char* kNoticeBanner = "Canvas/NoticeBanner";
  static constexpr const char* kNoticeMessage = "Canvas/NoticeBanner/Panel/Message";

  static constexpr const char* kBalance = "Canvas/TopBar/Balance";
  static constexpr const char* kBalancePoll = "Canvas/TopBar/BalancePoll";
  static constexpr const char* kOpenAvatar = "Canvas/TopBar/EditProfile";
  static constexpr const char* kOpenDeposit = "Canvas/TopBar/Deposit";
  static constexpr const char* kOpenWithdraw = "Canvas/TopBar/Withdraw";
  static constexpr const char* kOpenChipsOut = "Canvas/TopBar/ChipsOutHistory";
  static constexpr const char* kOpenGetChips = "Canvas/TopBar/GetChipsHistory";
  static constexpr const char* kOpenReferrals = "Canvas/TopBar/Referrals";
  static constexpr const char* kOpenSupport = "Canvas/TopBar/Support";
  static constexpr const char* kShowNotice = "Canvas/TopBar/Notice";

  // Left for the stake buttons.
  static constexpr const char* kStakeButtons = "Canvas/StakeButtons";
  // Shown under the stakes while the balance is 0: the line and the button to the deposit form.
  static constexpr const char* kEmptyHint = "Canvas/StakeButtons/EmptyHint";
  static constexpr const char* kEmptyDeposit = "Canvas/StakeButtons/EmptyDeposit";
  static constexpr const char* kEmptyBalanceHint = "You have no chips yet. Deposit to play.";

  // Asked when the back key is pressed here: Quit signs out and quits, Stay (its "Back") stays.
  static constexpr const char* kQuitConfirm = lobby::scene::kQuitConfirm;
  static constexpr const char* kQuitYes = "Canvas/QuitConfirm/Quit";
  static constexpr const char* kQuitStay = "Canvas/QuitConfirm/Back";
  static constexpr const char* kQuitQuestion = "Quit the game? You will be signed out.";

  static constexpr const char* kProfile = "Canvas/Profile";
  static constexpr const char* kProfileName = "Canvas/Profile/UserName";
  static constexpr const char* kProfileEmail = "Canvas/Profile/Email";
  static constexpr const char* kProfilePhone = "Canvas/Profile/Phone";
  static constexpr const char* kProfileBalance = "Canvas/Profile/Balance";
  static constexpr const char* kProfileAvatar = "Canvas/Profile/Avatar";

  static constexpr const char* kAvatarPanel = "Canvas/AvatarPanel";
  static constexpr const char* kAvatarButtons = "Canvas/AvatarPanel/Avatars";  // /Avatar0 ...
  static constexpr const char* kAvatarName = "Canvas/AvatarPanel/UserName";
  static constexpr const char* kAvatarSave = "Canvas/AvatarPanel/Save";
  static constexpr const char* kAvatarClose = "Canvas/AvatarPanel/Close";

  static constexpr const char* kDepositPanel = "Canvas/DepositPanel";
  static constexpr const char* kDepositWallets = "Canvas/DepositPanel/Wallets";  // /Bkash ...
  static constexpr const char* kDepositNumber = "Canvas/DepositPanel/Number";
  static constexpr const char* kDepositCopy = "Canvas/DepositPanel/Copy";
  static constexpr const char* kDepositAmount = "Canvas/DepositPanel/Amount";
  static constexpr const char* kDepositTxt = "Canvas/DepositPanel/TransactionId";
  static constexpr const char* kDepositSend = "Canvas/DepositPanel/Send";
  static constexpr const char* kDepositResponse = "Canvas/DepositPanel/Response";
  static constexpr const char* kDepositFetchError = "Canvas/DepositPanel/FetchError";
  static constexpr const char* kDepositList = "Canvas/DepositPanel/NumberList";
  static constexpr const char* kDepositListChoice = "Canvas/DepositPanel/NumberList/Choice";
  static constexpr const char* kDepositListLoad = "Canvas/DepositPanel/NumberList/Load";
  static constexpr const char* kDepositListCopied = "Canvas/DepositPanel/NumberList/Copied";
  static constexpr const char* kDepositClose = "Canvas/DepositPanel/Close";

  static constexpr const char* kWithdrawPanel = "Canvas/WithdrawPanel";
  static constexpr const char* kWithdrawWallets = "Canvas/WithdrawPanel/Wallets";  // /Bkash ...
  static constexpr const char* kWithdrawOperator = "Canvas/WithdrawPanel/Operator";
  static constexpr const char* kWithdrawAccount = "Canvas/WithdrawPanel/Account";
  static constexpr const char* kWithdrawAmount = "Canvas/WithdrawPanel/Amount";
  static constexpr const char* kWithdrawSend = "Canvas/WithdrawPanel/Send";
  static constexpr const char* kWithdrawResponse = "Canvas/WithdrawPanel/Response";
  static constexpr const char* kWithdrawClose = "Canvas/WithdrawPanel/Close";

  static constexpr const char* kChipsOutPanel = "Canvas/ChipsOutHistoryPanel";
  static constexpr const char* kChipsOutRows = "Canvas/ChipsOutHistoryPanel/Rows";
  static constexpr const char* kGetChipsPanel = "Canvas/GetChipsHistoryPanel";
  static constexpr const char* kGetChipsRows = "Canvas/GetChipsHistoryPanel/Rows";
  static constexpr const char* kReferralPanel = "Canvas/ReferralPanel";
  static constexpr const char* kReferralRows = "Canvas/ReferralPanel/Rows";
  // Each history panel also has "Refresh" and "Close" buttons.

  static constexpr const char* kSupportPanel = "Canvas/SupportPanel";
  static constexpr const char* kSupportTelegram = "Canvas/SupportPanel/Telegram";
  static constexpr const char* kSupportWhatsApp = "Canvas/SupportPanel/WhatsApp";
  static constexpr const char* kSupportEmail = "Canvas/SupportPanel/Email";
  static constexpr const char* kSupportClose = "Canvas/SupportPanel/Close";

  // The row template of the history screens.
  static constexpr const char* kHistoryRowTemplate = "HistoryEntry";

  static void Register(platform::Device& device);
  static void Build(platform::Device& device);
};

}  // namespace scenes
