#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

namespace sim {

// The game backend as far as a table needs it, keeping the books: each player's balance (set
// by the absolute balance updates), every reported win and every reported house cut, in the
// order the requests arrived. Answers as the real backend does, so the client's handlers run
// their success paths.
class RecordingBackend {
 public:
  struct Win {
    std::string phone;
    int64_t amount = 0;
  };
  // A pot the host could not pay, filed for the operator.
  struct Unpaid {
    std::string phone, name;
    int64_t amount = 0;
    std::string table, reporter;
  };
  struct Cut {
    std::string date;
    double amount = 0;
  };

  // A player known to the backend with a starting balance.
  void AddAccount(const std::string& phone, int64_t balance);
  platform::http::HttpResponse Handle(const platform::http::HttpRequest& request);

  const std::map<std::string, int64_t>& Balances() const { return balances_; }
  int64_t Balance(const std::string& phone) const;
  int64_t BalancesTotal() const;
  const std::vector<Win>& Wins() const { return wins_; }
  const std::vector<Cut>& Cuts() const { return cuts_; }
  double CutsTotal() const;
  const std::vector<Unpaid>& UnpaidWins() const { return unpaid_; }
  int64_t UnpaidTotal() const;
  // false: answers the unpaid-win record with 404, as a backend without it does.
  void KeepUnpaidWins(bool keep) { keepsUnpaidWins_ = keep; }
  size_t BalanceUpdates() const { return balanceUpdates_; }
  // Requests the backend could not make sense of (unknown path, malformed body), as
  // "METHOD path: reason"; a correct client sends none.
  const std::vector<std::string>& Rejected() const { return rejected_; }
  // Every request as "METHOD path", in order of arrival.
  const std::vector<std::string>& Requests() const { return requests_; }

  // Answers the next `n` balance updates as accepted without applying them: a backend that
  // loses money, for showing that the books notice.
  void LoseBalanceUpdates(int n) { loseBalanceUpdates_ = n; }

  // Form fields of an x-www-form-urlencoded body, decoded.
  static std::map<std::string, std::string> FormFields(const std::string& body);

 private:
  platform::http::HttpResponse Reject(const platform::http::HttpRequest& request,
                                      const std::string& path, const std::string& reason);

  std::map<std::string, int64_t> balances_;
  std::vector<Win> wins_;
  std::vector<Cut> cuts_;
  std::vector<Unpaid> unpaid_;
  bool keepsUnpaidWins_ = true;
  std::vector<std::string> rejected_;
  std::vector<std::string> requests_;
  size_t balanceUpdates_ = 0;
  int loseBalanceUpdates_ = 0;
};

}  // namespace sim
