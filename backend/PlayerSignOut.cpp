/*
 * Sends the same sign-out request from three triggers and logs the outcome. No state here records
 * a running request, so each trigger starts its own.
 */
#include "backend/PlayerSignOut.h"

#include "backend/BackendRequest.h"
#include "platform/engine/Device.h"

namespace backend {

void PlayerSignOut::Application() {
  StartCoroutine(SignOut());
}

void PlayerSignOut::OnApplicationPause(bool paused) {
  // The resume call comes with false and sends nothing.
  if (paused)
    StartCoroutine(SignOut());
}

void PlayerSignOut::OnApplicationQuit() {
  StartCoroutine(SignOut());
}

platform::Routine PlayerSignOut::SignOut() {
  auto response = co_await BackendRequest::Send(GetDevice(), BackendRequest::Get(signOutApiUrl));
  if (BackendRequest::Succeeded(response)) {
    Log().Info("Signout API Response: " + response.text);
    // Matched letter for letter anywhere in the body; it decides only whether the extra line is
    // logged.
    if (response.text.find("Your are logedout") != std::string::npos)
      Log().Info("Player logged out successfully.");
  } else {
    Log().Error("Error during signout: " + response.error);
  }
}

}  // namespace backend
