#include "ui/LinkMarkup.h"

namespace ui {

namespace {

constexpr std::string_view kSchemes[] = {"https://", "http://"};

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

}  // namespace

size_t LinkMarkup::WhiteSpaceAt(std::string_view text, size_t at) {
  if (at >= text.size())
    return 0;
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned char c = byte(0);
  // Tab, line feed, vertical tab, form feed, carriage return, space.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20)
    return 1;
  // Messages come from the backend and may hold Unicode spaces: next line, no-break space and
  // the other space, line and paragraph separators each end an address too.
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0))
    return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80)
    return 3;  // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    const unsigned char d = byte(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)
      return 3;  // U+2000..
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F)
    return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80)
    return 3;  // U+3000
  return 0;
}

std::vector<LinkMarkup::Match> LinkMarkup::FindAddresses(std::string_view message) {
  std::vector<Match> matches;
  size_t i = 0;
  while (i < message.size()) {
    size_t prefix = 0;
    for (std::string_view scheme : kSchemes) {
      if (StartsWith(message, i, scheme)) {
        prefix = scheme.size();
        break;
      }
    }
    if (prefix == 0) {
      ++i;
      continue;
    }
    size_t end = i + prefix;
    while (end < message.size() && WhiteSpaceAt(message, end) == 0)
      ++end;
    // The scheme alone, followed by white space or the end, is not an address.
    if (end == i + prefix) {
      ++i;
      continue;
    }
    matches.push_back({i, end - i});
    i = end;
  }
  return matches;
}

std::string LinkMarkup::Wrap(std::string_view address) {
  std::string out;
  out.reserve(address.size() * 2 + 64);
  out += "<color=blue><b><u><link=\"";
  // The address is the backend's text and may hold mark-up of its own. In the link id a quote
  // is doubled, so no '">' inside it ends the id early; in the shown text every '<' is set
  // apart as written, so no tag inside it restyles the banner or closes the link.
  for (char c : address) {
    out += c;
    if (c == '"')
      out += '"';
  }
  out += "\">";
  for (char c : address) {
    if (c == '<')
      out += "<noparse><</noparse>";
    else
      out += c;
  }
  out += "</link></u></b>";
  out += "</color>";
  return out;
}

std::string LinkMarkup::Apply(std::string_view message) {
  std::string out;
  size_t done = 0;
  for (const Match& m : FindAddresses(message)) {
    out += message.substr(done, m.begin - done);
    out += Wrap(message.substr(m.begin, m.length));
    done = m.begin + m.length;
  }
  out += message.substr(done);
  return out;
}

}  // namespace ui
