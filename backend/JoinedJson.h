#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace backend {

// A JSON body put together from fixed pieces and values, for the endpoints whose exact bytes
// (spaces included) the backend expects:
//   JoinedJson().Piece("{\"phone\":\"").String(phone).Piece("\",\"amount\":").Integer(n)
//       .Piece("}").Text()
// Pieces go in verbatim; a string value is escaped as the inside of a JSON string, so no typed
// text can end the string early or add keys.
class JoinedJson {
 public:
  JoinedJson& Piece(std::string_view fixed) {
    text_ += fixed;
    return *this;
  }
  JoinedJson& String(std::string_view value);
  JoinedJson& Integer(int64_t value) {
    text_ += std::to_string(value);
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace backend
