/*
 * Answers a simulated table's backend requests from memory and keeps the books that the simulation
 * checks afterwards. Handle logs each request, picks a route by method and path, validates the
 * input and then changes a balance, appends a win, cut or unpaid win, or reads an account back.
 * What fits no route or fails validation goes through Reject into a list of its own. TableSim
 * compares list sizes from before and after a deal and sums the totals against the starting chips,
 * so an accepted report has to add exactly one entry.
 */
#include "sim/RecordingBackend.h"

#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/contract/UnpaidWin.h"
#include "platform/http/FormBody.h"

namespace sim {
namespace {

using platform::http::HttpMethod;
using platform::http::HttpRequest;
using platform::http::HttpResponse;
using platform::http::HttpResult;

HttpResponse Ok(std::string body) {
  return {HttpResult::Success, 200, std::move(body), {}};
}

std::string PathOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return start == std::string::npos ? std::string("/") : url.substr(start);
}

// The whole text has to be a number that fits: "12x" stops at the x and fails, as do an empty text
// and an overflow. A missing form field, which operator[] turns into an empty string, is refused
// the same way.
bool ParseInt(const std::string& text, int64_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

// A path segment as the phone escaped it; as sent when it is not well escaped.
std::string PathSegment(const std::string& s) {
  auto decoded = platform::http::FormBody::PercentDecode(s, false);
  return decoded ? *decoded : s;
}

std::string BalanceAnswer(int64_t balance) {
  return nlohmann::json{{"status", 200}, {"balance", std::to_string(balance)}}.dump();
}

}  // namespace

// Adding a phone again overwrites its balance. Handle refuses updates for phones not added here,
// so a request cannot bring new accounts into BalancesTotal.
void RecordingBackend::AddAccount(const std::string& phone, int64_t balance) {
  balances_[phone] = balance;
}

// An unknown phone reads as 0, the same as an account with no chips.
int64_t RecordingBackend::Balance(const std::string& phone) const {
  auto it = balances_.find(phone);
  return it == balances_.end() ? 0 : it->second;
}

int64_t RecordingBackend::BalancesTotal() const {
  int64_t total = 0;
  for (const auto& [phone, balance] : balances_)
    total += balance;
  return total;
}

double RecordingBackend::CutsTotal() const {
  double total = 0;
  for (const auto& c : cuts_)
    total += c.amount;
  return total;
}

int64_t RecordingBackend::UnpaidTotal() const {
  int64_t total = 0;
  for (const auto& u : unpaid_)
    total += u.amount;
  return total;
}

std::map<std::string, std::string> RecordingBackend::FormFields(const std::string& body) {
  // The first of a repeated field counts, as in the sandbox; a malformed body has none.
  std::map<std::string, std::string> fields;
  std::string error;
  if (auto form = platform::http::FormBody::Parse(body, error))
    for (const auto& [name, value] : form->Fields())
      fields.emplace(name, value);
  return fields;
}

// The client sees HTTP 200 with the refusal only in the body's status, so a harness has to look at
// Rejected() to notice it.
HttpResponse RecordingBackend::Reject(const HttpRequest& request, const std::string& path,
                                      const std::string& reason) {
  rejected_.push_back(std::string(platform::http::MethodName(request.method)) + " " + path + ": " +
                      reason);
  return {HttpResult::Success, 200, R"({"status":400,"message":"Bad request"})", {}};
}

HttpResponse RecordingBackend::Handle(const HttpRequest& request) {
  const std::string path = PathOf(request.url);
  const bool post = request.method == HttpMethod::Post;
  requests_.push_back(std::string(platform::http::MethodName(request.method)) + " " + path);

  if (post && path == "/api/balance/update") {
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object test below.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("user_id") || !body["user_id"].is_string() ||
        !body.contains("balanceAmount") || !body["balanceAmount"].is_number_integer())
      return Reject(request, path, "malformed body " + request.body);
    const std::string phone = body["user_id"].get<std::string>();
    if (!balances_.count(phone))
      return Reject(request, path, "unknown user " + phone);
    ++balanceUpdates_;
    // A lost update is counted and acknowledged like an applied one. With 1 set, the first update
    // leaves the balance as it was and the second is applied.
    if (loseBalanceUpdates_ > 0)
      --loseBalanceUpdates_;
    else
      balances_[phone] = body["balanceAmount"].get<int64_t>();
    return Ok(R"({"status":200,"message":"Balance updated"})");
  }
  if (post && path == "/api/win/amount") {
    auto fields = FormFields(request.body);
    int64_t amount = 0;
    if (!fields.count("phone") || !ParseInt(fields["winamount"], amount))
      return Reject(request, path, "malformed body " + request.body);
    wins_.push_back({fields["phone"], amount});
    return Ok(R"({"status":200,"message":"Win amount saved"})");
  }
  if (post && path == platform::contract::kUnpaidWinPath) {
    // This 404 is a regular answer and does not enter the rejected list.
    if (!keepsUnpaidWins_)
      return {HttpResult::Success, 404, "Not Found", {}};
    // Every field, once each and in the contract's order.
    std::vector<std::string> names;
    std::string error;
    if (auto form = platform::http::FormBody::Parse(request.body, error))
      for (const auto& field : form->Fields())
        names.push_back(field.first);
    const std::vector<std::string> expected(std::begin(platform::contract::kUnpaidWinFields),
                                            std::end(platform::contract::kUnpaidWinFields));
    auto fields = FormFields(request.body);
    int64_t amount = 0;
    // FormFields keeps one value per name, so only the list of names can show a repeated or
    // misplaced field.
    if (names != expected || !ParseInt(fields["amount"], amount) || amount <= 0)
      return Reject(request, path, "malformed body " + request.body);
    unpaid_.push_back(
        {fields["phone"], fields["name"], amount, fields["table"], fields["reporter"]});
    return Ok(nlohmann::json{{"status", 200},
                             {"message", std::string(platform::contract::kUnpaidWinRecorded)}}
                  .dump());
  }
  if (post && path == "/api/earn/cal") {
    auto fields = FormFields(request.body);
    const std::string& text = fields["amount"];
    double amount = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
    // A cut may have a fraction: "2.5" is taken whole, while "2.5x" leaves ptr before the x and is
    // refused.
    if (!fields.count("date") || text.empty() || ec != std::errc() ||
        ptr != text.data() + text.size())
      return Reject(request, path, "malformed body " + request.body);
    cuts_.push_back({fields["date"], amount});
    return Ok("saved");
  }
  if (!post && path.rfind("/api/balance/", 0) == 0) {
    const std::string phone = PathSegment(path.substr(13));
    // Checked first because operator[] would create an account for an unknown phone.
    if (!balances_.count(phone))
      return Ok(R"({"status":404,"message":"User not found"})");
    return Ok(BalanceAnswer(balances_[phone]));
  }
  if (!post && path.rfind("/api/user/details/", 0) == 0) {
    const std::string phone = PathSegment(path.substr(18));
    if (!balances_.count(phone))
      return Ok(R"({"status":404,"message":"User not found"})");
    return Ok(nlohmann::json{{"userName", "Player " + phone},
                             {"email", ""},
                             {"phone", phone},
                             {"balance", std::to_string(balances_[phone])}}
                  .dump());
  }
  return Reject(request, path, "not served");
}

}  // namespace sim
