#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "wallet/HistoryRows.h"

namespace platform::json {
class JsonValue;
}

namespace wallet {

// What the two chip-history screens share: fetch the list for the Session phone when the
// screen opens, fill one row per entry, and remove the rows when it closes.
class ChipHistoryScreen : public platform::Component {
 public:
  std::string phoneInput;  // the Session phone, copied at each fetch
  platform::Ref<platform::GameObject> historyContainer;
  std::string historyEntryPrefab;  // the row template's name

  void FetchDepositHistory();
  void DisplayHistory(const platform::json::JsonValue& history);

 protected:
  void OnEnable() override;
  void OnDisable() override;

  virtual const char* PathPrefix() const = 0;
  virtual const char* ListKey() const = 0;
  virtual HistoryRows::Keys RowKeys() const = 0;
  virtual bool IsValidPhone(const std::string& phone) const = 0;

 private:
  platform::Routine Fetch(std::string phone);
};

}  // namespace wallet
