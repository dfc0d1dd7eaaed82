#pragma once

#include <cstdint>
#include <string>

namespace backend {

// The signed-in user's record, held by the one LoginManager for the life of the app. It starts
// empty and nothing clears it: a confirmed sign-out ends the app instead.
struct Session {
  std::string phoneNumber;  // as typed at sign-in; read by every screen that names the user
  std::string balance;      // the backend's decimal text
  std::string userName;
  int32_t avatarID = 0;
};

}  // namespace backend
