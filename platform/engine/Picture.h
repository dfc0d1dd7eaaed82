#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A picture: RGBA pixels, 8 bits per channel, rows top to bottom. The pivot is the point the
// picture is drawn around, in pixels from its top-left corner.
struct Picture {
  std::string id;  // the asset name the renderer knows the picture by; may be empty
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
  int pivotX = 0;
  int pivotY = 0;

  // True when the pixel buffer matches the size.
  bool IsValid() const;

  // PNG bytes of the picture; nullopt (with the reason in `error`) for an invalid picture.
  std::optional<std::vector<uint8_t>> EncodePng(std::string* error = nullptr) const;

  // Reads PNG bytes of any colour type into RGBA. Bytes that are no PNG, or a PNG wider or
  // taller than kMaxDecodeSide, give nullopt with the reason: the bytes may come from another
  // device, and the size in the header decides how much is allocated.
  static std::optional<Picture> DecodePng(std::span<const uint8_t> bytes,
                                          std::string* error = nullptr);

  static constexpr uint32_t kMaxDecodeSide = 4096;

  bool operator==(const Picture&) const = default;
};

}  // namespace platform
