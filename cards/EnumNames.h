#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cards {

// Shared lookup behind the enumerations' text forms: a table of (value, member name) pairs.
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

template <class E, size_t N>
std::string_view NameOf(const EnumName<E> (&table)[N], E value) {
  for (const auto& entry : table)
    if (entry.value == value)
      return entry.name;
  return {};
}

template <class E, size_t N>
std::optional<E> ParseName(const EnumName<E> (&table)[N], std::string_view text, bool ignoreCase) {
  for (const auto& entry : table)
    if (ignoreCase ? EqualsIgnoreCase(entry.name, text) : entry.name == text)
      return entry.value;
  return std::nullopt;
}

}  // namespace cards
