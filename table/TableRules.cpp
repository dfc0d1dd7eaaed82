#include "table/TableRules.h"

#include <cmath>

namespace table {

int32_t TableRules::HouseCut(int32_t pot) {
  const float cut = static_cast<float>(pot) * 0.02f;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(cut)));  // ties to even
}

}  // namespace table
