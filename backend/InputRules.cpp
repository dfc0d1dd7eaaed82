/*
 * Checks and cleans the text typed into the account forms. Decode turns UTF-8 into code points
 * that remember their byte ranges; the methods judge by code point and cut the original text by
 * byte range, so a valid multi-byte character is not split. Phone numbers bypass Decode and go
 * straight to the platform's account rule.
 */
#include "backend/InputRules.h"

#include <cstdint>
#include <vector>

#include "platform/contract/AccountRules.h"

namespace backend {

namespace {

struct CodePoint {
  uint32_t value;
  size_t begin, end;  // byte range in the text
};

// Lenient decoder: a byte that does not start a valid sequence stands for itself, so odd input
// is still checked character by character instead of being rejected wholesale.
std::vector<CodePoint> Decode(std::string_view s) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    uint32_t cp = b;
    // The lead byte gives the length and the top bits, and each following byte adds six more: 0xE0
    // 0xA6 0x95 goes from 0 to 0x26 to 0x995.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    bool ok = len == 1 || i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // A cut-off or broken sequence uses up only its first byte, so the bytes after it are decoded
    // afresh and the loop still moves forward.
    if (!ok) {
      len = 1;
      cp = b;
    }
    out.push_back({cp, i, i + len});
    i += len;
  }
  return out;
}

bool IsWhiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool InputRules::IsValidEmail(std::string_view text) {
  const auto cps = Decode(text);
  // cps.size() stands for "no @ found yet", a value no real index can have.
  size_t at = cps.size();
  for (size_t i = 0; i < cps.size(); ++i) {
    if (IsWhiteSpace(cps[i].value))
      return false;
    if (cps[i].value == '@') {
      if (at != cps.size())
        return false;  // a second "@"
      at = i;
    }
  }
  if (at == cps.size() || at == 0)
    return false;
  // After the "@": a dot with at least one character before it and one after it.
  for (size_t i = at + 2; i + 1 < cps.size(); ++i)
    if (cps[i].value == '.')
      return true;
  return false;
}

bool InputRules::IsValidPhoneNumber(std::string_view text) {
  return platform::contract::IsAccountPhone(text);
}

size_t InputRules::CharacterCount(std::string_view text) {
  return Decode(text).size();
}

std::string InputRules::Trim(std::string_view text) {
  const auto cps = Decode(text);
  size_t first = 0, last = cps.size();
  while (first < last && IsWhiteSpace(cps[first].value))
    ++first;
  while (last > first && IsWhiteSpace(cps[last - 1].value))
    --last;
  // Covers empty text and text of white space only; cps[last - 1] below needs at least one
  // character left.
  if (first == last)
    return {};
  return std::string(text.substr(cps[first].begin, cps[last - 1].end - cps[first].begin));
}

std::string InputRules::RemoveInvisible(std::string_view text) {
  std::string out;
  for (const auto& cp : Decode(text)) {
    const uint32_t c = cp.value;
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control || c == 0x200B || IsWhiteSpace(c))
      continue;
    // Copies the original bytes instead of encoding the code point again, so a stray byte such as
    // 0xFF passes through unchanged.
    out.append(text.substr(cp.begin, cp.end - cp.begin));
  }
  return out;
}

}  // namespace backend
