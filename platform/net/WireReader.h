#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::net {

// Appends `v` in LEB128 form: seven bits a byte, low bits first, the top bit set on every byte
// but the last. Lengths, counts and sequence numbers all travel this way. `Out` is anything with
// push_back(uint8_t), so a byte counter can measure what a buffer would receive.
template <class Out>
void AppendVarint(uint64_t v, Out& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Reads the primitive pieces that the relay's frames and the room messages are built of. A
// reader that has failed stays failed, keeps the first reason, and gives zeros and empty spans
// from then on, so a decoder can read a whole record and look at ok() once.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> in) : in_(in) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  const char* error() const { return error_; }
  void Fail(const char* why) {
    if (ok_)
      error_ = why;
    ok_ = false;
  }

  uint8_t Byte() {
    if (!ok_ || pos_ >= in_.size()) {
      Fail("frame ends early");
      return 0;
    }
    return in_[pos_++];
  }
  // A count or length (LEB128, at most 32 bits); never more than the bytes left, since every
  // item takes at least one.
  size_t Length() {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t b = Byte();
      if (!ok_)
        return 0;
      if (shift == 28 && (b & 0xF0) != 0)
        break;
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        if (v > in_.size() - pos_) {
          Fail("length exceeds the frame");
          return 0;
        }
        return v;
      }
    }
    Fail("length out of range");
    return 0;
  }
  // A 64-bit LEB128 number; `outOfRange` is the reason given for one that does not fit.
  uint64_t Varint64(const char* outOfRange) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = Byte();
      if (!ok_)
        return 0;
      if (shift == 63 && (b & 0x7E) != 0)
        break;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0)
        return v;
    }
    Fail(outOfRange);
    return 0;
  }
  uint16_t Fixed16() {
    const uint16_t lo = Byte();
    const uint16_t hi = Byte();
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  uint32_t Fixed32() {
    if (!ok_ || in_.size() - pos_ < 4) {
      Fail("frame ends early");
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  // The next `n` bytes, where `n` came from Length() (which checked it against what is left).
  std::span<const uint8_t> Span(size_t n) {
    if (!ok_)
      return {};
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
  const char* error_ = "";
};

}  // namespace platform::net
