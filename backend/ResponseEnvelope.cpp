/*
 * Parses a backend answer and reads its result code and message. Read keeps a failure inside the
 * envelope it returns, while ParseObject logs it and reports it by its bool.
 */
#include "backend/ResponseEnvelope.h"

#include "platform/engine/DeviceLog.h"

namespace backend {

ResponseEnvelope ResponseEnvelope::Read(std::string_view body) {
  ResponseEnvelope envelope;
  platform::json::JsonValue root;
  if (!platform::json::JsonValue::Parse(body, root, envelope.parseError_))
    return envelope;
  // A body such as [1] parses but is no object, so the reason for ParseError() is written here and
  // root_ stays unset.
  if (!root.IsObject()) {
    envelope.parseError_ = "The answer is JSON but not an object";
    return envelope;
  }
  envelope.root_ = std::move(root);
  return envelope;
}

bool ResponseEnvelope::ParseObject(platform::DeviceLog& log, std::string_view body,
                                   platform::json::JsonValue& root) {
  std::string error;
  if (platform::json::JsonValue::Parse(body, root, error) && root.IsObject())
    return true;
  log.Error("Error parsing JSON response: " +
            (error.empty() ? std::string("the answer is not a JSON object") : error));
  // `root` may already hold a parsed value of another type here, such as an array.
  return false;
}

int64_t ResponseEnvelope::Status() const {
  return root_["status"].AsInteger().value_or(0);
}

std::string ResponseEnvelope::Message(std::string_view fallback) const {
  auto message = root_["message"];
  if (!message.Present())
    return std::string(fallback);
  return message.Text();
}

}  // namespace backend
