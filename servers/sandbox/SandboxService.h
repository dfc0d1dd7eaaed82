#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servers/sandbox/PasswordHasher.h"

namespace sandbox {

class SqliteDb;

// The game backend's HTTP contract over one SQLite database, with no HTTP server of its own:
// Handle() takes a request as it came off the wire and gives the answer to send back. The
// threecard-sandbox server, the in-process HTTP client of simulations and the operator commands
// all use this one object. Safe to call from many threads at once.
//
// Answers carry HTTP 200 with the outcome in the JSON "status" (the client reads the body only
// when the transfer succeeded); a request the service cannot read at all (broken JSON or form,
// a missing field, a value of the wrong type, a body over kMaxBodyBytes) is answered HTTP 400
// with {"status":400,"message":...} and changes nothing.
class SandboxService {
 public:
  static constexpr size_t kMaxBodyBytes = 64 * 1024;
  // Balances stay within what the client holds in a 32-bit integer.
  static constexpr int64_t kMaxBalance = 2147483647;

  struct Request {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path as sent, percent-escapes included, optionally with a query
    std::string body;
    // The sender's address as the server saw it; empty in process. Failed code checks are
    // counted per address as well as per account.
    std::string peer = {};
  };
  struct Response {
    int status = 200;
    std::string body;  // always one JSON object
  };

  struct Options {
    std::string dbPath;
    PasswordHasher::Cost cost = PasswordHasher::Interactive();
    // Receives one JSON object per call: the service's log. One-time codes go here and only
    // here; passwords never do.
    std::function<void(const std::string&)> log;
    // Replaces the hasher made from `cost` (tests count or hold its calls).
    std::shared_ptr<const PasswordHasher> hasher = {};
    // Seconds on any steady scale; a code's age and the per-address window are read from it.
    std::function<int64_t()> clock = {};
    // Hashes running at once, and requests allowed to wait for one; a request past both is
    // refused at once, so guessing cannot take the memory or the workers of everyone else.
    int maxHashing = 2;
    int maxHashWaiting = 4;
  };

  // A one-time code is good for this long, and for this many wrong guesses; after that the
  // account is answered as for a wrong code until it registers again.
  static constexpr int64_t kCodeLifetimeSeconds = 10 * 60;
  static constexpr int kMaxCodeFailures = 5;
  // Wrong codes one address may send per window before its checks are answered as wrong
  // without being made.
  static constexpr int kMaxCodeFailuresPerAddress = 20;
  static constexpr int64_t kAddressWindowSeconds = 10 * 60;

  // Opens or creates the database. nullptr with `error` set when it cannot.
  static std::unique_ptr<SandboxService> Open(Options options, std::string& error);
  ~SandboxService();

  Response Handle(const Request& request);

  // Operator side. Each gives whether it worked and a sentence saying what happened.
  struct Outcome {
    bool ok = false;
    std::string message;
  };
  enum class RequestKind { Deposit, Withdrawal };
  struct NewUser {
    std::string name, email, phone, password;
    int64_t balance = 0;
  };

  // One JSON object per user / per pending request, oldest first.
  std::vector<std::string> ListUsers();
  std::vector<std::string> ListPending();
  // The stored game results: every win report, then every house-cut report, oldest first.
  std::vector<std::string> ListReports();
  // The unpaid wins the table hosts filed, oldest first.
  std::vector<std::string> ListUnpaidWins();
  // Approving a deposit credits its amount; rejecting a withdrawal gives back the amount and
  // fee that were held when it was requested. A decided request cannot be decided again.
  Outcome Decide(RequestKind kind, int64_t id, bool approve);
  Outcome SetNotice(const std::string& message);
  Outcome SetSupport(const std::string& telegram, const std::string& whatsapp,
                     const std::string& email, bool active);
  // type is "bKash", "Nagad" or "Rocket" (any letter case).
  Outcome SetDepositNumber(const std::string& type, const std::string& number);
  // A verified account with a balance.
  Outcome CreateUser(const NewUser& user);
  // The demo account, notice and support contacts; created on the first call only.
  Outcome SeedDemo(const std::string& phone, const std::string& password);
  // The stored balance, for checks and tests.
  std::optional<int64_t> Balance(const std::string& phone);

 private:
  SandboxService(Options options, std::unique_ptr<SqliteDb> db);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
