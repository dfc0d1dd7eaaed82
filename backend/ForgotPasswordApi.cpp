/*
 * Resets a forgotten password and then signs the user in with the new one. ForgotPassword reads
 * the fields, ValidateInputs checks them, and Reset posts the serialized body and handles the
 * reply. Reset reads the phone and password fields again after the reply, so they must keep their
 * text until the sign-in fields are filled.
 */
#include "backend/ForgotPasswordApi.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/LoginManager.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/contract/AccountRules.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"

namespace backend {

bool ForgotPasswordApi::IsValidPhoneNumber(std::string_view phone) {
  return InputRules::IsValidPhoneNumber(phone);
}

bool ForgotPasswordApi::ValidateInputs(const std::string& phone, const std::string& password,
                                       const std::string& confirmPassword) {
  const char* failure = nullptr;
  if (phone.empty() || !IsValidPhoneNumber(phone)) {
    failure = "Invalid phone number!";
  } else if (InputRules::CharacterCount(password) < platform::contract::kMinPasswordCharacters) {
    // The limit is kMinPasswordCharacters, but the 4 in this text is written out, so the two have
    // to change together. The check counts characters, not bytes.
    failure = "Password must be at least 4 characters long!";
  } else if (password != confirmPassword) {
    failure = "Passwords do not match!";
  }
  if (!failure)
    return true;
  Log().Error(failure);
  ScreenFeedback::Status(GetDevice(), failure, ScreenFeedback::kRed);
  return false;
}

void ForgotPasswordApi::ForgotPassword() {
  const std::string phone = ScreenFeedback::FieldText(phoneInput);
  const std::string password = ScreenFeedback::FieldText(passwordInput);
  if (!ValidateInputs(phone, password, ScreenFeedback::FieldText(confirmPasswordInput)))
    return;
  std::string body = platform::json::JsonRecord::Serialize(ResetRequest{phone, password});
  Log().Info("Sending Forgot Password request with data: " + phone);
  StartCoroutine(Reset(std::move(body)));
}

platform::Routine ForgotPasswordApi::Reset(std::string body) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device,
      BackendRequest::JsonPost(ApiSettings::Url(device, "/api/forgot/password"), std::move(body)));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Error: " + response.error);
    ScreenFeedback::Status(device, "Error: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("Response: " + response.text);
  const auto envelope = ResponseEnvelope::Read(response.text);
  if (!envelope.IsObject()) {
    Log().Error("Error parsing JSON response: " + envelope.ParseError());
    co_return;
  }
  const std::string message = envelope.Message();
  // HTTP success alone is not enough: the envelope's own status must be 200 too. With another
  // status the message is shown in red and the panel stays open for a new try.
  if (envelope.Status() != 200) {
    ScreenFeedback::Status(device, message, ScreenFeedback::kRed);
    co_return;
  }
  ScreenFeedback::Status(device, message, ScreenFeedback::kGreen);
  co_await platform::WaitForSeconds{1.0};
  if (auto* login = LoginManager::Instance.Get(device)) {
    if (login->phoneInputField)
      login->phoneInputField->SetText(ScreenFeedback::FieldText(phoneInput));
    if (login->passwordInputField)
      login->passwordInputField->SetText(ScreenFeedback::FieldText(passwordInput));
  }
  co_await platform::WaitForSeconds{1.0};
  // Looked up again instead of reusing the earlier pointer, since the sign-in screen may have gone
  // during the wait.
  if (auto* login = LoginManager::Instance.Get(device)) {
    login->LoginSystem();
  } else {
    Log().Error("No sign-in screen to sign in with");
  }
  // Must stay last. Deactivating the panel empties its fields through OnDisable and ends its
  // routines, so an earlier call would lose the texts before they are copied and stop this routine
  // before the sign-in.
  gameObject().SetActive(false);
}

void ForgotPasswordApi::OnEnable() {
  for (auto& button : btns)
    if (button)
      button->interactable = true;
}

void ForgotPasswordApi::OnDisable() {
  // Clears the typed passwords along with the phone number, so the panel opens blank next time.
  // Each Ref is tested first because a field may not be set.
  for (auto* field : {&phoneInput, &passwordInput, &confirmPasswordInput})
    if (*field)
      (*field)->SetText(std::string());
}

}  // namespace backend
