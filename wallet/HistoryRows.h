#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"

namespace platform {
class Device;
namespace json {
class JsonValue;
}
}  // namespace platform

namespace wallet {

// The rows of a history screen: one copy of a row template per entry, its four labels
// ("IdText", "OperatorText", "BalanceText", "StatusText") filled from the entry's keys.
class HistoryRows {
 public:
  static constexpr std::array<const char*, 4> kLabels = {"IdText", "OperatorText", "BalanceText",
                                                         "StatusText"};
  using Keys = std::array<const char*, 4>;  // the entry key for each label, in kLabels order

  // Replaces the rows under `container` by one row per entry of `history`. A list that is not
  // a JSON array leaves the rows as they are (logged): a malformed answer must not wipe what
  // the user is looking at. False in that case.
  static bool Display(platform::Device& device,
                      const platform::Ref<platform::GameObject>& container,
                      const std::string& rowTemplate, const platform::json::JsonValue& history,
                      const Keys& keys);
  static void Clear(platform::Device& device, const platform::Ref<platform::GameObject>& container);

  // Phone rules of the screens: an optional "+" then 2 to 15 digits; and an optional prefix of
  // 1 to 3 digits (itself after an optional "+") followed by 7 to 14 digits.
  static bool IsChipsOutPhone(std::string_view phone);
  static bool IsPrefixedPhone(std::string_view phone);
};

}  // namespace wallet
