/*
 * Converts between PNG bytes and a picture of four bytes per pixel, using libpng's simplified API.
 * Both directions check sizes before the pixel buffer is read or allocated. Failures come back as
 * an empty optional, with the reason in `error` if the caller passed one.
 */
#include "platform/engine/Picture.h"

#include <png.h>

#include <cstdlib>

namespace platform {
namespace {

void SetError(std::string* error, std::string text) {
  if (error)
    *error = std::move(text);
}

}  // namespace

// A 2 by 3 picture needs exactly 24 bytes. The sides are widened before multiplying, so the
// product is not computed in int.
bool Picture::IsValid() const {
  return width > 0 && height > 0 &&
         pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

std::optional<std::vector<uint8_t>> Picture::EncodePng(std::string* error) const {
  if (!IsValid()) {
    SetError(error, "picture size does not match its pixels");
    return std::nullopt;
  }
  // libpng expects the struct zeroed and its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // First call measures, second call writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    SetError(error, image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    SetError(error, image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  // The second call sets `size` to the bytes really written, so any excess is cut off.
  out.resize(size);
  return out;
}

std::optional<Picture> Picture::DecodePng(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.empty()) {
    SetError(error, "no bytes");
    return std::nullopt;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    SetError(error, image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  // Only the header has been read so far, so an oversized picture is turned away before memory is
  // reserved for its pixels.
  if (image.width == 0 || image.height == 0 || image.width > kMaxDecodeSide ||
      image.height > kMaxDecodeSide) {
    SetError(error, "picture too large");
    png_image_free(&image);
    return std::nullopt;
  }
  // Replaces the format found in the file, so libpng converts greyscale, palette or RGB input to
  // RGBA. It must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    SetError(error, image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace platform
