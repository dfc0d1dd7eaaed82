/*
 * Adds the escaped text without quotes; the surrounding pieces supply them.
 */
#include "backend/JoinedJson.h"

#include "platform/json/JsonText.h"

namespace backend {

JoinedJson& JoinedJson::String(std::string_view value) {
  text_ += platform::json::JsonText::Escape(value);
  return *this;
}

}  // namespace backend
