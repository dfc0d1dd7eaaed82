#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Turns the web addresses of a status message into tappable rich-text links. An address is a
// run that starts with "http://" or "https://" (lower case) and goes on up to the next
// white-space character or the end of the message; punctuation right after it belongs to it.
class LinkMarkup {
 public:
  struct Match {
    size_t begin;
    size_t length;
  };

  // The addresses of `message`, left to right, never overlapping.
  static std::vector<Match> FindAddresses(std::string_view message);
  // `message` with every address replaced, in place, by its link mark-up; the rest unchanged.
  static std::string Apply(std::string_view message);
  // The mark-up of one address: blue, bold, underlined, linking to itself. Whatever the
  // address holds, the link's id is the whole address and its shown text is the address as
  // written; an address without '"' or '<' is written into the mark-up unchanged.
  static std::string Wrap(std::string_view address);

  // Byte length of the white-space character (ASCII or Unicode, UTF-8 encoded) that starts at
  // `at`, or 0 when there is none.
  static size_t WhiteSpaceAt(std::string_view text, size_t at);
};

}  // namespace ui
