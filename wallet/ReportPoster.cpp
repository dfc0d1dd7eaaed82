/*
 * Sends a prepared request in a coroutine and logs the outcome under the caller's label.
 * PostReport returns nothing, so a caller never learns whether the report arrived.
 */
#include "wallet/ReportPoster.h"

#include <string>

#include "backend/BackendRequest.h"
#include "platform/engine/Device.h"
#include "platform/engine/Routine.h"

namespace wallet {
namespace {

// The request and label are held by value, so they last across the wait.
platform::Routine Post(platform::Component& owner, platform::http::HttpRequest request,
                       std::string what) {
  auto response = co_await backend::BackendRequest::Send(owner.GetDevice(), std::move(request));
  if (backend::BackendRequest::Succeeded(response))
    owner.Log().Info(what + " Response: " + response.text);
  else
    owner.Log().Error(what + " Error: " + response.error);
}

}  // namespace

void PostReport(platform::Component& owner, platform::http::HttpRequest request, const char* what) {
  owner.StartCoroutine(Post(owner, std::move(request), what));
}

}  // namespace wallet
