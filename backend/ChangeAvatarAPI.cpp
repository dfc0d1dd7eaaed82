/*
 * Runs the avatar panel from the remembered choice to the confirmed save. Start wires the buttons
 * and restores the stored number, a click changes and stores selectedAvatar, and ChangeUserAvatar
 * checks the inputs before ChangeAvatar posts them. These steps share selectedAvatar, which
 * ShowChosenAvatar copies to the icon and to LoginManager. The picture is shown before the backend
 * answers, while the new name waits for a reply that carries "userinfo".
 */
#include "backend/ChangeAvatarAPI.h"

#include <vector>

#include "backend/AvatarSet.h"
#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/LoginManager.h"
#include "backend/ScreenFeedback.h"
#include "backend/UserDetailsFetch.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonValue.h"
#include "platform/store/SettingsStore.h"

namespace backend {

using platform::json::JsonValue;

void ChangeAvatarAPI::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void ChangeAvatarAPI::Start() {
  for (size_t i = 0; i < avatarButtons.size(); ++i) {
    platform::Button* button = avatarButtons[i].Get();
    if (!button)
      continue;
    const auto number = static_cast<int32_t>(i);
    platform::Ref<ChangeAvatarAPI> self(this);
    // The handler keeps its own copy of the number, since i moves on with the loop, and tests the
    // Ref first, so a click that finds the component gone does nothing.
    button->onClick.Connect(*this, [self, number] {
      if (self)
        self->OnAvatarButtonClicked(number);
    });
    // A button past the end of AvatarIcons keeps the picture it has; a null entry within the list
    // sets an empty id.
    if (auto* image = button->GetComponent<platform::Image>(); image && i < AvatarIcons.size())
      image->picture = AvatarIcons[i] ? AvatarIcons[i]->id : std::string();
  }
  auto* settings = GetDevice().GetServices().Get<platform::store::SettingsStore>();
  const int32_t stored = settings ? settings->GetInt("selectedAvatar", 0) : 0;
  // Without a settings store the number is 0. Clamping changes only the value in memory: the store
  // keeps its old number until a button is clicked.
  selectedAvatar = AvatarSet::Clamp(stored, AvatarIcons.size());
  if (selectedAvatar != stored)
    Log().Warning("Stored avatar " + std::to_string(stored) + " is outside the avatar set; using " +
                  std::to_string(selectedAvatar));
  if (auto* login = LoginManager::Instance.Get(GetDevice()))
    login->avatarID = selectedAvatar;
}

void ChangeAvatarAPI::OnAvatarButtonClicked(int32_t avatarValue) {
  selectedAvatar = AvatarSet::Clamp(avatarValue, AvatarIcons.size());
  if (auto* settings = GetDevice().GetServices().Get<platform::store::SettingsStore>()) {
    // A failed write is only logged, so the choice still holds for this panel and can be saved to
    // the backend.
    if (!settings->SetInt("selectedAvatar", selectedAvatar))
      Log().Warning("Could not remember the avatar: " + settings->LastError());
  }
  Log().Info("Avatar selected: " + std::to_string(selectedAvatar));
  ScreenFeedback::ButtonPress(GetDevice());
}

std::string ChangeAvatarAPI::CleanName(std::string_view typed) {
  return InputRules::RemoveInvisible(InputRules::Trim(typed));
}

void ChangeAvatarAPI::ChangeUserAvatar() {
  auto& device = GetDevice();
  ScreenFeedback::ButtonPress(device);
  std::string name = CleanName(ScreenFeedback::FieldText(usernameInputField));
  Log().Info("Username input after stripping invisible characters: '" + name + "'");
  auto* login = LoginManager::Instance.Get(device);
  // A name of dots alone, such as "..", counts as no name, while "a." passes.
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) {
    Log().Info(
        "Invalid username! Username cannot be empty, consist only of periods, or contain only "
        "invisible characters.");
    // An unusable name does not stop the save: it goes on with the current name, so the avatar can
    // be changed without typing one. Without a LoginManager the name is empty, but then the phone
    // is empty too and the method returns below.
    name = login ? login->userName : std::string();
  }
  const std::string phone = login ? login->phoneNumber : std::string();
  if (phone.empty()) {
    Log().Error("Phone number cannot be empty!");
    return;
  }
  Log().Info("Updated username: " + name + ", Phone Number: " + phone);
  // -1 is the value before Start has run; Start and the clicks both replace it with a clamped
  // number.
  if (selectedAvatar == -1) {
    Log().Error("Please select an avatar!");
    return;
  }
  StartCoroutine(ChangeAvatar(phone, name, selectedAvatar));
  ShowChosenAvatar();
}

// Takes its strings by value because the routine outlives the caller's locals: the name is used
// again after the wait for the response.
platform::Routine ChangeAvatarAPI::ChangeAvatar(std::string phone, std::string name,
                                                int32_t avatar) {
  auto& device = GetDevice();
  std::vector<FormField> fields;
  fields.emplace_back("number", phone);
  fields.emplace_back("username", name);
  fields.emplace_back("avatar", std::to_string(avatar));
  auto request = BackendRequest::FormPost(changeAvatarUrl, fields);
  auto response = co_await BackendRequest::Send(device, std::move(request));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error changing avatar: " + response.error);
    ScreenFeedback::Status(device, "Error changing avatar: " + response.error,
                           ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("Avatar change successful! Response: " + response.text);
  ShowChosenAvatar();
  JsonValue root;
  std::string error;
  if (!JsonValue::Parse(response.text, root, error)) {
    Log().Error("Error parsing JSON response: " + error);
    ScreenFeedback::Status(device, "Error: Invalid server response.", ScreenFeedback::kRed);
    co_return;
  }
  if (!root.Has("message")) {
    Log().Error("Unexpected response format: " + response.text);
    ScreenFeedback::Status(device, "Error: Invalid server response.", ScreenFeedback::kRed);
    co_return;
  }
  const std::string message = root["message"].Text();
  Log().Info("Server Message: " + message);
  if (!root.Has("userinfo")) {
    // The backend did not confirm the change: the old name stands.
    ScreenFeedback::Status(device, message, ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("User info updated successfully!");
  ScreenFeedback::Status(device, message, ScreenFeedback::kGreen);
  // Only now is the new name the user's; the profile fetch brings the Session along.
  if (auto* profile = UserDetailsFetch::Instance.Get(device)) {
    if (profile->userNameText)
      profile->userNameText->text = name;
    profile->RefreshUserDetails();
  }
  // Kept as the last step because a routine ends with its object's activity, so nothing after this
  // could be relied on to run.
  gameObject().SetActive(false);
}

void ChangeAvatarAPI::ShowChosenAvatar() {
  // The range is tested before the index is used, and a null entry leaves the icon as it was.
  // LoginManager is updated either way, with -1 turned into 0.
  if (AvatarUserIcon && selectedAvatar >= 0 &&
      static_cast<size_t>(selectedAvatar) < AvatarIcons.size() && AvatarIcons[selectedAvatar])
    AvatarUserIcon->picture = AvatarIcons[selectedAvatar]->id;
  if (auto* login = LoginManager::Instance.Get(GetDevice()))
    login->avatarID = selectedAvatar < 0 ? 0 : selectedAvatar;
}

}  // namespace backend
