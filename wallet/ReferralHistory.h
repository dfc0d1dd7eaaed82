#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace platform::json {
class JsonValue;
}

namespace wallet {

// The users this user referred. Keeps its rows when closed; the next fill replaces them.
class ReferralHistory : public platform::Component {
 public:
  platform::Ref<platform::GameObject> historyContainer;
  std::string historyEntryPrefab;  // the row template's name

  void GetReferralHistory();
  void DisplayHistory(const platform::json::JsonValue& history);

 protected:
  void OnEnable() override;

 private:
  platform::Routine Fetch(std::string phone);
};

}  // namespace wallet
