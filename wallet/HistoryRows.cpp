/*
 * Fills a history screen's container with rows and holds the phone checks such screens use.
 * Display rejects a list that is not an array first, then clears the old rows, then builds one row
 * per entry by pairing label names with entry keys by index.
 */
#include "wallet/HistoryRows.h"

#include "backend/InputRules.h"
#include "platform/engine/Device.h"
#include "platform/engine/Text.h"
#include "platform/json/JsonValue.h"

namespace wallet {

namespace {

// True for an empty string as well; the length check in IsPrefixedPhone is what turns that away.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

}  // namespace

void HistoryRows::Clear(platform::Device& device,
                        const platform::Ref<platform::GameObject>& container) {
  if (!container)
    return;
  for (size_t i = 0; i < container->ChildCount(); ++i)
    if (auto* row = container->GetChild(i); row && !row->IsDestroying())
      device.Destroy(*row);
}

bool HistoryRows::Display(platform::Device& device,
                          const platform::Ref<platform::GameObject>& container,
                          const std::string& rowTemplate, const platform::json::JsonValue& history,
                          const Keys& keys) {
  if (!history.IsArray()) {
    device.Log().Error("History list is not an array; the rows are kept");
    return false;
  }
  // Comes after the array check, so a malformed list costs no rows, while an empty array does
  // empty the screen.
  Clear(device, container);
  for (size_t i = 0; i < history.Size(); ++i) {
    platform::GameObject* row =
        container ? device.Instantiate(rowTemplate, {}, container.Get()) : nullptr;
    if (!row) {
      device.Log().Error("Failed to instantiate history entry");
      continue;
    }
    const platform::json::JsonValue entry = history.At(i);
    for (size_t k = 0; k < kLabels.size(); ++k) {
      platform::GameObject* labelObject = row->FindChild(kLabels[k]);
      auto* label = labelObject ? labelObject->GetComponent<platform::Text>() : nullptr;
      const platform::json::JsonValue value = entry[keys[k]];
      // An entry without this key leaves the label with the template's own text.
      if (label && value.Present())
        label->text = value.Text();
    }
  }
  return true;
}

bool HistoryRows::IsChipsOutPhone(std::string_view phone) {
  return backend::InputRules::IsValidPhoneNumber(phone);
}

bool HistoryRows::IsPrefixedPhone(std::string_view phone) {
  const bool plus = !phone.empty() && phone.front() == '+';
  // The sign is cut off before counting, so the limits below are digits only: "1234567" passes
  // with 7, "+1234567" fails because it needs 8. The top is 3 prefix digits plus 14, hence 17.
  if (plus)
    phone.remove_prefix(1);
  if (!AllDigits(phone))
    return false;
  // With a "+" the prefix needs at least one digit of its own.
  const size_t least = plus ? 8 : 7;
  return phone.size() >= least && phone.size() <= 17;
}

}  // namespace wallet
