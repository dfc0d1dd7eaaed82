#pragma once

#include <cstdint>
#include <string>

namespace backend {

// One entry of the "users" list a sign-in answer may carry; only logged.
struct User {
  std::string Username;
  int32_t Score = 0;

  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("Username", self.Username);
    visit("Score", self.Score);
  }
};

}  // namespace backend
