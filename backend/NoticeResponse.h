#pragma once

#include <cstdint>
#include <string>

namespace backend {

// The current notice, as the notice answer carries it.
struct NoticeData {
  int32_t id = 0;
  std::string message;
  std::string status;
  std::string created_at;
  std::string updated_at;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("message", self.message);
    visit("status", self.status);
    visit("created_at", self.created_at);
    visit("updated_at", self.updated_at);
  }
};

// The notice answer. `ststus` is filled only from a key of that very name; nothing reads it.
struct NoticeResponse {
  int32_t ststus = 0;
  NoticeData notice;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("ststus", self.ststus);
    visit("notice", self.notice);
  }
};

}  // namespace backend
