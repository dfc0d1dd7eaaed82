/*
 * Configures the shared chip history screen for bought chips: it supplies the path prefix, the
 * list key, four row keys in label order and the phone rule.
 */
#pragma once

#include "wallet/ChipHistoryScreen.h"

namespace wallet {

// The history of chips bought.
class GetChipsHistoryApi : public ChipHistoryScreen {
 protected:
  const char* PathPrefix() const override { return "/public/api/getchips/history/"; }
  const char* ListKey() const override { return "getchipshistory"; }
  HistoryRows::Keys RowKeys() const override { return {"id", "accType", "amount", "status"}; }
  bool IsValidPhone(const std::string& phone) const override {
    return HistoryRows::IsPrefixedPhone(phone);
  }
};

}  // namespace wallet
