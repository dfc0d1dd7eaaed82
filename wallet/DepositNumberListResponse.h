#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wallet {

// One receiving account of the operator.
struct AccountData {
  int32_t id = 0;
  std::string type;  // the wallet, e.g. "bkash"
  std::string number;
  std::string status;
  std::string created_at;
  std::string updated_at;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("type", self.type);
    visit("number", self.number);
    visit("status", self.status);
    visit("created_at", self.created_at);
    visit("updated_at", self.updated_at);
  }
};

// The receiving-number list. As a typed record, "status" is read only from a JSON number.
struct DepositNumberListResponse {
  int32_t status = 0;
  std::vector<AccountData> allAccountData;
  template <class Self, class Visit>
  static void Fields(Self& self, Visit&& visit) {
    visit("status", self.status);
    visit("allAccountData", self.allAccountData);
  }
};

}  // namespace wallet
