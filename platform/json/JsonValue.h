#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

// A read-only view of one value of a parsed JSON document; the document stays alive as long as
// any view of it does. A view of something that is not there (a missing key, an index past the
// end, a failed parse) is "absent": every query on it answers empty, false or zero.
// Keeps the JSON library itself out of the headers that most of the game includes.
class JsonValue {
 public:
  JsonValue() = default;

  // Deepest nesting of arrays and objects Parse accepts. Answers come from the network and
  // reading a value back as text walks it recursively: a few hundred kilobytes of brackets
  // would otherwise overflow the stack. Real answers nest a handful of levels.
  static constexpr int kMaxDepth = 256;

  // Parses `text` as one JSON value. On failure (including nesting deeper than kMaxDepth)
  // returns false, leaves `out` absent and puts the parser's message in `error`.
  static bool Parse(std::string_view text, JsonValue& out, std::string& error);

  bool Present() const { return node_ != nullptr; }
  bool IsNull() const;
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsBool() const;
  bool IsNumber() const;
  bool IsInteger() const;  // a number written without fraction or exponent

  // Member of an object; absent when this is not an object or has no such key.
  JsonValue operator[](std::string_view key) const;
  bool Has(std::string_view key) const { return (*this)[key].Present(); }
  // Elements of an array (0 for anything else).
  size_t Size() const;
  JsonValue At(size_t index) const;

  // The text form of a value: a string's own characters, a number or literal as written in
  // JSON, an object or array as compact JSON, and empty text for null or an absent value.
  // So 200 and "200" both read "200".
  std::string Text() const;
  // A whole number from a JSON number or from a string of decimal digits (with an optional
  // minus sign); nothing for any other value or a number out of range.
  std::optional<int64_t> AsInteger() const;
  // Only a JSON integer (not a string, not a fraction).
  std::optional<int64_t> IntegerValue() const;
  std::optional<double> NumberValue() const;
  std::optional<bool> BoolValue() const;
  // The string's characters, only when this is a JSON string.
  std::optional<std::string> StringValue() const;
  // Compact JSON text of the value (empty when absent).
  std::string Dump() const;

  const nlohmann::ordered_json* Node() const { return node_; }

 private:
  JsonValue(std::shared_ptr<const nlohmann::ordered_json> root, const nlohmann::ordered_json* node)
      : root_(std::move(root)), node_(node) {}

  std::shared_ptr<const nlohmann::ordered_json> root_;
  const nlohmann::ordered_json* node_ = nullptr;
};

}  // namespace platform::json
