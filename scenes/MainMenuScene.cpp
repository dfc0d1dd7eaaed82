/*
 * Builds the main menu as one tree of objects under a canvas and wires its buttons to the backend
 * and wallet components that do the work. Register hands the device the builder of the scene and
 * the builder of a history row, which the history screens refer to by template name. Build creates
 * the panels one after another, each with its own close button and a button in the top bar that
 * opens it, and fills the components' fields with labels, inputs and service URLs. Handlers keep a
 * Ref to their target or look a component up at press time, so a press finds the current state.
 * The session balance feeds both the top bar label and the hint under the stakes.
 */
#include "scenes/MainMenuScene.h"

#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string>

#include "backend/ApiSettings.h"
#include "backend/AvatarController.h"
#include "backend/AvatarSet.h"
#include "backend/ChangeAvatarAPI.h"
#include "backend/GameExitManager.h"
#include "backend/LoginManager.h"
#include "backend/NoticeManager.h"
#include "backend/SupportFetcher.h"
#include "backend/SupportPanel.h"
#include "backend/UserDetailsFetch.h"
#include "lobby/LoadLevel.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "scenes/MenuStakeControls.h"
#include "scenes/SceneWidgets.h"
#include "ui/AudioController.h"
#include "ui/AvaiableBlanceCounter.h"
#include "ui/CueClips.h"
#include "ui/LogInStatuts.h"
#include "ui/NotificationStatus.h"
#include "ui/OpenAppManager.h"
#include "ui/StatusBanner.h"
#include "wallet/BalanceRequest.h"
#include "wallet/BalanceRequestScript.h"
#include "wallet/DepositHistoryApi.h"
#include "wallet/GetBalanceUpdate.h"
#include "wallet/GetChipsHistoryApi.h"
#include "wallet/HistoryRows.h"
#include "wallet/NumberRequest.h"
#include "wallet/ReferralHistory.h"
#include "wallet/WalletObjects.h"
#include "wallet/WithdrawalRequest.h"

namespace scenes {

using platform::Button;
using platform::Device;
using platform::GameObject;
using platform::InputField;
using platform::Ref;
using platform::Text;

namespace {

// The wallet names the wallet buttons pass, as the number display knows them.
constexpr std::array<const char*, 3> kWalletNames = {"Bkash", "Nagad", "Rocket"};

// The text may be left out for labels that a component fills later. The reference returned is what
// callers store, by address, in that component's field.
Text& Label(Device& d, GameObject& parent, const char* name, std::string text = {}) {
  auto& label = d.CreateObject(name, &parent).AddComponent<Text>();
  label.text = std::move(text);
  return label;
}

using widgets::Field;
using widgets::MakeButton;
using widgets::MakePanel;

// Presses of `button` call `action` on `target` while it lives.
template <class T>
void OnPress(Button& button, T& target, std::function<void(T&)> action) {
  // The handler holds a Ref instead of the reference passed in, because it can outlast the target;
  // the test on each press turns a late press into nothing. The action is copied along, so callers
  // may pass a temporary lambda.
  Ref<T> ref(target);
  button.onClick.Connect(target, [ref, action] {
    if (ref)
      action(*ref.Get());
  });
}

// A screen opened by its button; the last status message goes with the screen it was about, so
// a new dialog never opens under an old one (a table lost before the menu showed, an earlier
// refusal).
void ShowOnPress(Button& button, GameObject& panel, bool show) {
  Ref<GameObject> target(panel);
  // Taken now so that the handler can reach the banner without going through the panel. It is a
  // raw pointer, so the device has to outlive the button.
  Device* device = &panel.GetDevice();
  button.onClick.Connect(button, [target, show, device] {
    if (!target)
      return;
    // Only opening clears the banner; closing a panel leaves the message standing. The banner is
    // looked up at press time, and when there is none the panel still opens.
    if (show)
      if (auto* banner = ui::LogInStatuts::instance.Get(*device))
        banner->deActive();
    target->SetActive(show);
  });
}

// B has to offer statusPanel, _statusLog, startYPose and endYPose. The component sits on the outer
// object and the visible part is a child panel, so hiding that panel does not deactivate the
// object that carries the component.
template <class B>
B& MakeBanner(Device& d, GameObject& canvas, const char* name, platform::Vec3 from,
              platform::Vec3 to) {
  GameObject& object = d.CreateObject(name, &canvas);
  auto& banner = object.AddComponent<B>();
  GameObject& panel = d.CreateObject("Panel", &object);
  banner.statusPanel = &panel;
  banner._statusLog =
      &d.CreateObject("Message", &panel).template AddComponent<platform::RichText>();
  banner.startYPose = from;
  banner.endYPose = to;
  return banner;
}

// Builder behind the kHistoryRowTemplate name. Each label starts as a dash, so a value that nobody
// fills in still shows as a blank entry instead of a gap.
GameObject& BuildHistoryRow(Device& d, GameObject* parent) {
  GameObject& row = d.CreateObject("HistoryEntry", parent);
  for (const char* label : wallet::HistoryRows::kLabels)
    Label(d, row, label, "-");
  return row;
}

// Builds one history screen; Screen needs historyContainer and historyEntryPrefab. The prefab is a
// template name, not an object, so Register must have run before rows can be made from it. The
// refresh action is tied to the Refresh button alone: the button in the top bar only clears the
// status banner and activates the panel.
template <class Screen>
Screen& HistoryPanel(Device& d, GameObject& canvas, GameObject& topBar, const char* name,
                     const char* openName, const char* caption,
                     std::function<void(Screen&)> refresh) {
  GameObject& panel = MakePanel(d, canvas, name, false);
  auto& screen = panel.AddComponent<Screen>();
  screen.historyContainer = &d.CreateObject("Rows", &panel);
  screen.historyEntryPrefab = MainMenuScene::kHistoryRowTemplate;
  OnPress<Screen>(MakeButton(d, panel, "Refresh", "Refresh"), screen, refresh);
  ShowOnPress(MakeButton(d, panel, "Close", "Close"), panel, false);
  ShowOnPress(MakeButton(d, topBar, openName, caption), panel, true);
  return screen;
}

// With a balance of 0 no table can be entered: a line that says so and a button that opens the
// deposit form, under the stakes. Hidden while the balance is unknown or above 0.
class EmptyBalanceHint : public platform::Component {
 public:
  // Set by Build. Update skips either one when it is empty, so the two are independent of each
  // other.
  Ref<GameObject> line, button;

 protected:
  void Update() override {
    const std::optional<std::string> balance = backend::LoginManager::SessionBalance(GetDevice());
    // -1 stands for unknown, which keeps a missing balance apart from a real 0.
    int64_t chips = -1;
    if (balance) {
      // The whole text has to be a number. For "1,500" from_chars stores 1 and stops at the comma,
      // so the end check puts chips back to -1 and the hint stays hidden; without it a partly read
      // number would count as a balance. A value too large for int64_t ends the same way through
      // r.ec.
      const auto r = std::from_chars(balance->data(), balance->data() + balance->size(), chips);
      if (r.ec != std::errc() || r.ptr != balance->data() + balance->size())
        chips = -1;
    }
    // Runs on every update but touches an object only when its state differs. The component lives
    // on the stakes panel, not on the objects it hides, so it keeps running while they are
    // inactive and can show them again.
    for (GameObject* o : {line.Get(), button.Get()})
      if (o && o->activeSelf() != (chips == 0))
        o->SetActive(chips == 0);
  }
};

}  // namespace

// Both registrations belong together: the scene's history screens carry the row template's name,
// which means nothing to the device until it is registered here.
void MainMenuScene::Register(Device& device) {
  device.Scenes().Register(kBuildIndex, kName, &MainMenuScene::Build);
  device.Templates().Register(kHistoryRowTemplate, &BuildHistoryRow);
}

void MainMenuScene::Build(Device& d) {
  using backend::ApiSettings;
  {
    // Most fields below are assigned after AddComponent has returned. Without this scope a
    // component could wake with its URL or labels still unset, so new wiring belongs inside the
    // block.
    auto scope = d.Build();  // every component wakes once the whole menu is wired

    // Money writes and reports outlive every scene; the first scene that needs them makes them.
    wallet::EnsureWalletObjects(d);

    GameObject& audioObject = d.CreateObject("AudioController");
    ui::CueClips::Assign(audioObject.AddComponent<ui::AudioController>());
    d.CreateObject("GameExitManager").AddComponent<backend::GameExitManager>();
    GameObject& noticeObject = d.CreateObject("NoticeManager");
    noticeObject.AddComponent<backend::NoticeManager>().apiUrl = ApiSettings::Url(d, "/api/notice");
    d.CreateObject("SupportFetcher").AddComponent<backend::SupportFetcher>().url =
        ApiSettings::Url(d, "/api/support");

    GameObject& canvas = d.CreateObject("Canvas");
    // The two banners get separate heights, 140 to 100 for status and 90 to 60 for notices, so
    // their start and end positions do not overlap. Keep the ranges apart when moving either one.
    MakeBanner<ui::LogInStatuts>(d, canvas, "StatusBanner", {0, 140, 0}, {0, 100, 0});
    MakeBanner<ui::NotificationStatus>(d, canvas, "NoticeBanner", {0, 90, 0}, {0, 60, 0});

    // Top bar: the balance and the way to every screen.
    GameObject& topBar = d.CreateObject("TopBar", &canvas);
    auto& balanceLabel = topBar.AddComponent<ui::AvaiableBlanceCounter>();
    balanceLabel.avaiavbleTxt = &Label(d, topBar, "Balance");
    // Asks the session each time it is called instead of copying the balance once, so the label
    // can follow changes. The capture refers to the device itself, not to a local of Build, and
    // stays valid after Build returns as long as the device lives.
    balanceLabel.balanceSource = [&d] { return backend::LoginManager::SessionBalance(d); };
    // The poll writes to a Text on its own object, separate from the Balance label above, so the
    // two components do not share one text.
    GameObject& pollObject = d.CreateObject("BalancePoll", &topBar);
    pollObject.AddComponent<wallet::GetBalanceUpdate>().balanceText =
        &pollObject.AddComponent<Text>();

    // The stake buttons, the menu's start (which fetches the notice) and the back key.
    GameObject& stakes = MakePanel(d, canvas, "StakeButtons", true);
    AddMenuStakeControls(d, stakes);
    auto& hint = stakes.AddComponent<EmptyBalanceHint>();
    hint.line = &Label(d, stakes, "EmptyHint", kEmptyBalanceHint).gameObject();
    Button& hintDeposit = MakeButton(d, stakes, "EmptyDeposit", "Deposit chips");
    hint.button = &hintDeposit.gameObject();
    // Both start hidden, which matches an unknown balance; otherwise they could show before the
    // first Update has looked at the balance. Get() is not null here, since both were assigned
    // just above.
    hint.line.Get()->SetActive(false);
    hint.button.Get()->SetActive(false);

    // Profile strip, always shown.
    GameObject& profilePanel = MakePanel(d, canvas, "Profile", true);
    auto& profile = profilePanel.AddComponent<backend::UserDetailsFetch>();
    profile.userNameText = &Label(d, profilePanel, "UserName");
    profile.emailText = &Label(d, profilePanel, "Email");
    profile.phoneText = &Label(d, profilePanel, "Phone");
    profile.balanceText = &Label(d, profilePanel, "Balance");
    GameObject& avatarObject = d.CreateObject("Avatar", &profilePanel);
    // One image shared by three components: the avatar controller, the profile strip and, further
    // down, the avatar panel. A replacement has to be given to all three, or they will work on
    // different pictures.
    auto& avatarImage = avatarObject.AddComponent<platform::Image>();
    avatarObject.AddComponent<backend::AvatarController>().AvatarUserIcon = &avatarImage;
    profile.AvatarUserIcon = &avatarImage;
    profile.AvatarIcons = backend::AvatarSet::All();

    // Avatar and name.
    GameObject& avatarPanel = MakePanel(d, canvas, "AvatarPanel", false);
    auto& changeAvatar = avatarPanel.AddComponent<backend::ChangeAvatarAPI>();
    changeAvatar.changeAvatarUrl = ApiSettings::Url(d, "/api/user/avatar/change");
    changeAvatar.AvatarIcons = backend::AvatarSet::All();
    changeAvatar.AvatarUserIcon = &avatarImage;
    GameObject& avatars = d.CreateObject("Avatars", &avatarPanel);
    // One button per icon, added in icon order, so avatarButtons[i] belongs to AvatarIcons[i] and
    // is named "Avatar" plus i, from "Avatar0" on. The icons must be assigned before this loop,
    // because their count decides how many buttons are made.
    for (size_t i = 0; i < changeAvatar.AvatarIcons.size(); ++i) {
      GameObject& button = d.CreateObject("Avatar" + std::to_string(i), &avatars);
      button.AddComponent<platform::Image>();
      changeAvatar.avatarButtons.emplace_back(&button.AddComponent<Button>());
    }
    changeAvatar.usernameInputField = &Field(d, avatarPanel, "UserName");
    // The type is spelled out because a generic lambda is not a std::function, and the compiler
    // cannot deduce T from it. The other OnPress and HistoryPanel calls name theirs for the same
    // reason.
    OnPress<backend::ChangeAvatarAPI>(MakeButton(d, avatarPanel, "Save", "Save"), changeAvatar,
                                      [](auto& c) { c.ChangeUserAvatar(); });
    ShowOnPress(MakeButton(d, avatarPanel, "Close", "Close"), avatarPanel, false);
    ShowOnPress(MakeButton(d, topBar, "EditProfile", "Edit profile"), avatarPanel, true);

    // Deposit.
    GameObject& depositPanel = MakePanel(d, canvas, "DepositPanel", false);
    auto& numbers = depositPanel.AddComponent<wallet::NumberRequest>();
    numbers.url = ApiSettings::Url(d, "/api/deposit/number/list");
    numbers.responseText = &Label(d, depositPanel, "FetchError");
    auto& deposit = depositPanel.AddComponent<wallet::BalanceRequest>();
    // Links the form to the number list component on the same panel, so both have to exist before
    // this line.
    deposit.numberRequest = &numbers;
    GameObject& depositWallets = d.CreateObject("Wallets", &depositPanel);
    for (const char* name : kWalletNames) {
      Button& button = MakeButton(d, depositWallets, name, name);
      // The closure keeps its own string, so every button passes its own wallet name however long
      // after the loop it is pressed.
      const std::string wallet = name;
      OnPress<wallet::BalanceRequest>(button, deposit,
                                      [wallet](auto& r) { r.SetOperator(wallet); });
      // Together with the later line for Send the list becomes Bkash, Nagad, Rocket, Send. Copy
      // and Close are not part of it.
      deposit.btns.emplace_back(&button);
    }
    deposit.debugText = &Label(d, depositPanel, "Number");
    deposit.copyButton = &MakeButton(d, depositPanel, "Copy", "Copy");
    // Whole numbers only, whereas the transaction id below keeps the field's default content type.
    deposit.amountInput = &Field(d, depositPanel, "Amount", InputField::ContentType::IntegerNumber);
    deposit.TransactionID = &Field(d, depositPanel, "TransactionId");
    Button& depositSend = MakeButton(d, depositPanel, "Send", "Send");
    OnPress<wallet::BalanceRequest>(depositSend, deposit, [](auto& r) { r.SendDepositRequest(); });
    deposit.btns.emplace_back(&depositSend);
    deposit.responseText = &Label(d, depositPanel, "Response");
    GameObject& list = d.CreateObject("NumberList", &depositPanel);
    auto& listScript = list.AddComponent<wallet::BalanceRequestScript>();
    listScript.accountTypeDropdown =
        &d.CreateObject("Choice", &list).AddComponent<platform::Dropdown>();
    listScript.resultText = &Label(d, list, "Copied");
    // This list loads its numbers when "Show numbers" is pressed, through a component of its own
    // with its own result label.
    OnPress<wallet::BalanceRequestScript>(MakeButton(d, list, "Load", "Show numbers"), listScript,
                                          [](auto& s) { s.GetBalanceReqData(); });
    ShowOnPress(MakeButton(d, depositPanel, "Close", "Close"), depositPanel, false);
    ShowOnPress(MakeButton(d, topBar, "Deposit", "Deposit"), depositPanel, true);
    // A second way into the same panel, from the hint under the stakes. It is wired here and not
    // beside the hint because the deposit panel does not exist at that point.
    ShowOnPress(hintDeposit, depositPanel, true);

    // Withdrawal.
    GameObject& withdrawPanel = MakePanel(d, canvas, "WithdrawPanel", false);
    auto& withdraw = withdrawPanel.AddComponent<wallet::WithdrawalRequest>();
    // Unlike the deposit form, this one also has an input field for the operator next to the
    // wallet buttons.
    withdraw.operatorInput = &Field(d, withdrawPanel, "Operator");
    GameObject& withdrawWallets = d.CreateObject("Wallets", &withdrawPanel);
    for (const char* name : kWalletNames) {
      Button& button = MakeButton(d, withdrawWallets, name, name);
      const std::string wallet = name;
      OnPress<wallet::WithdrawalRequest>(button, withdraw,
                                         [wallet](auto& w) { w.SetOperator(wallet); });
      withdraw.btns.emplace_back(&button);
    }
    withdraw.phoneInput = &Field(d, withdrawPanel, "Account");
    withdraw.amountInput =
        &Field(d, withdrawPanel, "Amount", InputField::ContentType::IntegerNumber);
    Button& withdrawSend = MakeButton(d, withdrawPanel, "Send", "Send");
    OnPress<wallet::WithdrawalRequest>(withdrawSend, withdraw,
                                       [](auto& w) { w.SendWithdrawalRequest(); });
    // As in the deposit form, Send joins the three wallet buttons in the list, last in order.
    withdraw.btns.emplace_back(&withdrawSend);
    withdraw.responseText = &Label(d, withdrawPanel, "Response");
    ShowOnPress(MakeButton(d, withdrawPanel, "Close", "Close"), withdrawPanel, false);
    ShowOnPress(MakeButton(d, topBar, "Withdraw", "Withdraw"), withdrawPanel, true);

    // Histories.
    HistoryPanel<wallet::DepositHistoryApi>(d, canvas, topBar, "ChipsOutHistoryPanel",
                                            "ChipsOutHistory", "Chips out",
                                            [](auto& s) { s.FetchDepositHistory(); });
    // The method has the same name as in the chips-out screen above, but it belongs to another
    // class; the template argument decides which history is loaded.
    HistoryPanel<wallet::GetChipsHistoryApi>(d, canvas, topBar, "GetChipsHistoryPanel",
                                             "GetChipsHistory", "Chips bought",
                                             [](auto& s) { s.FetchDepositHistory(); });
    HistoryPanel<wallet::ReferralHistory>(d, canvas, topBar, "ReferralPanel", "Referrals",
                                          "Referrals", [](auto& s) { s.GetReferralHistory(); });

    // Support contacts and the buttons that open them.
    GameObject& supportPanel = MakePanel(d, canvas, "SupportPanel", false);
    auto& support = supportPanel.AddComponent<backend::SupportPanel>();
    // The same address the SupportFetcher gets near the top of Build; change both together.
    support.url = ApiSettings::Url(d, "/api/support");
    support.TelegramTxt = &Label(d, supportPanel, "Telegram");
    support.WhatsAppTxt = &Label(d, supportPanel, "WhatsApp");
    support.EmailTxt = &Label(d, supportPanel, "Email");
    auto& links = supportPanel.AddComponent<ui::OpenAppManager>();
    links.whatsappButton = &MakeButton(d, supportPanel, "OpenWhatsApp", "WhatsApp");
    links.telegramButton = &MakeButton(d, supportPanel, "OpenTelegram", "Telegram");
    links.emailButton = &MakeButton(d, supportPanel, "OpenEmail", "E-mail");
    links.affikuateButton = &MakeButton(d, supportPanel, "OpenAffiliate", "Affiliate");
    ShowOnPress(MakeButton(d, supportPanel, "Close", "Close"), supportPanel, false);
    ShowOnPress(MakeButton(d, topBar, "Support", "Support"), supportPanel, true);

    // The handlers below copy this pointer, so they do not depend on anything local to Build.
    Device* device = &d;
    // The manager is looked up at each press and not captured, so the button does nothing when
    // there is none at that moment.
    MakeButton(d, topBar, "Notice", "Notice").onClick.Connect([device] {
      if (auto* notice = backend::NoticeManager::instance.Get(*device))
        notice->ShowNotice();
    });

    // The back key asks before it signs out and quits.
    GameObject& quit = MakePanel(d, canvas, "QuitConfirm", false);
    Label(d, quit, "Message", kQuitQuestion);
    // Signing out and quitting both go through LoadLevel; when there is no instance the press has
    // no effect and the question stays open.
    MakeButton(d, quit, "Quit", "Quit").onClick.Connect([device] {
      if (auto* level = lobby::LoadLevel::Instance.Get(*device))
        level->SignOutAndQuit();
    });
    // The object is named "Back" while its caption says "Stay"; it only hides the question, and
    // the session goes on.
    ShowOnPress(MakeButton(d, quit, "Back", "Stay"), quit, false);
  }
}

}  // namespace scenes
