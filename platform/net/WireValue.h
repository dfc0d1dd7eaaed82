#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::net {

using Bytes = std::vector<uint8_t>;

// A value that may sit inside a dictionary argument (no nesting).
using WireScalar = std::variant<int32_t, std::string, bool, float, Bytes>;

// String-keyed dictionary argument (the card dictionary). Entries keep their insertion order,
// which is the order they are written on the wire.
struct WireDict {
  std::vector<std::pair<std::string, WireScalar>> entries;

  const WireScalar* Find(std::string_view key) const {
    for (const auto& [k, v] : entries)
      if (k == key)
        return &v;
    return nullptr;
  }
  // Replaces an existing key in place, or appends a new one.
  void Set(std::string key, WireScalar value) {
    for (auto& [k, v] : entries)
      if (k == key) {
        v = std::move(value);
        return;
      }
    entries.emplace_back(std::move(key), std::move(value));
  }
  size_t Size() const { return entries.size(); }
  bool operator==(const WireDict&) const = default;
};

// One argument of a remote call. Types survive the trip exactly: an int32 never arrives as a
// float, a string never as bytes.
using WireValue = std::variant<int32_t, std::string, bool, float, Bytes, WireDict>;
using WireArgs = std::vector<WireValue>;

}  // namespace platform::net
