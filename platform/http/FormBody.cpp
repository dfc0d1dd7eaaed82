/*
 * Splits a form body into name and value pairs and decodes each half. One broken escape rejects
 * the whole body.
 */
#include "platform/http/FormBody.h"

namespace platform::http {
namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> FormBody::PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" fails here, while "%41" passes and becomes "A".
      if (i + 2 >= text.size())
        return std::nullopt;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<FormBody> FormBody::Parse(std::string_view body, std::string& error) {
  FormBody form;
  size_t start = 0;
  // A trailing "&" leaves start equal to the size, giving one empty pair that is skipped; the next
  // start is past the end and stops the loop.
  while (start <= body.size() && !body.empty()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos)
      end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    if (!pair.empty()) {
      // Split before decoding, so an escaped "&" or "=" stays data. The first "=" counts: "a=b=c"
      // gives "a" and "b=c". Without one, the whole pair is the name and the value is empty.
      const size_t eq = pair.find('=');
      auto name = PercentDecode(pair.substr(0, eq), true);
      auto value = PercentDecode(
          eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
      if (!name || !value) {
        error = "the form body has a broken percent escape";
        return std::nullopt;
      }
      form.fields_.emplace_back(std::move(*name), std::move(*value));
    }
    start = end + 1;
  }
  return form;
}

// The pointer refers into this form and must not outlive it.
const std::string* FormBody::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (k == name)
      return &v;
  return nullptr;
}

}  // namespace platform::http
