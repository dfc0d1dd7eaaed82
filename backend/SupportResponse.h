#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace backend {

// The operator's contact handles.
struct Support {
  int32_t id = 0;
  std::string telegram;  // without the at sign
  std::string whatsapp;
  std::string email;
  int32_t status = 0;  // 1 active, anything else inactive
  std::string created_at;
  std::string updated_at;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("telegram", self.telegram);
    visit("whatsapp", self.whatsapp);
    visit("email", self.email);
    visit("status", self.status);
    visit("created_at", self.created_at);
    visit("updated_at", self.updated_at);
  }
};

// The support answer. `ststus` is filled only from a key of that very name; nothing reads it.
struct SupportResponse {
  int32_t ststus = 0;
  Support support;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("ststus", self.ststus);
    visit("support", self.support);
  }

  // Reads `body`; false when it is not a JSON object holding a "support" object.
  static bool Read(std::string_view body, SupportResponse& out);
};

}  // namespace backend
