#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Picture.h"

namespace backend {

// The game's avatar pictures, drawn here rather than shipped as files: eight faces on coloured
// discs, each with its own colours and features, 64 pixels square. Ids "avatar/0" to
// "avatar/7" in avatar-number order (the names the front end draws them by).
class AvatarSet {
 public:
  static constexpr int kCount = 8;
  static constexpr int kSide = 64;

  using Pictures = std::vector<std::shared_ptr<const platform::Picture>>;
  // Made once per process; pictures are immutable, so every screen and device shares them.
  static const Pictures& All();

  // An avatar number as every lookup must see it: inside a set of `count` pictures (0 for an
  // empty set). A stored or received number outside the set would otherwise reach other
  // devices and miss their pictures.
  static int32_t Clamp(int64_t avatar, size_t count = kCount);
};

}  // namespace backend
