#pragma once

#include <map>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace wallet {

// The receiving numbers in a drop-down list, one option per wallet type; picking one copies
// its number.
class BalanceRequestScript : public platform::Component {
 public:
  platform::Ref<platform::Text> resultText;
  platform::Ref<platform::Dropdown> accountTypeDropdown;
  std::map<std::string, std::string> accountTypeToNumberMap;

  // Bound to a control: fetches the list into the drop-down.
  void GetBalanceReqData();

 protected:
  void Start() override;

 private:
  platform::Routine FetchList();
  void OnOptionChosen(int index);
};

}  // namespace wallet
