/*
 * Posts a sign-out for the current phone number and quits the app when the request succeeds. The
 * exit call, a pause and a quit each start the same SignOut routine, and inFlight_ counts those
 * still waiting for an answer.
 */
#include "backend/GameExitManager.h"

#include "backend/ApiSettings.h"
#include "backend/BackendRequest.h"
#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"

namespace backend {

void GameExitManager::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void GameExitManager::CallForExitCode() {
  StartCoroutine(SignOut());
}

void GameExitManager::OnApplicationPause(bool paused) {
  if (paused)
    StartCoroutine(SignOut());
}

void GameExitManager::OnApplicationQuit() {
  StartCoroutine(SignOut());
}

platform::Routine GameExitManager::SignOut() {
  auto& device = GetDevice();
  auto* login = LoginManager::Instance.Get(device);
  userPhone = login ? login->phoneNumber : std::string();
  const std::string json = platform::json::JsonRecord::Serialize(SignOutPayload{userPhone});
  Log().Info("Sending SignOut Request: " + json);
  // A count, not a flag, because a pause and a quit can overlap: with two requests out, the first
  // answer leaves 1 and SigningOut stays true.
  ++inFlight_;
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::JsonPost(ApiSettings::Url(device, "/api/signout"), json));
  --inFlight_;
  if (BackendRequest::Succeeded(response)) {
    Log().Info("Signout Success: " + response.text);
    device.App().Quit();
  } else {
    Log().Error("Signout Failed: " + response.error);
    Log().Error("Response: " + response.text);
  }
}

}  // namespace backend
