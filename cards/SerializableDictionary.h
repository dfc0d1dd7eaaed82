#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cards {

// A string-to-string dictionary flattened into two parallel lists, for stores that only keep
// lists. Entries keep the source's enumeration order.
class SerializableDictionary {
 public:
  std::vector<std::string> keys;
  std::vector<std::string> values;

  SerializableDictionary() = default;
  // Any range of (key, value) pairs: std::map, std::unordered_map, a vector of pairs.
  template <class Dictionary>
  explicit SerializableDictionary(const Dictionary& dictionary) {
    for (const auto& [key, value] : dictionary) {
      keys.emplace_back(key);
      values.emplace_back(value);
    }
  }
};

}  // namespace cards
