/*
 * Parses JSON text once and hands out light views into the resulting tree. Parse limits the
 * bracket depth before the library sees the text, then puts the tree under a shared pointer that
 * operator[] and At copy into each view they make. A lookup that finds nothing returns a view with
 * a null node_, so lookups can be chained without checks in between.
 */
#include "platform/json/JsonValue.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::json {

using nlohmann::ordered_json;

namespace {

// True when the brackets outside strings nest no deeper than `limit`. Malformed text is left
// for the parser to describe.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it still do not count.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 256, the 257th bracket open at once fails.
      if (++depth > limit)
        return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closing brackets never take the depth below zero, which would give later opening
      // ones extra room.
      --depth;
    }
  }
  return true;
}

}  // namespace

bool JsonValue::Parse(std::string_view text, JsonValue& out, std::string& error) {
  // Clearing first leaves `out` absent on both failure paths.
  out = JsonValue();
  if (!NestingWithin(text, kMaxDepth)) {
    error = "parse error: arrays and objects nested deeper than " + std::to_string(kMaxDepth) +
            " levels";
    return false;
  }
  try {
    auto root = std::make_shared<const ordered_json>(ordered_json::parse(text));
    // Taken before `root` is moved from; the move hands over ownership but leaves the tree where
    // it is, so the pointer stays valid.
    const ordered_json* node = root.get();
    out = JsonValue(std::move(root), node);
    error.clear();
    return true;
  } catch (const ordered_json::exception& e) {
    error = e.what();
    return false;
  }
}

bool JsonValue::IsNull() const {
  return node_ && node_->is_null();
}
bool JsonValue::IsObject() const {
  return node_ && node_->is_object();
}
bool JsonValue::IsArray() const {
  return node_ && node_->is_array();
}
bool JsonValue::IsString() const {
  return node_ && node_->is_string();
}
bool JsonValue::IsBool() const {
  return node_ && node_->is_boolean();
}
bool JsonValue::IsNumber() const {
  return node_ && node_->is_number();
}
bool JsonValue::IsInteger() const {
  return node_ && node_->is_number_integer();
}

JsonValue JsonValue::operator[](std::string_view key) const {
  if (!IsObject())
    return {};
  auto it = node_->find(key);
  if (it == node_->end())
    return {};
  return JsonValue(root_, &*it);
}

size_t JsonValue::Size() const {
  return IsArray() ? node_->size() : 0;
}

JsonValue JsonValue::At(size_t index) const {
  if (!IsArray() || index >= node_->size())
    return {};
  return JsonValue(root_, &(*node_)[index]);
}

std::string JsonValue::Text() const {
  if (!node_ || node_->is_null())
    return {};
  if (node_->is_string())
    return node_->get_ref<const std::string&>();
  return Dump();
}

std::optional<int64_t> JsonValue::AsInteger() const {
  if (!node_)
    return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values, and reading one above
  // the int64_t maximum as signed would change its value.
  if (node_->is_number_unsigned()) {
    const auto v = node_->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (node_->is_number_integer())
    return node_->get<int64_t>();
  // Whole values written as fractions or with exponents count: 2e3 gives 2000, while 2.5 gives
  // nothing.
  if (node_->is_number_float()) {
    const double d = node_->get<double>();
    // 2^63 is the first double past int64's range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 ||
        d >= 9.2233720368547758e18)
      return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (node_->is_string()) {
    const auto& s = node_->get_ref<const std::string&>();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // Skips one minus sign for the digit check, so a lone "-" is rejected along with empty text.
    const char* digits = (begin != end && *begin == '-') ? begin + 1 : begin;
    if (digits == end)
      return std::nullopt;
    for (const char* p = digits; p != end; ++p)
      if (*p < '0' || *p > '9')
        return std::nullopt;
    int64_t value = 0;
    // Parses from `begin` to include the sign; an overflow such as "9223372036854775808" is
    // reported through `ec`.
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
      return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<int64_t> JsonValue::IntegerValue() const {
  // Shuts out the other forms AsInteger takes, so "5" and 5.0 give nothing here.
  if (!IsInteger())
    return std::nullopt;
  return AsInteger();
}

std::optional<double> JsonValue::NumberValue() const {
  if (!IsNumber())
    return std::nullopt;
  // Integers are converted too, and those beyond 2^53 may be rounded.
  return node_->get<double>();
}

std::optional<bool> JsonValue::BoolValue() const {
  if (!IsBool())
    return std::nullopt;
  return node_->get<bool>();
}

std::optional<std::string> JsonValue::StringValue() const {
  if (!IsString())
    return std::nullopt;
  return node_->get_ref<const std::string&>();
}

std::string JsonValue::Dump() const {
  if (!node_)
    return {};
  return node_->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace platform::json
