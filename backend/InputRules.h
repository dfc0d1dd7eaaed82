#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backend {

// The checks the account forms make before anything is sent. Texts are UTF-8; "white space"
// is every Unicode white-space character, as a person typing on a phone keyboard can enter them.
class InputRules {
 public:
  // One or more characters other than "@" and white space, one "@", then such characters with
  // a "." among them that has at least one on each side.
  static bool IsValidEmail(std::string_view text);
  // An optional "+" then 2 to 15 digits 0-9, nothing else.
  static bool IsValidPhoneNumber(std::string_view text);
  // Characters (code points), not bytes: a Bengali letter counts once.
  static size_t CharacterCount(std::string_view text);
  // `text` without white space at either end.
  static std::string Trim(std::string_view text);
  // `text` without any character a reader cannot see: zero-width spaces (U+200B), control
  // characters (U+0000-001F, U+007F-009F) and white space, inner ones included.
  static std::string RemoveInvisible(std::string_view text);
};

}  // namespace backend
