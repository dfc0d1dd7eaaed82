#include "backend/LoginManager.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "backend/BackendRequest.h"
#include "backend/MoneyText.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "backend/User.h"
#include "platform/engine/Application.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "platform/json/JsonValue.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"

namespace backend {

using platform::json::JsonValue;

namespace {

// Ordering as a person reads a name list: letters compare without regard to case first, and
// only names that differ in nothing else put the lower-case form first.
bool CultureLess(const std::string& a, const std::string& b) {
  auto fold = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = fold(a[i]), y = fold(b[i]);
    if (x != y)
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i])
      continue;
    return std::islower(static_cast<unsigned char>(a[i])) != 0;
  }
  return false;
}

}  // namespace

void LoginManager::Awake() {
  LoginManager* live = Instance.Get(GetDevice());
  if (live && live != this) {
    duplicate_ = true;
    GetDevice().Destroy(gameObject());
    return;
  }
  Instance.Set(GetDevice(), this);
  GetDevice().DontDestroyOnLoad(gameObject());
  screenLoad_ = GetDevice().Scenes().LoadCount();
}

bool LoginManager::OnItsScreen() const {
  const auto& scenes = GetDevice().Scenes();
  return scenes.LoadCount() == screenLoad_ && !scenes.IsLoadPending();
}

std::optional<std::string> LoginManager::SessionBalance(platform::Device& device) {
  if (const LoginManager* login = Instance.Get(device))
    return login->balance;
  return std::nullopt;
}

void LoginManager::OnEnable() {
  if (duplicate_)
    return;
  auto& services = GetDevice().GetServices();
  if (phoneInputField) {
    auto* settings = services.Get<platform::store::SettingsStore>();
    phoneInputField->SetText(settings ? settings->GetString("phone") : std::string());
  }
  if (passwordInputField) {
    auto* credentials = services.Get<platform::store::CredentialStore>();
    std::string password;
    if (credentials)
      password = credentials->Get("password").value_or(std::string());
    passwordInputField->SetText(std::move(password));
  }
}

void LoginManager::LoginSystem() {
  StartCoroutine(LoginUser(ScreenFeedback::FieldText(phoneInputField),
                           ScreenFeedback::FieldText(passwordInputField)));
  Log().Info("Call  for Updated Login System ");
  ScreenFeedback::ButtonPress(GetDevice());
}

platform::Routine LoginManager::LoginUser(std::string phone, std::string password) {
  if (phone.empty() || password.empty()) {
    Log().Error("Phone number or password is empty!");
    co_return;
  }
  // Built outside the awaited expression: brace-initialised temporaries in a co_await trip GCC.
  std::vector<FormField> fields;
  fields.emplace_back("phone", phone);
  fields.emplace_back("password", password);
  fields.emplace_back("version", platform::Application::Version());
  auto request = BackendRequest::FormPost(loginUrl, fields);
  auto response = co_await BackendRequest::Send(GetDevice(), std::move(request));
  if (!BackendRequest::Succeeded(response)) {
    // The retry panel went with its screen; a warning cue at the menu or a table would only
    // puzzle the player.
    if (OnItsScreen())
      RetryLogin();
    else
      Log().Warning("Sign-in failed after its screen closed: " + response.error);
    co_return;
  }
  // The number is the user's from here on, whatever the backend makes of it; but once an
  // account is signed in, a refusal for another number must not move the wallet onto it.
  if (!signedIn_)
    phoneNumber = phone;
  Log().Info("Sign-in request completed");
  Log().Info("responseText    " + response.text);
  if (response.text.empty()) {
    RetryLogin();
  } else {
    HandleAnswer(response.text, Sent{std::move(phone), std::move(password)});
  }
}

void LoginManager::HandleLoginResponse(const std::string& responseText) {
  HandleAnswer(responseText, Sent{ScreenFeedback::FieldText(phoneInputField),
                                  ScreenFeedback::FieldText(passwordInputField)});
}

// Every reader of the Session balance takes it as whole chips; "1500.00" would disable the
// stake buttons, and flooring "1500.50" would erase the fraction at the next absolute update.
void LoginManager::StoreBalance(const std::string& text) {
  if (std::optional<int32_t> chips = MoneyText::ReadBalance(text))
    balance = std::to_string(*chips);
  else
    Log().Warning("Unreadable balance in the sign-in answer: " + text);
}

void LoginManager::HandleAnswer(const std::string& responseText, const Sent& sent) {
  JsonValue root;
  // Nothing on screen and nothing in the Session changes for an answer that is not an object.
  if (!ResponseEnvelope::ParseObject(Log(), responseText, root))
    return;
  const std::string status = root["status"].Text();
  const std::string message = root["message"].Text();
  auto& device = GetDevice();

  if (status == "500" && root["user"].Text() == "User Not Found") {
    Log().Info("User Not Found");
    ScreenFeedback::Status(device, message, ScreenFeedback::kRed);
    Log().Info(message);
    return;
  }
  if (status == "400") {
    Log().Info(message);
    ScreenFeedback::Status(device, message, ScreenFeedback::kRed);
    return;
  }
  if (status != "200") {
    ScreenFeedback::Status(device, message, ScreenFeedback::kRed);
    return;
  }

  Log().Info("users Data " + root["username"].Text());
  if (root.Has("users")) {
    std::vector<User> users;
    platform::json::JsonRecord::FillField(root["users"], users);
    std::stable_sort(users.begin(), users.end(), [](const User& a, const User& b) {
      return CultureLess(a.Username, b.Username);
    });
    for (const auto& u : users)
      Log().Info("Username: " + u.Username + ", Score: " + std::to_string(u.Score));
  }
  if (root.Has("balance"))
    StoreBalance(root["balance"].Text());
  phoneNumber = sent.phone;
  signedIn_ = true;
  ScreenFeedback::Status(device, message, ScreenFeedback::kGreen);
  Remember(sent);
  // An answer may come long after its press (up to the client's time-out): by then the player
  // may be in matchmaking or at a table, which a main-menu load would pull them out of.
  if (OnItsScreen())
    Invoke("LoadNxtScene", 0.3, [this] { LoadNxtScene(); });
}

// What the accepted request sent is what the user will find filled in next time; the fields
// may have changed since, or gone with their screen.
void LoginManager::Remember(const Sent& sent) {
  auto& services = GetDevice().GetServices();
  if (auto* settings = services.Get<platform::store::SettingsStore>()) {
    if (!settings->SetString("phone", sent.phone))
      Log().Warning("Could not remember the phone number: " + settings->LastError());
  } else {
    Log().Warning("No settings store on this device; the phone number is not remembered");
  }
  if (auto* credentials = services.Get<platform::store::CredentialStore>()) {
    if (!credentials->Set("password", sent.password))
      Log().Warning("Could not remember the password: " + credentials->LastError());
  } else {
    Log().Warning("No credential store on this device; the password is not remembered");
  }
}

void LoginManager::LoadNxtScene() {
  CancelInvoke("LoadNxtScene");
  GetDevice().Scenes().LoadScene("MainMenu");
}

void LoginManager::LoadScene(const std::string& sceneName) {
  GetDevice().Scenes().LoadScene(sceneName);
}

void LoginManager::RetryLogin() {
  if (retryLogin)
    retryLogin->SetActive(true);
  ScreenFeedback::Warning(GetDevice());
}

}  // namespace backend
