#include "platform/engine/RichText.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform {
namespace {

std::optional<Color32> ParseHexColor(std::string_view v) {
  if (!v.empty() && v.front() == '"' && v.back() == '"' && v.size() >= 2)
    v = v.substr(1, v.size() - 2);
  // The common colour names, as status messages write their links ("<color=blue>").
  struct Named {
    std::string_view name;
    Color32 color;
  };
  static constexpr Named kNamed[] = {
      {"black", {0, 0, 0, 255}},       {"blue", {0, 0, 255, 255}},      {"green", {0, 255, 0, 255}},
      {"orange", {255, 128, 0, 255}},  {"purple", {160, 32, 240, 255}}, {"red", {255, 0, 0, 255}},
      {"white", {255, 255, 255, 255}}, {"yellow", {255, 255, 0, 255}},
  };
  for (const Named& n : kNamed)
    if (v == n.name)
      return n.color;
  if (v.empty() || v.front() != '#' || (v.size() != 7 && v.size() != 9))
    return std::nullopt;
  auto byte = [&](size_t at) -> int {
    int value = 0;
    for (size_t i = at; i < at + 2; ++i) {
      char c = v[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0)
        return -1;
      value = value * 16 + d;
    }
    return value;
  };
  int r = byte(1), g = byte(3), b = byte(5), a = v.size() == 9 ? byte(7) : 255;
  if (r < 0 || g < 0 || b < 0 || a < 0)
    return std::nullopt;
  return Color32{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                 static_cast<uint8_t>(a)};
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

std::vector<RichText::Span> RichText::Parse(const std::string& markup, Color32 baseColor) {
  constexpr std::string_view kLinkOpen = "<link=\"";
  constexpr std::string_view kNoParse = "<noparse>";
  constexpr std::string_view kNoParseEnd = "</noparse>";
  const size_t n = markup.size();
  std::vector<Span> spans;
  std::vector<Color32> colors{baseColor};
  int bold = 0, underline = 0;
  std::vector<std::string> links;
  std::string current;
  auto flush = [&] {
    if (current.empty())
      return;
    Span s{current, colors.back(), bold > 0, underline > 0, links.empty() ? "" : links.back()};
    if (!spans.empty() && spans.back().color == s.color && spans.back().bold == s.bold &&
        spans.back().underline == s.underline && spans.back().link == s.link) {
      spans.back().text += current;
    } else {
      spans.push_back(std::move(s));
    }
    current.clear();
  };

  // Every search for a closing mark remembers where it found one (or that there is none), so
  // a text of many unterminated openers is still read in one pass.
  size_t nextClose = 0;  // first '>' at or after the last search start; npos: none left
  bool closeKnown = false;
  auto findClose = [&](size_t from) {
    if (!closeKnown || (nextClose != std::string::npos && nextClose < from)) {
      nextClose = markup.find('>', from);
      closeKnown = true;
    }
    return nextClose;
  };
  size_t nextNoParseEnd = 0;
  bool noParseEndKnown = false;
  auto findNoParseEnd = [&](size_t from) {
    if (!noParseEndKnown || (nextNoParseEnd != std::string::npos && nextNoParseEnd < from)) {
      nextNoParseEnd = markup.find(kNoParseEnd, from);
      noParseEndKnown = true;
    }
    return nextNoParseEnd;
  };
  // Where a quoted link id that starts at j ends (the '"' of its '">'), npos when it never does.
  // A '""' is an escaped quote, so the answer depends on where the id starts; one backward pass
  // gives it for every start, made the first time a quoted link appears.
  std::vector<size_t> idEnd;
  auto findIdEnd = [&](size_t from) {
    if (idEnd.empty()) {
      idEnd.assign(n + 2, std::string::npos);
      for (size_t j = n; j-- > 0;) {
        if (markup[j] != '"')
          idEnd[j] = idEnd[j + 1];
        else if (j + 1 < n && markup[j + 1] == '>')
          idEnd[j] = j;
        else if (j + 1 < n && markup[j + 1] == '"')
          idEnd[j] = idEnd[j + 2];
        else
          idEnd[j] = idEnd[j + 1];
      }
    }
    return idEnd[from];
  };

  size_t i = 0;
  while (i < n) {
    if (markup.compare(i, kLinkOpen.size(), kLinkOpen) == 0) {
      // A quoted link id may itself hold '<' or '>' (an address with a query); it ends at '">'.
      const size_t from = i + kLinkOpen.size();
      const size_t end = findIdEnd(from);
      if (end != std::string::npos) {
        flush();
        std::string id;
        id.reserve(end - from);
        for (size_t j = from; j < end; ++j) {
          id += markup[j];
          if (markup[j] == '"')
            ++j;  // the second quote of an escaped pair
        }
        links.push_back(std::move(id));
        i = end + 2;
        continue;
      }
    }
    if (markup.compare(i, kNoParse.size(), kNoParse) == 0) {
      const size_t end = findNoParseEnd(i + kNoParse.size());
      if (end != std::string::npos) {
        current.append(markup, i + kNoParse.size(), end - i - kNoParse.size());
        i = end + kNoParseEnd.size();
        continue;
      }
    }
    if (markup[i] == '<') {
      const size_t close = findClose(i);
      if (close != std::string::npos) {
        std::string_view tag(markup.data() + i + 1, close - i - 1);
        bool handled = true;
        if (tag == "b") {
          flush();
          ++bold;
        } else if (tag == "/b" && bold > 0) {
          flush();
          --bold;
        } else if (tag == "u") {
          flush();
          ++underline;
        } else if (tag == "/u" && underline > 0) {
          flush();
          --underline;
        } else if (tag.starts_with("color=")) {
          if (auto c = ParseHexColor(tag.substr(6))) {
            flush();
            colors.push_back(*c);
          } else {
            handled = false;
          }
        } else if (tag == "/color" && colors.size() > 1) {
          flush();
          colors.pop_back();
        } else if (tag.starts_with("link=") && tag.size() > 5) {
          flush();
          links.push_back(Unquote(tag.substr(5)));
        } else if (tag == "/link" && !links.empty()) {
          flush();
          links.pop_back();
        } else {
          handled = false;
        }
        if (handled) {
          i = close + 1;
          continue;
        }
      }
    }
    current += markup[i];
    ++i;
  }
  flush();
  return spans;
}

const std::vector<RichText::Span>& RichText::Spans() const {
  if (!parsed_ || parsedColor_ != color || parsedText_ != text) {
    spans_ = Parse(text, color);
    parsedText_ = text;
    parsedColor_ = color;
    parsed_ = true;
  }
  return spans_;
}

std::string RichText::PlainText() const {
  std::string out;
  for (const auto& s : Spans())
    out += s.text;
  return out;
}

std::vector<std::string> RichText::LinkIds() const {
  std::vector<std::string> ids;
  for (const auto& s : Spans())
    if (!s.link.empty() && (ids.empty() || ids.back() != s.link))
      ids.push_back(s.link);
  return ids;
}

std::string RichText::LinkAtCharacter(int index) const {
  if (index < 0)
    return {};
  size_t at = static_cast<size_t>(index);
  for (const auto& s : Spans()) {
    if (at < s.text.size())
      return s.link;
    at -= s.text.size();
  }
  return {};
}

bool RichText::TapCharacter(int index) {
  // A copy: a handler may change the text, which replaces the parse the id came from.
  const std::string link = LinkAtCharacter(index);
  if (link.empty())
    return false;
  onLinkClicked.Emit(link);
  return true;
}

}  // namespace platform
