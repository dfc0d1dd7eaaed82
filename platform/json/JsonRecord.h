#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonValue.h"

namespace platform::json {

// Typed records read from and written as JSON objects. A record lists its fields, in their
// declared order, with a static visitor:
//
//   struct User {
//     std::string Username;
//     int32_t Score = 0;
//     template <class Self, class Visit>
//     static void Fields(Self& self, Visit&& visit) {
//       visit("Username", self.Username);
//       visit("Score", self.Score);
//     }
//   };
//
// Reading fills a field only from the key of the same name holding a value of the field's JSON
// type (string, integer in range, boolean, number, object, array); anything else leaves the
// field as it was. Writing gives compact JSON with the keys in declared order.
template <class R>
concept JsonRecordType = requires(R& r) {
  R::Fields(r, [](const char*, auto&) {});
};

class JsonRecord {
 public:
  template <JsonRecordType R>
  static void Fill(const JsonValue& object, R& record) {
    if (!object.IsObject())
      return;
    R::Fields(record, [&](const char* key, auto& field) { FillField(object[key], field); });
  }

  // Parses `text` and fills `record`; false (record untouched) when the text is not JSON.
  template <JsonRecordType R>
  static bool FillFromText(std::string_view text, R& record, std::string& error) {
    JsonValue root;
    if (!JsonValue::Parse(text, root, error))
      return false;
    Fill(root, record);
    return true;
  }

  template <JsonRecordType R>
  static std::string Serialize(const R& record) {
    std::string out;
    Write(out, record);
    return out;
  }

  static void FillField(const JsonValue& v, std::string& out);
  static void FillField(const JsonValue& v, int32_t& out);
  static void FillField(const JsonValue& v, int64_t& out);
  static void FillField(const JsonValue& v, bool& out);
  static void FillField(const JsonValue& v, double& out);
  static void FillField(const JsonValue& v, float& out);
  template <JsonRecordType R>
  static void FillField(const JsonValue& v, R& out) {
    Fill(v, out);
  }
  template <class T>
  static void FillField(const JsonValue& v, std::vector<T>& out) {
    if (!v.IsArray())
      return;
    out.clear();
    out.reserve(v.Size());
    for (size_t i = 0; i < v.Size(); ++i) {
      T element{};
      FillField(v.At(i), element);
      out.push_back(std::move(element));
    }
  }

  static void Write(std::string& out, const std::string& value);
  static void Write(std::string& out, int32_t value);
  static void Write(std::string& out, int64_t value);
  static void Write(std::string& out, bool value);
  static void Write(std::string& out, double value);
  static void Write(std::string& out, float value) { Write(out, static_cast<double>(value)); }
  template <JsonRecordType R>
  static void Write(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    R::Fields(record, [&](const char* key, const auto& field) {
      if (!first)
        out += ',';
      first = false;
      Write(out, std::string(key));
      out += ':';
      Write(out, field);
    });
    out += '}';
  }
  template <class T>
  static void Write(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i)
        out += ',';
      Write(out, values[i]);
    }
    out += ']';
  }
};

}  // namespace platform::json
