#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/JsonValue.h"

namespace platform {
class DeviceLog;
}

namespace backend {

// The common shape of every backend answer: one JSON object with a result code "status" and a
// text "message" meant for the user.
class ResponseEnvelope {
 public:
  static ResponseEnvelope Read(std::string_view body);
  // Parses an answer that must be a JSON object into `root`; otherwise logs the error "Error
  // parsing JSON response: " with the reason and returns false.
  static bool ParseObject(platform::DeviceLog& log, std::string_view body,
                          platform::json::JsonValue& root);

  // False when the body is not JSON or not an object; ParseError() then says why.
  bool IsObject() const { return root_.IsObject(); }
  const std::string& ParseError() const { return parseError_; }
  const platform::json::JsonValue& Root() const { return root_; }
  platform::json::JsonValue operator[](std::string_view key) const { return root_[key]; }

  // "status" as a number, from a JSON number or a string of digits; 0 when missing, and 0 (a
  // failure like any code but 200) when it holds anything else.
  int64_t Status() const;
  // The text form of "status": 200 and "200" both give "200".
  std::string StatusText() const { return root_["status"].Text(); }
  bool HasMessage() const { return root_.Has("message"); }
  // The text form of "message", or `fallback` when there is none.
  std::string Message(std::string_view fallback = {}) const;

 private:
  platform::json::JsonValue root_;
  std::string parseError_;
};

}  // namespace backend
