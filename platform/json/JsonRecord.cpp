/*
 * Converts between JSON values and the C++ field types that records use. The FillField overloads
 * assign only when the matching JsonValue accessor returns a value, so a mismatch keeps what the
 * field held; the Write overloads append to the caller's string.
 */
#include "platform/json/JsonRecord.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "platform/json/JsonText.h"

namespace platform::json {

void JsonRecord::FillField(const JsonValue& v, std::string& out) {
  if (auto s = v.StringValue())
    out = std::move(*s);
}

void JsonRecord::FillField(const JsonValue& v, int32_t& out) {
  // The range is tested before the cast: 3000000000 fits int64_t but not int32_t, so the field
  // stays unchanged.
  if (auto i = v.IntegerValue();
      i && *i >= std::numeric_limits<int32_t>::min() && *i <= std::numeric_limits<int32_t>::max())
    out = static_cast<int32_t>(*i);
}

void JsonRecord::FillField(const JsonValue& v, int64_t& out) {
  if (auto i = v.IntegerValue())
    out = *i;
}

void JsonRecord::FillField(const JsonValue& v, bool& out) {
  if (auto b = v.BoolValue())
    out = *b;
}

void JsonRecord::FillField(const JsonValue& v, double& out) {
  if (auto d = v.NumberValue())
    out = *d;
}

void JsonRecord::FillField(const JsonValue& v, float& out) {
  if (auto d = v.NumberValue())
    out = static_cast<float>(*d);
}

void JsonRecord::Write(std::string& out, const std::string& value) {
  out += JsonText::Quote(value);
}

void JsonRecord::Write(std::string& out, int32_t value) {
  out += std::to_string(value);
}

void JsonRecord::Write(std::string& out, int64_t value) {
  out += std::to_string(value);
}

void JsonRecord::Write(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// A whole double keeps its fraction, so 5.0 is written as 5.0 and not as 5.
void JsonRecord::Write(std::string& out, double value) {
  // JSON has no NaN or infinity; the library writes null for them.
  out += nlohmann::ordered_json(value).dump();
}

}  // namespace platform::json
