#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

namespace backend {

// Fetches the support contacts once, when created, only to log them.
class SupportFetcher : public platform::Component {
 public:
  std::string url;  // ApiBaseUrl + "/api/support"

 protected:
  void Awake() override;

 private:
  platform::Routine FetchSupport();
};

}  // namespace backend
