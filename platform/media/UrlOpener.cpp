/*
 * Judges an address by its form alone: a scheme, then a colon, and no NUL byte anywhere; the rest
 * is not checked.
 */
#include "platform/media/UrlOpener.h"

namespace platform {

namespace {
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

bool UrlOpener::IsOpenable(std::string_view url) {
  if (url.find('\0') != std::string_view::npos)
    return false;
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (url.empty() || !IsAlpha(url[0]))
    return false;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':')
      return true;
    // "localhost:80" passes with "localhost" as its scheme; "a/b:c" stops at the slash.
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

}  // namespace platform
