/*
 * Turns a whole text into an int32_t or nothing, with no partial results: blanks are trimmed, then
 * std::from_chars must consume everything left.
 */
#include "lobby/NumberText.h"

#include <charconv>

namespace lobby {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) {
  text = Trim(text);
  // std::from_chars takes a minus but no plus, so one leading plus is dropped here.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || text.front() == '+')
    return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "500.0" parses as 500 but stops at the dot, so the end check rejects it.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace lobby
