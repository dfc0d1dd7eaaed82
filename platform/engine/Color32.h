/*
 * Holds a colour of four 8-bit channels; a default one is opaque black, and equality compares
 * alpha as well.
 */
#pragma once

#include <cstdint>

namespace platform {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  bool operator==(const Color32&) const = default;
  static constexpr Color32 Green() { return {0, 255, 0, 255}; }
  static constexpr Color32 Red() { return {255, 0, 0, 255}; }
  static constexpr Color32 Black() { return {0, 0, 0, 255}; }
  static constexpr Color32 White() { return {255, 255, 255, 255}; }
};

}  // namespace platform
