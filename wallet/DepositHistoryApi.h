/*
 * Adapts ChipHistoryScreen to the chips-out list by supplying its path, list key, row keys and
 * phone check; fetching, display and clearing stay in the base class.
 */
#pragma once

#include "wallet/ChipHistoryScreen.h"

namespace wallet {

// The history of chips taken out.
class DepositHistoryApi : public ChipHistoryScreen {
 protected:
  const char* PathPrefix() const override { return "/api/chipsout/history/"; }
  const char* ListKey() const override { return "chipsouthistory"; }
  HistoryRows::Keys RowKeys() const override { return {"id", "operator", "balance", "status"}; }
  bool IsValidPhone(const std::string& phone) const override {
    return HistoryRows::IsChipsOutPhone(phone);
  }
};

}  // namespace wallet
