#pragma once

#include "platform/engine/Component.h"
#include "platform/http/HttpRequest.h"

namespace wallet {

// Sends one report to the backend from a routine of `owner`, logging the answer. The request
// belongs to the routine and ends with it (and so with the owner).
void PostReport(platform::Component& owner, platform::http::HttpRequest request, const char* what);

}  // namespace wallet
