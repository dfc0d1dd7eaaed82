#pragma once

#include <utility>
#include <vector>

#include "platform/engine/Random.h"

namespace cards {

// Fisher-Yates: with a uniform source every order of the items is equally likely. Lists of 0 or
// 1 item are left as they are.
template <class T>
void FisherYatesShuffle(std::vector<T>& items, platform::Random& random) {
  int n = static_cast<int>(items.size());
  while (n > 1) {
    const int k = random.Range(0, n);
    --n;
    std::swap(items[static_cast<size_t>(k)], items[static_cast<size_t>(n)]);
  }
}

}  // namespace cards
