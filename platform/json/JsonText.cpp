/*
 * Escapes text by having the JSON library serialize it as a string.
 */
#include "platform/json/JsonText.h"

#include <nlohmann/json.hpp>

namespace platform::json {

std::string JsonText::Quote(std::string_view text) {
  return nlohmann::ordered_json(std::string(text))
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string JsonText::Escape(std::string_view text) {
  std::string quoted = Quote(text);
  // Drops the two enclosing quotes; empty text leaves nothing between them.
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace platform::json
