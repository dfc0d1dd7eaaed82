/*
 * Checks the shape of a support answer before copying it into the record, so a rejected body
 * leaves `out` untouched.
 */
#include "backend/SupportResponse.h"

#include "platform/json/JsonRecord.h"
#include "platform/json/JsonValue.h"

namespace backend {

bool SupportResponse::Read(std::string_view body, SupportResponse& out) {
  platform::json::JsonValue root;
  std::string error;
  if (!platform::json::JsonValue::Parse(body, root, error) || !root.IsObject() ||
      !root["support"].IsObject())
    return false;
  platform::json::JsonRecord::Fill(root, out);
  return true;
}

}  // namespace backend
