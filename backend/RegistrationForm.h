#pragma once

#include <string>
#include <vector>

#include "backend/BackendRequest.h"

namespace backend {

// The registration form post shared by both registration screens.
class RegistrationForm {
 public:
  // "name", "email", "phone", "referral_id" (only when given), "password",
  // "password_confirmation", in that order.
  static std::vector<FormField> Fields(const std::string& name, const std::string& email,
                                       const std::string& phone, const std::string& referralId,
                                       const std::string& password,
                                       const std::string& confirmPassword) {
    std::vector<FormField> fields = {{"name", name}, {"email", email}, {"phone", phone}};
    if (!referralId.empty())
      fields.emplace_back("referral_id", referralId);
    fields.emplace_back("password", password);
    fields.emplace_back("password_confirmation", confirmPassword);
    return fields;
  }
};

}  // namespace backend
