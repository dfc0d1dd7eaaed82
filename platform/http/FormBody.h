#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// An application/x-www-form-urlencoded body, and the percent-decoding shared with paths.
class FormBody {
 public:
  // nothing when a "%" is not followed by two hex digits. `plusIsSpace` for form fields only:
  // in a path "+" is itself.
  static std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);
  // Fields in the order sent; nothing for a malformed body, with `error` saying why.
  static std::optional<FormBody> Parse(std::string_view body, std::string& error);

  // The first field of that name.
  const std::string* Get(std::string_view name) const;
  // Every field, in the order sent.
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace platform::http
