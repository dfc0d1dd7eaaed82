/*
 * Fetches the user's profile by phone number and spreads the answer over the labels and the
 * LoginManager's fields. Enabling or starting the component triggers a refresh, which copies the
 * phone, sends the request and applies the answer. A mark taken before sending tells whether the
 * answer's balance may still be used; the other fields do not depend on it. The avatar comes from
 * the device's settings, not from the answer.
 */
#include "backend/UserDetailsFetch.h"

#include "backend/ApiSettings.h"
#include "backend/AvatarSet.h"
#include "backend/BackendRequest.h"
#include "backend/BalanceWrites.h"
#include "backend/LoginManager.h"
#include "backend/MoneyText.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "platform/json/JsonValue.h"
#include "platform/store/SettingsStore.h"

namespace backend {

using platform::json::JsonValue;

void UserDetailsFetch::Awake() {
  Instance.SetIfEmpty(GetDevice(), this);
}

void UserDetailsFetch::OnEnable() {
  RefreshUserDetails();
}

void UserDetailsFetch::Start() {
  RefreshUserDetails();
}

void UserDetailsFetch::RefreshUserDetails() {
  auto* login = LoginManager::Instance.Get(GetDevice());
  userPhoneNumber = login ? login->phoneNumber : std::string();
  // Without a phone the request would go to the bare prefix and answer for nobody.
  if (userPhoneNumber.empty()) {
    Log().Warning("Failed to get user details. Error: no phone number in the session");
    return;
  }
  StartCoroutine(FetchUserDetails(userPhoneNumber));
}

// The phone is passed by value so the coroutine keeps its own copy across the wait, even if
// another refresh changes userPhoneNumber.
platform::Routine UserDetailsFetch::FetchUserDetails(std::string phone) {
  auto& device = GetDevice();
  auto request = BackendRequest::PhoneGet(ApiSettings::Url(device, "/api/user/details/"), phone);
  // Taken before the request leaves, so that a balance write during the wait shows up in
  // StillCurrent. A mark taken after the co_await would miss that write.
  const auto mark = BalanceWrites::Take(device);
  auto response = co_await BackendRequest::Send(device, std::move(request));
  if (!BackendRequest::Succeeded(response)) {
    Log().Warning("Failed to get user details. Error: " + response.error);
    co_return;
  }
  ApplyUserDetails(response.text, BalanceWrites::StillCurrent(device, mark));
}

void UserDetailsFetch::ApplyUserDetails(const std::string& body, bool balanceCurrent) {
  JsonValue root;
  std::string error;
  if (!JsonValue::Parse(body, root, error) || !root.IsObject()) {
    Log().Warning("Failed to parse user details from the response.");
    return;
  }
  // An answer that says it failed describes nobody: it must not empty the Session (an empty
  // balance would disable every stake button and seat the player with no chips).
  if (const JsonValue status = root["status"]; status.Present() && status.AsInteger() != 200) {
    // A status that cannot be read as a number also ends here, since an empty optional differs
    // from 200. An answer with no status at all goes on.
    Log().Warning("Failed to get user details. Status: " + status.Text());
    return;
  }
  UserDetails details;
  platform::json::JsonRecord::Fill(root, details);
  auto* login = LoginManager::Instance.Get(GetDevice());
  // Only the keys the answer carries are written; a missing key keeps what is there.
  if (root["userName"].IsString()) {
    if (userNameText)
      userNameText->text = details.userName;
    if (login)
      login->userName = details.userName;
  }
  if (root["email"].IsString() && emailText)
    emailText->text = "Email: " + details.email;
  if (root["phone"].IsString() && phoneText)
    phoneText->text = details.phone;
  // Both JSON forms are accepted, 500 and "500"; a null is skipped like a missing key.
  if (const JsonValue balance = root["balance"]; balance.IsString() || balance.IsNumber()) {
    if (const auto chips = MoneyText::ReadBalance(balance.Text())) {
      const std::string text = std::to_string(*chips);
      if (!balanceCurrent) {
        Log().Info("Balance in user details skipped: a newer balance is being written");
      } else {
        if (balanceText)
          balanceText->text = text;
        if (login)
          login->balance = text;
      }
    } else {
      Log().Warning("Unreadable balance in user details: " + balance.Text());
    }
  }
  ShowSelectedAvatar();
}

void UserDetailsFetch::ShowSelectedAvatar() {
  auto* settings = GetDevice().GetServices().Get<platform::store::SettingsStore>();
  const int32_t stored = settings ? settings->GetInt("selectedAvatar", 0) : 0;
  const int32_t avatar = AvatarSet::Clamp(stored, AvatarIcons.size());
  if (avatar != stored)
    Log().Warning("Stored avatar " + std::to_string(stored) + " is outside the avatar set; using " +
                  std::to_string(avatar));
  // The range test is still needed after Clamp: with an empty AvatarIcons even 0 is out of range,
  // and the picture stays as it is.
  if (AvatarUserIcon && static_cast<size_t>(avatar) < AvatarIcons.size() && AvatarIcons[avatar])
    AvatarUserIcon->picture = AvatarIcons[avatar]->id;
  // The number is recorded even when no picture could be shown; the stored setting is not
  // rewritten.
  if (auto* login = LoginManager::Instance.Get(GetDevice()))
    login->avatarID = avatar;
}

}  // namespace backend
