#pragma once

#include <utility>

namespace cards {

// Wraps one value so a serialiser that only takes records can carry it.
template <class T>
class Serialization {
 public:
  explicit Serialization(T target) : target(std::move(target)) {}
  const T& ToObject() const { return target; }

 private:
  T target;
};

}  // namespace cards
