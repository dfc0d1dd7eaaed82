/*
 * Answers the HTTP requests of a play-money game client from one SQLite database, and gives an
 * operator calls to approve, seed and list what those requests stored. Handle matches path and
 * method, parses the body as a form or as JSON, and passes it to one Impl method, which validates
 * fields, takes the database mutex, reads the user by phone and writes. Open must run first: it
 * prepares libsodium, the tables and the decoy hash that the request methods rely on. Password and
 * code hashing goes through a bounded gate and happens outside the database mutex. Deposits and
 * withdrawals stay pending until Decide settles them.
 */
#include "servers/sandbox/SandboxService.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <unordered_map>
#include <utility>

#include "platform/contract/AccountRules.h"
#include "platform/contract/UnpaidWin.h"
#include "platform/http/FormBody.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"
#include "servers/sandbox/SqliteDb.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;
using platform::http::FormBody;
using platform::json::JsonText;
using platform::json::JsonValue;
using Response = SandboxService::Response;

// Executed on each Open, so every statement must tolerate a database that already has its tables
// and rows. INSERT OR IGNORE keeps a receiving number the operator has changed, because the row
// with that id already exists. The CHECK on balance is the last barrier against a negative or
// over-large value, whichever method writes it. The users table gets two more columns in Open, and
// FindUser needs them.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  phone TEXT NOT NULL UNIQUE,
  referred_by INTEGER REFERENCES users(id),
  password_hash TEXT NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0,
  otp_hash TEXT,
  avatar INTEGER NOT NULL DEFAULT 0,
  balance INTEGER NOT NULL DEFAULT 0 CHECK (balance >= 0 AND balance <= 2147483647),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
  last_signin_at TEXT
);
CREATE TABLE IF NOT EXISTS balance_changes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  old_balance INTEGER NOT NULL,
  new_balance INTEGER NOT NULL,
  reason TEXT NOT NULL,
  ref_id INTEGER,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS deposits (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  acc_type TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount > 0),
  txt TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
  decided_at TEXT
);
CREATE TABLE IF NOT EXISTS withdrawals (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  operator TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount > 0),
  fee INTEGER NOT NULL CHECK (fee >= 0),
  account TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
  decided_at TEXT
);
CREATE TABLE IF NOT EXISTS win_reports (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS house_cuts (
  id INTEGER PRIMARY KEY,
  date TEXT NOT NULL,
  amount TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS notices (
  id INTEGER PRIMARY KEY,
  message TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS support (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  telegram TEXT NOT NULL,
  whatsapp TEXT NOT NULL,
  email TEXT NOT NULL,
  status INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS deposit_numbers (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL UNIQUE,
  number TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS unpaid_wins (
  id INTEGER PRIMARY KEY,
  phone TEXT NOT NULL,
  name TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount > 0),
  table_name TEXT NOT NULL,
  reporter TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now'))
);
CREATE TABLE IF NOT EXISTS seeds (name TEXT PRIMARY KEY);
-- The client takes the three receiving numbers by position: bKash, Nagad, Rocket. The numbers
-- use a prefix no Bangladeshi operator issues, so they can never be somebody's wallet.
INSERT OR IGNORE INTO deposit_numbers (id, type, number) VALUES
  (1, 'bKash', '01000000001'), (2, 'Nagad', '01000000002'), (3, 'Rocket', '01000000003');
)sql";

// SQL text, not a value: it is pasted into statements because an expression cannot be bound as a
// parameter. It must keep the same format as the created_at defaults, so that all stored times
// compare and sort as text.
constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%S','now')";

std::string Dump(const Json& j) {
  // Stored names come from outside and may not be valid UTF-8; never let that stop an answer.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Sends HTTP 200 whatever the JSON says. The ordered JSON type keeps keys in the order they are
// written at the call, so reordering them there changes the bytes the client receives.
Response Answer(Json j) {
  return {200, Dump(j)};
}
// The status here goes into the body only; the HTTP status stays 200. Status(400, ...) therefore
// reaches the client as a successful HTTP exchange carrying a refusal, which is how most rule
// violations in Impl are reported.
Response Status(int status, std::string_view message) {
  return Answer(Json{{"status", status}, {"message", message}});
}
// Unlike Status, this sets the HTTP status as well as the body's. It is meant for requests that
// cannot be read, such as a missing field or broken JSON.
Response BadRequest(std::string_view message) {
  return {400, Dump(Json{{"status", 400}, {"message", message}})};
}
// An HTTP 200 answer with 404 inside the body, as it goes through Status.
Response NotFoundUser() {
  return Status(404, "User not found.");
}
// The answer when HashSecret or CheckHash gives nothing, which tells the client to retry and not
// that its password or code was wrong.
Response Busy() {
  return {503, Dump(Json{{"status", 503}, {"message", "The sandbox is busy. Try again shortly."}})};
}
Response ServerError() {
  return {500, Dump(Json{{"status", 500}, {"message", "The sandbox could not store that."}})};
}

// Deposit answers are read by the older form as raw text, with one space after each colon and
// comma; the newer form parses them. Both get this spacing.
Response SpacedStatus(int status, std::string_view message) {
  // Assembled by hand because Dump writes compact JSON without those spaces. Quote supplies the
  // quotation marks and escaping, so the message must be passed in raw.
  return {200, "{\"status\": " + std::to_string(status) +
                   ", \"message\": " + JsonText::Quote(message) + "}"};
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// True for an empty string, so callers that need at least one digit test for emptiness themselves.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!IsDigit(c))
      return false;
  return true;
}
using platform::contract::IsAccountPhone;
using platform::contract::IsMobileNumber;
// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. For "aé", the
// bytes 61 C3 A9 mask to 40, C0 and 80, so the count is 2 and not 3.
size_t CharacterCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}
// Lowers byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 may be.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
// A decimal integer (optional minus) that fits 32 bits.
std::optional<int64_t> ParseInt32(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  int64_t v = 0;
  // Parsing into 64 bits lets a value such as 2147483648 be read and then refused by the range
  // test. The pointer comparison refuses trailing text: "12a" stops at the "a", short of the end.
  // A leading plus sign or space is refused too, as from_chars accepts neither.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
    return std::nullopt;
  return v;
}
// Kept in lower case because IsWallet lowers its input before comparing; an entry with a capital
// letter would never match.
const std::array<std::string_view, 3> kWallets = {"bkash", "nagad", "rocket"};
bool IsWallet(std::string_view name) {
  const std::string lower = Lower(name);
  for (auto w : kWallets)
    if (lower == w)
      return true;
  return false;
}
using platform::contract::kMinPasswordCharacters;
using platform::contract::kMinWithdrawal;
using platform::contract::kWithdrawalStep;
using platform::contract::WithdrawalFee;

// A JSON body that must be one object; its fields are taken by name and type.
struct JsonBody {
  // The first problem found is the one kept in error. A method reads all its fields, then tests
  // them together and reports this text once.
  JsonValue root;
  std::string error;

  // Gives nothing and fills the caller's error when the text is not JSON or its top level is, for
  // example, an array. The error member of a returned body starts empty and belongs to the later
  // field reads.
  static std::optional<JsonBody> Parse(const std::string& body, std::string& error) {
    JsonBody b;
    std::string parseError;
    if (!JsonValue::Parse(body, b.root, parseError)) {
      error = "The body is not valid JSON: " + parseError;
      return std::nullopt;
    }
    if (!b.root.IsObject()) {
      error = "The body must be a JSON object.";
      return std::nullopt;
    }
    return b;
  }
  // A string field; records what is wrong when it is missing or of another type.
  std::optional<std::string> String(const char* key) {
    auto v = root[key].StringValue();
    if (!v && error.empty())
      error = std::string("\"") + key + "\" must be a JSON string.";
    return v;
  }
  // A whole-number field that fits 32 bits.
  std::optional<int64_t> Int32(const char* key) {
    auto v = root[key].IntegerValue();
    // The error is set only if none is recorded yet, so an out-of-range number after an earlier
    // failure is returned as it is. Callers are still protected, because the earlier failed field
    // came back empty and they refuse the request when any field is empty. A new caller must keep
    // testing every field it reads.
    if ((!v || *v < INT32_MIN || *v > INT32_MAX) && error.empty()) {
      error = std::string("\"") + key + "\" must be a whole JSON number within 32 bits.";
      return std::nullopt;
    }
    return v;
  }
};

// The form counterpart of JsonBody, with the same habit of keeping the first error. Values are
// plain text here, so numbers need a separate parse.
struct FormFields {
  FormBody form;
  std::string error;
  std::optional<std::string> Required(const char* name) {
    const std::string* v = form.Get(name);
    // Only an absent field counts as missing. A field sent with no value comes back as an empty
    // string, and methods that need content check for that separately.
    if (!v) {
      if (error.empty())
        error = std::string("The form field \"") + name + "\" is missing.";
      return std::nullopt;
    }
    return *v;
  }
};

// A copy of one users row as FindUser read it. Once the mutex is released the row may change, so
// methods that hash in between and write later, such as Verify, repeat their conditions in the
// SQL.
struct UserRow {
  int64_t id = 0;
  std::string name, email, phone, passwordHash, otpHash;
  bool verified = false;
  int64_t avatar = 0, balance = 0;
  int64_t otpIssuedAt = 0, otpFailures = 0;
};

// Bounds the hashes in progress: each takes tens of megabytes and a core for tens of
// milliseconds, so an unbounded number of them takes the machine from every other request.
class HashGate {
 public:
  HashGate(int running, int waiting) : maxRunning_(running), maxWaiting_(waiting) {}
  // false when the hashes and the queue are both full.
  bool Enter() {
    std::unique_lock lock(mutex_);
    if (running_ >= maxRunning_) {
      if (waiting_ >= maxWaiting_)
        return false;
      ++waiting_;
      // The predicate is tested again after each wake-up, because a newly arriving caller may take
      // the freed slot before the waiter runs. The waiting count drops only after a slot is seen
      // free, still under the lock.
      free_.wait(lock, [&] { return running_ < maxRunning_; });
      --waiting_;
    }
    ++running_;
    return true;
  }
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    // Signalled after the inner scope has released the mutex, so the woken thread does not
    // immediately block on it.
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int running_ = 0, waiting_ = 0;
  const int maxRunning_, maxWaiting_;
};

// Wall-clock seconds: a code's issue time is stored, and must still mean something after a
// restart.
int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Holds the state shared by request threads and operator calls. The database mutex and the address
// mutex are taken separately, never one inside the other, and hashing happens with neither held.
// Members are initialised in declaration order, so options must stay ahead of hasher and gate,
// which read it.
struct SandboxService::Impl {
  Options options;
  std::unique_ptr<SqliteDb> db;
  std::shared_ptr<const PasswordHasher> hasher;
  HashGate gate;
  // A hash of nothing anyone knows, checked where there is no account (or no pending code) so
  // that such an answer takes as long as a wrong password or code.
  std::string decoyHash;
  std::mutex mutex;  // guards db: one connection, one statement at a time

  // Wrong codes from one address within a fixed window that starts at the first failure; later
  // failures do not extend it.
  struct AddressFailures {
    int64_t windowStart = 0;
    int count = 0;
  };
  std::mutex addressMutex;
  std::unordered_map<std::string, AddressFailures> addressFailures;

  // The limits are clamped so a bad setting cannot jam the gate: with no running slot allowed,
  // every hash would be refused or wait forever. A hasher passed in the options takes precedence
  // over the cost setting.
  Impl(Options o, std::unique_ptr<SqliteDb> d)
      : options(std::move(o)),
        db(std::move(d)),
        hasher(options.hasher ? options.hasher
                              : std::make_shared<const PasswordHasher>(options.cost)),
        gate(std::max(1, options.maxHashing), std::max(0, options.maxHashWaiting)) {
    if (!options.clock)
      options.clock = WallSeconds;
  }

  // Both nothing when the gate is full.
  std::optional<std::string> HashSecret(std::string_view secret) {
    if (!gate.Enter())
      return std::nullopt;
    // May also give nothing when the hash itself fails, for instance for want of memory. Callers
    // see the same empty result as for a full gate.
    auto out = hasher->Hash(secret);
    gate.Leave();
    return out;
  }
  // Three outcomes: nothing when the gate is full, otherwise whether the secret matches. An empty
  // encoded hash makes the decoy stand in, so the work is still done.
  std::optional<bool> CheckHash(const std::string& encoded, std::string_view secret) {
    if (!gate.Enter())
      return std::nullopt;
    const bool ok = hasher->Verify(encoded.empty() ? decoyHash : encoded, secret);
    gate.Leave();
    // The second condition makes the answer false whenever the decoy was used, even if the secret
    // happened to match it.
    return ok && !encoded.empty();
  }

  // Callers without a known address are neither counted nor locked, since an empty key would lump
  // them all together. An entry whose window has run out is dropped here, so the address starts
  // again from zero.
  bool AddressLocked(const std::string& peer) {
    if (peer.empty())
      return false;
    std::lock_guard lock(addressMutex);
    auto it = addressFailures.find(peer);
    if (it == addressFailures.end())
      return false;
    if (options.clock() - it->second.windowStart >= SandboxService::kAddressWindowSeconds) {
      addressFailures.erase(it);
      return false;
    }
    return it->second.count >= SandboxService::kMaxCodeFailuresPerAddress;
  }
  void AddressFailed(const std::string& peer) {
    if (peer.empty())
      return;
    const int64_t now = options.clock();
    // The table is shared by requests on different threads and has its own mutex, so counting does
    // not wait for database work.
    std::lock_guard lock(addressMutex);
    // Many addresses each failing once must not grow the table without end.
    if (addressFailures.size() > 100000)
      std::erase_if(addressFailures, [&](const auto& e) {
        return now - e.second.windowStart >= SandboxService::kAddressWindowSeconds;
      });
    // Indexing creates a zeroed entry for a new address. A count of zero therefore marks it as new
    // and starts its window now; an entry past its window is restarted the same way before the
    // failure is added.
    auto& f = addressFailures[peer];
    if (f.count == 0 || now - f.windowStart >= SandboxService::kAddressWindowSeconds)
      f = {now, 0};
    ++f.count;
  }

  // Does nothing without a log callback. The callers hold the database mutex at this point, so the
  // callback must not call back into the service: the mutex is not recursive.
  void Log(const Json& line) {
    if (options.log)
      options.log(Dump(line));
  }

  // ---- reading ----
  std::optional<UserRow> FindUser(std::string_view phone) {
    // The caller must hold the database mutex. The numbers passed to Int and Text below follow the
    // order of the columns in this SELECT, so the two change together. COALESCE turns a cleared
    // code into an empty string, which Verify reads as no code pending.
    auto s = db->Prepare(
        "SELECT id, name, email, phone, password_hash, COALESCE(otp_hash,''), verified, avatar, "
        "balance, otp_issued_at, otp_failures FROM users WHERE phone = ?");
    s.Bind(1, phone);
    if (!s.Step())
      return std::nullopt;
    UserRow u;
    u.id = s.Int(0);
    u.name = s.Text(1);
    u.email = s.Text(2);
    u.phone = s.Text(3);
    u.passwordHash = s.Text(4);
    u.otpHash = s.Text(5);
    u.verified = s.Int(6) != 0;
    u.avatar = s.Int(7);
    u.balance = s.Int(8);
    u.otpIssuedAt = s.Int(9);
    u.otpFailures = s.Int(10);
    return u;
  }

  // Sets a balance inside an open transaction and records the change.
  bool WriteBalance(int64_t userId, int64_t oldBalance, int64_t newBalance, const char* reason,
                    std::optional<int64_t> refId) {
    // Stores the new balance as given, without comparing it with the old one. Callers work out
    // both values under the same lock, and the table's CHECK makes the update fail if the result
    // is out of range.
    auto u = db->Prepare("UPDATE users SET balance = ? WHERE id = ?");
    if (!u.Bind(1, newBalance).Bind(2, userId).Run())
      return false;
    // The history row goes into the same transaction as the update, so a balance and its record
    // are committed together or not at all. The reference id ties the change to a deposit or
    // withdrawal and is NULL for direct updates.
    auto l = db->Prepare(
        "INSERT INTO balance_changes (user_id, old_balance, new_balance, reason, ref_id) "
        "VALUES (?, ?, ?, ?, ?)");
    l.Bind(1, userId).Bind(2, oldBalance).Bind(3, newBalance).Bind(4, std::string_view(reason));
    if (refId)
      l.Bind(5, *refId);
    else
      l.BindNull(5);
    return l.Run();
  }

  // randombytes_uniform gives 0 to 899999, so the code runs from 100000 to 999999 and has six
  // digits with no leading zero to lose.
  std::string NewCode() { return std::to_string(100000 + randombytes_uniform(900000)); }

  // ---- accounts ----
  Response SignIn(FormFields f) {
    auto phone = f.Required("phone");
    auto password = f.Required("password");
    if (!phone || !password)
      return BadRequest(f.error);
    std::optional<UserRow> user;
    {
      std::lock_guard lock(mutex);
      user = FindUser(*phone);
    }
    // Hashing takes tens of milliseconds on purpose: never while holding the database. An
    // unknown phone costs the same check, so the time taken does not tell which phones exist.
    const auto matches = CheckHash(user ? user->passwordHash : std::string(), *password);
    // Tested before anything else, because an empty result says nothing about the password or the
    // account.
    if (!matches)
      return Busy();
    if (!user)
      return Answer(
          Json{{"status", 500}, {"user", "User Not Found"}, {"message", "User not found."}});
    if (!*matches)
      return Status(400, "Invalid phone number or password.");
    // Reached only with the right password, so an account's unverified state is not revealed to
    // someone who merely knows the phone.
    if (!user->verified)
      return Status(400, "This account is not verified yet. Enter the code sent to your phone.");
    std::lock_guard lock(mutex);
    // RETURNING reads the balance as it is now. The copy taken before the hash may be out of date,
    // as a deposit could have been approved while the hash ran.
    auto s = db->Prepare((std::string("UPDATE users SET last_signin_at = ") + kNow +
                          " WHERE id = ? RETURNING balance, name")
                             .c_str());
    s.Bind(1, user->id);
    if (!s.Step())
      return ServerError();
    // Both columns are copied out before the statement is used again, because SQLite keeps a row's
    // values readable only until the next step or reset.
    const std::string balance = std::to_string(s.Int(0));
    const std::string name = s.Text(1);
    s.Run();
    return Answer(Json{{"status", 200},
                       {"message", "Login successful."},
                       {"username", name},
                       {"balance", balance}});
  }

  // There is no session to end: the method only checks that the account exists and changes nothing
  // in the database.
  Response SignOutPost(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("phone");
    if (!phone)
      return BadRequest(json->error);
    std::lock_guard lock(mutex);
    if (!FindUser(*phone))
      return NotFoundUser();
    return Status(200, "Signed out successfully.");
  }

  // Creates an unverified account, or overwrites one that is still unverified, and issues a code
  // for Verify to check. Refusals use the key "OTP-status" in place of "status", as the success
  // answer does.
  Response Register(FormFields f) {
    auto name = f.Required("name");
    auto email = f.Required("email");
    auto phone = f.Required("phone");
    auto password = f.Required("password");
    auto confirmation = f.Required("password_confirmation");
    if (!name || !email || !phone || !password || !confirmation)
      return BadRequest(f.error);
    // Optional, so it is read directly and not through Required, which would record an error when
    // it is absent. Absent and empty are treated alike below.
    const std::string* referral = f.form.Get("referral_id");
    auto refuse = [](std::string_view message) {
      return Answer(Json{{"OTP-status", 400}, {"message", message}});
    };
    if (name->empty())
      return refuse("The name field is required.");
    if (!IsAccountPhone(*phone))
      return refuse("The phone number is not valid.");
    if (CharacterCount(*password) < kMinPasswordCharacters)
      return refuse("The password must be at least 4 characters.");
    if (*password != *confirmation)
      return refuse("The password confirmation does not match.");

    const std::string code = NewCode();
    // The two hashes pass the gate one after the other, never both at once, so a limit of one
    // running hash is enough. The second is skipped when the first gave nothing.
    auto passwordHash = HashSecret(*password);
    auto codeHash = passwordHash ? HashSecret(code) : std::nullopt;
    if (!passwordHash || !codeHash)
      return Busy();
    // Taken after hashing, so time spent waiting at the gate does not shorten the life of the
    // code.
    const int64_t issuedAt = options.clock();

    std::lock_guard lock(mutex);
    // Declared after the lock, so it is destroyed first, while the mutex is still held. The other
    // methods that use a transaction rely on the same order. Each return before Commit leaves the
    // changes uncommitted.
    SqliteTransaction tx(*db);
    if (!tx.Began())
      return ServerError();
    std::optional<int64_t> referrer;
    if (referral && !referral->empty()) {
      // The referring user's phone number, or their user id.
      auto r = db->Prepare("SELECT id FROM users WHERE phone = ?1 OR CAST(id AS TEXT) = ?1");
      // ?1 appears twice in the query, so one bind serves both comparisons. The id is compared as
      // text: "7" finds user 7 but "007" does not.
      r.Bind(1, *referral);
      if (!r.Step())
        return refuse("The referral id does not belong to any account.");
      referrer = r.Int(0);
    }
    // A verified account owns its phone number and blocks the registration. An unverified one does
    // not, so an abandoned attempt cannot hold a number.
    auto existing = FindUser(*phone);
    if (existing && existing->verified)
      return refuse("The phone has already been taken.");
    int64_t id = 0;
    if (existing) {
      // Registering again before the code was checked starts over with a fresh code.
      auto u = db->Prepare(
          "UPDATE users SET name = ?, email = ?, password_hash = ?, otp_hash = ?, referred_by = ?, "
          "otp_issued_at = ?, otp_failures = 0 WHERE id = ?");
      // The old code stops working as its hash is replaced, and the failure count returns to zero
      // with it. Verify compares the stored hash when it writes, so a check of the old code still
      // in progress cannot affect this new one.
      u.Bind(1, *name).Bind(2, *email).Bind(3, *passwordHash).Bind(4, *codeHash);
      // Registering again without a referral clears the one given before, because the column is
      // written either way.
      referrer ? u.Bind(5, *referrer) : u.BindNull(5);
      u.Bind(6, issuedAt).Bind(7, existing->id);
      if (!u.Run())
        return ServerError();
      id = existing->id;
    } else {
      auto i = db->Prepare(
          "INSERT INTO users (name, email, phone, password_hash, otp_hash, referred_by, "
          "otp_issued_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
      i.Bind(1, *name).Bind(2, *email).Bind(3, *phone).Bind(4, *passwordHash).Bind(5, *codeHash);
      referrer ? i.Bind(6, *referrer) : i.BindNull(6);
      i.Bind(7, issuedAt);
      if (!i.Run())
        return ServerError();
      id = db->LastInsertId();
    }
    // The code is logged only after this succeeds, so no code is announced for an account that was
    // not stored.
    if (!tx.Commit())
      return ServerError();
    // The row holds just the hash and the answer leaves the code out, so this line is where it
    // leaves the service in plain form. Without a log callback nobody receives it.
    Log(Json{{"event", "otp"}, {"phone", *phone}, {"code", code}});
    return Answer(Json{{"OTP-status", 200},
                       {"message", "Registration successful. Enter the code sent to your phone."},
                       {"user_id", id}});
  }

  // Despite its name, the form field "user_id" carries the phone number. Failures are counted
  // twice over: per address in memory, which a restart forgets, and per code in the database.
  Response Verify(FormFields f, const std::string& peer) {
    auto phone = f.Required("user_id");
    auto code = f.Required("otp");
    if (!phone || !code)
      return BadRequest(f.error);
    // An address that has guessed too often is answered as for a wrong code without a check.
    if (AddressLocked(peer))
      return Status(400, "Invalid OTP.");
    std::optional<UserRow> user;
    {
      std::lock_guard lock(mutex);
      user = FindUser(*phone);
    }
    // Only a live code is checked; every other case checks the decoy instead, so no answer is
    // quicker than a wrong code. A spent or expired code is answered as a wrong one.
    const bool live = user && !user->verified && !user->otpHash.empty() &&
                      user->otpFailures < SandboxService::kMaxCodeFailures &&
                      options.clock() - user->otpIssuedAt < SandboxService::kCodeLifetimeSeconds;
    const auto matches = CheckHash(live ? user->otpHash : std::string(), *code);
    if (!matches)
      return Busy();
    // Counts each failed check against the address, including those for an unknown phone or an
    // account already verified, since the decoy never matches.
    if (!*matches)
      AddressFailed(peer);
    if (!user)
      return NotFoundUser();
    if (user->verified)
      return Status(400, "This account is already verified.");
    if (!*matches) {
      // The count belongs to the pending code, so it grows only when that code was really
      // compared. It is raised in SQL and not from the copy read earlier, so simultaneous wrong
      // guesses each add one.
      if (live) {
        std::lock_guard lock(mutex);
        auto u = db->Prepare(
            "UPDATE users SET otp_failures = otp_failures + 1 WHERE id = ? AND otp_hash = ?");
        if (!u.Bind(1, user->id).Bind(2, user->otpHash).Run())
          return ServerError();
      }
      return Status(400, "Invalid OTP.");
    }
    std::lock_guard lock(mutex);
    // Only the code that was checked: a registration that started over meanwhile has a new one.
    auto u = db->Prepare(
        "UPDATE users SET verified = 1, otp_hash = NULL WHERE id = ? AND verified = 0 AND "
        "otp_hash = ?");
    if (!u.Bind(1, user->id).Bind(2, user->otpHash).Run())
      return ServerError();
    // The update ran but matched no row: another request verified the account or replaced the code
    // while this one was hashing. Clearing the hash on success means a code works once.
    if (db->Changes() == 0)
      return Status(400, "Invalid OTP.");
    return Status(200, "OTP verified successfully.");
  }

  // Stores a new password hash for an existing phone. The verified flag and any pending code are
  // left as they are, so an unverified account must still pass Verify before SignIn accepts it.
  Response ForgotPassword(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("phone");
    auto password = json->String("password");
    if (!phone || !password)
      return BadRequest(json->error);
    if (CharacterCount(*password) < kMinPasswordCharacters)
      return Status(400, "The password must be at least 4 characters.");
    // Hashed before the account is looked up, so an unknown phone takes as long as a known one.
    auto hash = HashSecret(*password);
    if (!hash)
      return Busy();
    {
      std::lock_guard lock(mutex);
      if (!FindUser(*phone))
        return NotFoundUser();
    }
    // The block above has released the mutex by now; locking again inside its scope would
    // deadlock, as the mutex is not recursive.
    std::lock_guard lock(mutex);
    auto u = db->Prepare("UPDATE users SET password_hash = ? WHERE phone = ?");
    if (!u.Bind(1, *hash).Bind(2, *phone).Run())
      return ServerError();
    return Status(200, "Password reset successfully.");
  }

  // Sends the balance as a JSON string but the avatar as a number. Client-facing balances are text
  // throughout, while the operator listings use numbers.
  Response Details(const std::string& phone) {
    std::lock_guard lock(mutex);
    auto user = FindUser(phone);
    if (!user)
      return NotFoundUser();
    return Answer(Json{{"status", 200},
                       {"userName", user->name},
                       {"email", user->email},
                       {"phone", user->phone},
                       {"balance", std::to_string(user->balance)},
                       {"avatar", user->avatar}});
  }

  // The form field "number" is the phone that identifies the account, and "username" is the new
  // display name. Both name and avatar are replaced together.
  Response AvatarChange(FormFields f) {
    auto phone = f.Required("number");
    auto name = f.Required("username");
    auto avatarText = f.Required("avatar");
    if (!phone || !name || !avatarText)
      return BadRequest(f.error);
    // Text that is no number ends in an HTTP 400 answer, whereas a negative number such as -3
    // parses and is refused inside an HTTP 200 answer.
    auto avatar = ParseInt32(*avatarText);
    if (!avatar)
      return BadRequest("The form field \"avatar\" must be a whole number.");
    if (*avatar < 0)
      return Status(400, "The avatar number cannot be negative.");
    if (name->empty())
      return Status(400, "The username cannot be empty.");
    std::lock_guard lock(mutex);
    auto user = FindUser(*phone);
    if (!user)
      return NotFoundUser();
    auto u = db->Prepare("UPDATE users SET name = ?, avatar = ? WHERE id = ?");
    if (!u.Bind(1, *name).Bind(2, *avatar).Bind(3, user->id).Run())
      return ServerError();
    return Answer(
        Json{{"status", 200},
             {"message", "Profile updated successfully."},
             {"userinfo", {{"userName", *name}, {"phone", *phone}, {"avatar", *avatar}}}});
  }

  // The newest notice is the one with the highest id; earlier ones stay in the table. A notice is
  // not edited after it is stored, so its creation time also serves as its update time.
  Response Notice() {
    std::lock_guard lock(mutex);
    auto s = db->Prepare("SELECT id, message, created_at FROM notices ORDER BY id DESC LIMIT 1");
    if (!s.Step())
      return Status(404, "No notice has been set.");
    return Answer(Json{{"status", 200},
                       {"notice",
                        {{"id", s.Int(0)},
                         {"message", s.Text(1)},
                         {"status", "active"},
                         {"created_at", s.Text(2)},
                         {"updated_at", s.Text(2)}}}});
  }

  // The query needs no WHERE or LIMIT, because the table's CHECK allows just the row with id 1.
  Response Support() {
    std::lock_guard lock(mutex);
    auto s = db->Prepare(
        "SELECT id, telegram, whatsapp, email, status, created_at, updated_at FROM support");
    if (!s.Step())
      return Status(404, "No support contacts have been set.");
    return Answer(Json{{"status", 200},
                       {"support",
                        {{"id", s.Int(0)},
                         {"telegram", s.Text(1)},
                         {"whatsapp", s.Text(2)},
                         {"email", s.Text(3)},
                         {"status", s.Int(4)},
                         {"created_at", s.Text(5)},
                         {"updated_at", s.Text(6)}}}});
  }

  // ---- money ----
  Response GetBalance(const std::string& phone) {
    std::lock_guard lock(mutex);
    auto user = FindUser(phone);
    if (!user)
      return NotFoundUser();
    return Answer(Json{{"status", 200},
                       {"balance", std::to_string(user->balance)},
                       {"message", "Balance retrieved successfully."}});
  }

  // Sets the balance to an absolute value, not by a difference. The JSON field "user_id" holds the
  // phone. Int32 caps the amount at 2147483647, which is also the upper bound of the column's
  // CHECK.
  Response UpdateBalance(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("user_id");
    auto amount = json->Int32("balanceAmount");
    if (!phone || !amount)
      return BadRequest(json->error);
    if (*amount < 0)
      return Status(400, "The balance cannot be negative.");
    std::lock_guard lock(mutex);
    SqliteTransaction tx(*db);
    auto user = FindUser(*phone);
    if (!user)
      return NotFoundUser();
    // The conditions run left to right and stop at the first failure, so nothing is written
    // without a transaction and nothing is committed after a failed write.
    if (!tx.Began() || !WriteBalance(user->id, user->balance, *amount, "update", std::nullopt) ||
        !tx.Commit())
      return ServerError();
    return Answer(Json{{"status", 200},
                       {"message", "Balance updated successfully."},
                       {"balance", std::to_string(*amount)}});
  }

  // Takes an amount off the balance. It must be positive, since subtracting a negative amount
  // would raise the balance.
  Response DecrementBalance(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("phone");
    auto amount = json->Int32("amount");
    if (!phone || !amount)
      return BadRequest(json->error);
    if (*amount <= 0)
      return Status(400, "The amount must be greater than zero.");
    std::lock_guard lock(mutex);
    SqliteTransaction tx(*db);
    auto user = FindUser(*phone);
    if (!user)
      return NotFoundUser();
    // The row was read under the lock still held here, so the balance cannot change between this
    // test and the write. With a balance of 800, an amount of 500 leaves 300; with 300 it is
    // refused and nothing is written.
    if (user->balance < *amount)
      return Status(400, "Insufficient balance.");
    const int64_t left = user->balance - *amount;
    if (!tx.Began() || !WriteBalance(user->id, user->balance, left, "decrement", std::nullopt) ||
        !tx.Commit())
      return ServerError();
    return Answer(Json{{"status", 200},
                       {"message", "Balance decremented successfully."},
                       {"balance", std::to_string(left)}});
  }

  Response DepositNumbers() {
    std::lock_guard lock(mutex);
    auto s = db->Prepare(
        "SELECT id, type, number, created_at, updated_at FROM deposit_numbers ORDER BY id");
    // Starting from an explicit array makes the answer hold [] and not null when there are no
    // rows. The ORDER BY above matters because the client goes by position.
    Json list = Json::array();
    while (s.Step())
      list.push_back({{"id", s.Int(0)},
                      {"type", s.Text(1)},
                      {"number", s.Text(2)},
                      {"status", "active"},
                      {"created_at", s.Text(3)},
                      {"updated_at", s.Text(4)}});
    return Answer(Json{{"status", 200}, {"allAccountData", std::move(list)}});
  }

  // Records a claimed transfer as pending and leaves the balance alone; the credit comes when
  // Decide approves it. Missing fields get the ordinary BadRequest answer, while later refusals
  // use the spaced form.
  Response DepositRequest(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("user_phone");
    auto accType = json->String("accType");
    auto amount = json->Int32("amount");
    auto txt = json->String("txt");
    if (!phone || !accType || !amount || !txt)
      return BadRequest(json->error);
    if (!IsWallet(*accType))
      return SpacedStatus(400, "Invalid account type.");
    if (*amount <= 0)
      return SpacedStatus(400, "Invalid amount.");
    if (txt->empty())
      return SpacedStatus(400, "Transaction text field cannot be empty.");
    std::lock_guard lock(mutex);
    SqliteTransaction tx(*db);
    auto user = FindUser(*phone);
    if (!user)
      return SpacedStatus(404, "User not found.");
    // One wallet transfer credits once, however many times it is reported.
    auto dup = db->Prepare(
        "SELECT 1 FROM deposits WHERE lower(acc_type) = lower(?) AND txt = ? AND status != "
        "'rejected'");
    // The wallet name is compared without regard to case, the transaction text exactly. The search
    // covers all users, so a transfer reported by one account cannot be claimed by another. A
    // rejected report does not count, so it may be sent again.
    dup.Bind(1, *accType).Bind(2, *txt);
    if (dup.Step())
      return SpacedStatus(400, "This transaction id has already been reported.");
    auto i = db->Prepare("INSERT INTO deposits (user_id, acc_type, amount, txt) VALUES (?,?,?,?)");
    if (!tx.Began() || !i.Bind(1, user->id).Bind(2, *accType).Bind(3, *amount).Bind(4, *txt).Run())
      return ServerError();
    // Read before anything else is inserted on this connection, since the next insert would
    // replace it.
    const int64_t id = db->LastInsertId();
    if (!tx.Commit())
      return ServerError();
    Log(Json{{"event", "deposit_requested"}, {"id", id}, {"phone", *phone}, {"amount", *amount}});
    return SpacedStatus(200, "Data successfully saved");
  }

  // Two phone numbers are involved: "user_id" is the account that pays, and "phone" is the number
  // the money should go to. Each is checked differently, the first by looking it up and the second
  // by its format.
  Response WithdrawRequest(const std::string& body) {
    std::string error;
    auto json = JsonBody::Parse(body, error);
    if (!json)
      return BadRequest(error);
    auto phone = json->String("user_id");
    auto op = json->String("operator");
    auto amount = json->Int32("amount");
    auto account = json->String("phone");
    if (!phone || !op || !amount || !account)
      return BadRequest(json->error);
    if (op->empty())
      return Status(400, "Operator field cannot be empty.");
    if (!IsMobileNumber(*account))
      return Status(400, "Invalid phone number format.");
    // Both conditions must hold: by the message's figures, 400 is too small and 550 is not a whole
    // step, while 600 passes.
    if (*amount < kMinWithdrawal || *amount % kWithdrawalStep != 0)
      return Status(400, "The withdrawal amount must be at least 500 and a multiple of 100.");
    const int64_t fee = WithdrawalFee(*amount);
    std::lock_guard lock(mutex);
    SqliteTransaction tx(*db);
    auto user = FindUser(*phone);
    if (!user)
      return NotFoundUser();
    // The fee is charged on top of the amount. If the fee came to 10, a withdrawal of 500 would
    // need 510: a balance of 505 is refused and one of 600 goes down to 90.
    if (user->balance < *amount + fee)
      return Status(400, "Insufficient balance.");
    // The amount and fee are held from the balance now, as the client also takes them off;
    // a rejection gives them back.
    auto i = db->Prepare(
        "INSERT INTO withdrawals (user_id, operator, amount, fee, account) VALUES (?,?,?,?,?)");
    if (!tx.Began() ||
        !i.Bind(1, user->id).Bind(2, *op).Bind(3, *amount).Bind(4, fee).Bind(5, *account).Run())
      return ServerError();
    // Must be read before WriteBalance, which inserts into balance_changes and so changes the
    // connection's last insert id. This id becomes the reference on that history row.
    const int64_t id = db->LastInsertId();
    if (!WriteBalance(user->id, user->balance, user->balance - *amount - fee, "withdrawal", id) ||
        !tx.Commit())
      return ServerError();
    Log(Json{
        {"event", "withdrawal_requested"}, {"id", id}, {"phone", *phone}, {"amount", *amount}});
    return Status(200, "Withdrawal request submitted successfully.");
  }

  // One method serves both histories; the flag selects the table and the key the list is sent
  // under. Rows come newest first.
  Response History(const std::string& phone, bool deposits) {
    std::lock_guard lock(mutex);
    auto user = FindUser(phone);
    if (!user)
      return NotFoundUser();
    Json list = Json::array();
    if (deposits) {
      auto s = db->Prepare(
          "SELECT id, acc_type, amount, status, txt, created_at FROM deposits WHERE user_id = ? "
          "ORDER BY id DESC");
      s.Bind(1, user->id);
      while (s.Step())
        list.push_back({{"id", s.Int(0)},
                        {"accType", s.Text(1)},
                        {"amount", s.Int(2)},
                        {"status", s.Text(3)},
                        {"txt", s.Text(4)},
                        {"created_at", s.Text(5)}});
      return Answer(Json{{"status", 200}, {"getchipshistory", std::move(list)}});
    }
    // The client's names differ from the columns here: "balance" carries the withdrawn amount and
    // "phone" the receiving account.
    auto s = db->Prepare(
        "SELECT id, operator, amount, status, account, fee, created_at FROM withdrawals WHERE "
        "user_id = ? ORDER BY id DESC");
    s.Bind(1, user->id);
    while (s.Step())
      list.push_back({{"id", s.Int(0)},
                      {"operator", s.Text(1)},
                      {"balance", s.Int(2)},
                      {"status", s.Text(3)},
                      {"phone", s.Text(4)},
                      {"fee", s.Int(5)},
                      {"created_at", s.Text(6)}});
    return Answer(Json{{"status", 200}, {"chipsouthistory", std::move(list)}});
  }

  Response Referrals(const std::string& phone) {
    std::lock_guard lock(mutex);
    auto user = FindUser(phone);
    // The referral screen reads its refusals from an HTTP 500 answer.
    if (!user)
      return {500, Dump(Json{{"status", 500}, {"message", "User not found."}})};
    // Finds the accounts whose referred_by was set to this user at registration, including those
    // not verified yet, which are marked as such.
    auto s = db->Prepare(
        "SELECT id, name, phone, verified FROM users WHERE referred_by = ? ORDER BY id");
    s.Bind(1, user->id);
    Json list = Json::array();
    while (s.Step())
      list.push_back({{"id", s.Int(0)},
                      {"name", s.Text(1)},
                      {"phone", s.Text(2)},
                      {"status", s.Int(3) ? "verified" : "unverified"}});
    return Answer(Json{{"status", 200},
                       {"referrallist", std::move(list)},
                       {"message", "Referral list retrieved successfully."}});
  }

  // Stores what the client reports and does not touch the balance. Zero is accepted, and text that
  // is no number gets the same refusal as a negative one.
  Response WinAmount(FormFields f) {
    auto phone = f.Required("phone");
    auto amount = f.Required("winamount");
    if (!phone || !amount)
      return BadRequest(f.error);
    auto value = ParseInt32(*amount);
    if (!value || *value < 0)
      return Status(400, "The win amount must be a whole number of 0 or more.");
    std::lock_guard lock(mutex);
    auto user = FindUser(*phone);
    if (!user)
      return NotFoundUser();
    auto i = db->Prepare("INSERT INTO win_reports (user_id, amount) VALUES (?, ?)");
    if (!i.Bind(1, user->id).Bind(2, *value).Run())
      return ServerError();
    return Status(200, "Win amount saved successfully.");
  }

  Response UnpaidWin(FormFields f) {
    // Sized from the contract's field list, so the two cannot differ in length. The meaning goes
    // by position: the insert below takes 0 as phone, 1 as name, 2 as amount, 3 as table and 4 as
    // reporter, so reordering the contract's list would store values in the wrong columns.
    std::optional<std::string> v[std::size(platform::contract::kUnpaidWinFields)];
    for (size_t i = 0; i < std::size(v); ++i)
      v[i] = f.Required(platform::contract::kUnpaidWinFields[i].data());
    for (const auto& field : v)
      if (!field)
        return BadRequest(f.error);
    const std::string& amount = *v[2];
    // A positive decimal integer: digits only, within what the table holds in 64 bits.
    int64_t value = 0;
    // from_chars would accept a minus sign, so the digit test is what refuses "-5". A number too
    // large for 64 bits sets the error code, and "0" falls to the last condition.
    auto [end, ec] = std::from_chars(amount.data(), amount.data() + amount.size(), value);
    if (amount.empty() || !AllDigits(amount) || ec != std::errc() ||
        end != amount.data() + amount.size() || value <= 0)
      return Status(400, "The amount must be a whole number greater than 0.");
    // The phone is stored as reported, without a lookup in users, so a report for an unknown
    // number is kept too.
    std::lock_guard lock(mutex);
    auto i = db->Prepare(
        "INSERT INTO unpaid_wins (phone, name, amount, table_name, reporter) VALUES (?,?,?,?,?)");
    if (!i.Bind(1, *v[0]).Bind(2, *v[1]).Bind(3, value).Bind(4, *v[3]).Bind(5, *v[4]).Run())
      return ServerError();
    const int64_t id = db->LastInsertId();
    Log(Json{{"event", "unpaid_win"},
             {"id", id},
             {"phone", *v[0]},
             {"amount", value},
             {"table", *v[3]},
             {"reporter", *v[4]}});
    return Status(200, platform::contract::kUnpaidWinRecorded);
  }

  Response HouseCut(FormFields f) {
    auto date = f.Required("date");
    auto amount = f.Required("amount");
    if (!date || !amount)
      return BadRequest(f.error);
    const std::string& d = *date;
    // The length test comes first so that the indexing and substr calls after it stay within the
    // string. "2024-05-01" passes, while "2024-5-1" fails on length.
    const bool dateOk = d.size() == 10 && d[4] == '-' && d[7] == '-' &&
                        AllDigits(std::string_view(d).substr(0, 4)) &&
                        AllDigits(std::string_view(d).substr(5, 2)) &&
                        AllDigits(std::string_view(d).substr(8, 2));
    if (!dateOk)
      return Status(400, "The date must be written yyyy-MM-dd.");
    // A decimal number of 0 or more: digits, optionally a point and more digits.
    const std::string& a = *amount;
    const size_t point = a.find('.');
    // Without a point, find gives npos and substr then returns the entire text, so "12" becomes a
    // whole part with no fraction.
    const std::string_view whole = std::string_view(a).substr(0, point);
    const std::string_view frac =
        point == std::string::npos ? std::string_view{} : std::string_view(a).substr(point + 1);
    // Digits are needed on both sides of a point: "12.50" passes, ".5" has an empty whole part and
    // "12." an empty fraction. A minus sign is no digit, which rules out negative amounts.
    if (whole.empty() || whole.size() > 12 || !AllDigits(whole) ||
        (point != std::string::npos && (frac.empty() || !AllDigits(frac))))
      return Status(400, "The amount must be a decimal number of 0 or more.");
    std::lock_guard lock(mutex);
    auto i = db->Prepare("INSERT INTO house_cuts (date, amount) VALUES (?, ?)");
    if (!i.Bind(1, d).Bind(2, a).Run())
      return ServerError();
    return Status(200, "House cut saved successfully.");
  }
};

// The way to get a working service. Each failing step fills error and returns null, so a caller
// receives either a service ready for requests or a reason.
std::unique_ptr<SandboxService> SandboxService::Open(Options options, std::string& error) {
  // Must precede every use of libsodium below, including the random bytes and the decoy hash. A
  // result of 1 means it was already initialised, which is fine, so just negative values count as
  // failure.
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return nullptr;
  }
  if (!PasswordHasher::Valid(options.cost)) {
    error = "the password hashing cost is outside what argon2id allows";
    return nullptr;
  }
  auto db = SqliteDb::Open(options.dbPath, error);
  if (!db)
    return nullptr;
  if (!db->Exec(kSchema)) {
    error = "cannot set up the database: " + db->LastError();
    return nullptr;
  }
  // Databases made before codes had an age and a count of wrong guesses get the two columns;
  // a code stored without an age counts as expired.
  for (const auto& [column, sql] :
       {std::pair{"otp_issued_at",
                  "ALTER TABLE users ADD COLUMN otp_issued_at INTEGER NOT NULL "
                  "DEFAULT 0"},
        std::pair{"otp_failures",
                  "ALTER TABLE users ADD COLUMN otp_failures INTEGER NOT NULL DEFAULT 0"}}) {
    // ADD COLUMN has no IF NOT EXISTS form in SQLite, so the table is inspected first. The schema
    // text lacks these columns, so a brand-new database passes through here as well.
    auto has = db->Prepare("SELECT 1 FROM pragma_table_info('users') WHERE name = ?");
    has.Bind(1, std::string_view(column));
    if (!has.Step() && !db->Exec(sql)) {
      error = "cannot set up the database: " + db->LastError();
      return nullptr;
    }
  }
  // The options are moved away here, so the cost and the path have to be used before this point.
  auto service =
      std::unique_ptr<SandboxService>(new SandboxService(std::move(options), std::move(db)));
  // Random bytes that are not kept anywhere, so nobody can supply the secret that matches the
  // decoy. The hash is made directly, without the gate, as no request can be running yet.
  char secret[32];
  randombytes_buf(secret, sizeof secret);
  auto decoy = service->impl_->hasher->Hash(std::string_view(secret, sizeof secret));
  // Doubles as a trial of the configured cost: if one hash cannot be made now, sign-in would fail
  // later, so the service refuses to start.
  if (!decoy) {
    error = "cannot hash at the configured cost (out of memory?)";
    return nullptr;
  }
  service->impl_->decoyHash = std::move(*decoy);
  return service;
}

// Leaves decoyHash empty; Open fills it in before it hands the service out.
SandboxService::SandboxService(Options options, std::unique_ptr<SqliteDb> db)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(db))) {}

// Defined here, where Impl is a complete type, because destroying a unique_ptr to an incomplete
// type does not compile.
SandboxService::~SandboxService() = default;

// Tries the sign-out path, then the table of fixed paths, then the paths ending in a phone number,
// and answers 404 when none fits. A known path with the wrong method gets 405.
Response SandboxService::Handle(const Request& request) {
  if (request.body.size() > kMaxBodyBytes)
    return BadRequest("The request body is over 64 KiB.");
  // Drops the query string. When there is no question mark, find gives npos and the full target is
  // kept.
  const std::string_view rawPath =
      std::string_view(request.target).substr(0, request.target.find('?'));
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  // Called just for routes that take a form. The parser's own error text is discarded, and the
  // caller answers with one fixed message instead.
  auto form = [&]() -> std::optional<FormFields> {
    std::string error;
    auto f = FormBody::Parse(request.body, error);
    if (!f)
      return std::nullopt;
    return FormFields{std::move(*f), {}};
  };
  auto wrongMethod = [&] {
    return Response{405, Dump(Json{{"status", 405},
                                   {"message", "Method " + request.method + " is not allowed on " +
                                                   std::string(rawPath) + "."}})};
  };

  // The id links a path to its case in the switch below and has no meaning elsewhere. Two paths
  // may share one, as the two spellings of the balance request do.
  struct Fixed {
    const char* path;
    const char* method;
    int id;
  };
  static constexpr Fixed kFixed[] = {
      {"/api/signin", "POST", 1},
      {"/api/register", "POST", 2},
      {"/api/verifying", "POST", 3},
      {"/api/forgot/password", "POST", 4},
      {"/api/user/avatar/change", "POST", 5},
      {"/api/notice", "GET", 6},
      {"/api/support", "GET", 7},
      {"/api/balance/update", "POST", 8},
      {"/api/balance/decrement", "POST", 9},
      {"/api/deposit/number/list", "GET", 10},
      {"/api/balance/request", "POST", 11},
      {"//api/balance/request", "POST", 11},
      {"/api/withdraw/request", "POST", 12},
      {"/api/win/amount", "POST", 13},
      {"/api/earn/cal", "POST", 14},
      {platform::contract::kUnpaidWinPath.data(), "POST", 15},
  };
  // Handled apart from the table because it accepts two methods. The GET form answers a fixed text
  // without looking at any account.
  if (rawPath == "/api/signout") {
    if (get)
      return Status(200, "Your are logedout");
    if (post)
      return impl_->SignOutPost(request.body);
    return wrongMethod();
  }
  for (const auto& f : kFixed) {
    if (rawPath != f.path)
      continue;
    if (request.method != f.method)
      return wrongMethod();
    // Must agree with the switch: each case that dereferences fields has to be listed here, or it
    // would read an empty optional. A new form route therefore needs changes in the table, this
    // list and the switch.
    const bool isForm =
        f.id == 1 || f.id == 2 || f.id == 3 || f.id == 5 || f.id == 13 || f.id == 14 || f.id == 15;
    std::optional<FormFields> fields;
    if (isForm) {
      fields = form();
      if (!fields)
        return BadRequest("The form body has a broken percent escape.");
    }
    switch (f.id) {
      case 1:
        return impl_->SignIn(std::move(*fields));
      case 2:
        return impl_->Register(std::move(*fields));
      case 3:
        return impl_->Verify(std::move(*fields), request.peer);
      case 4:
        return impl_->ForgotPassword(request.body);
      case 5:
        return impl_->AvatarChange(std::move(*fields));
      case 6:
        return impl_->Notice();
      case 7:
        return impl_->Support();
      case 8:
        return impl_->UpdateBalance(request.body);
      case 9:
        return impl_->DecrementBalance(request.body);
      case 10:
        return impl_->DepositNumbers();
      case 11:
        return impl_->DepositRequest(request.body);
      case 12:
        return impl_->WithdrawRequest(request.body);
      case 13:
        return impl_->WinAmount(std::move(*fields));
      case 14:
        return impl_->HouseCut(std::move(*fields));
      case 15:
        return impl_->UnpaidWin(std::move(*fields));
    }
  }

  // The gets that end in the user's phone number as one path segment.
  enum class PhoneRoute { Details, Balance, ChipsOut, GetChips, Referrals };
  static constexpr std::pair<std::string_view, PhoneRoute> kPrefixed[] = {
      {"/api/user/details/", PhoneRoute::Details},
      {"/api/balance/", PhoneRoute::Balance},
      {"/api/chipsout/history/", PhoneRoute::ChipsOut},
      {"/public/api/getchips/history/", PhoneRoute::GetChips},
      {"/api/user/referral/", PhoneRoute::Referrals},
  };
  // Runs after the fixed table, which matters for "/api/balance/": paths such as
  // "/api/balance/update" were already answered there and are not mistaken for a phone number.
  for (const auto& [prefix, route] : kPrefixed) {
    if (rawPath.substr(0, prefix.size()) != prefix)
      continue;
    const std::string_view segment = rawPath.substr(prefix.size());
    // More than one segment is not a phone route, so the loop ends and the request falls through
    // to the 404. The test is made on the raw text, before escapes are decoded.
    if (segment.find('/') != std::string_view::npos)
      break;
    if (!get)
      return wrongMethod();
    // A phone may start with a plus sign, which clients can send as %2B, so the segment is decoded
    // before the lookup.
    auto phone = FormBody::PercentDecode(segment, false);
    if (!phone)
      return BadRequest("The path has a broken percent escape.");
    switch (route) {
      case PhoneRoute::Details:
        return impl_->Details(*phone);
      case PhoneRoute::Balance:
        return impl_->GetBalance(*phone);
      case PhoneRoute::ChipsOut:
        return impl_->History(*phone, false);
      case PhoneRoute::GetChips:
        return impl_->History(*phone, true);
      case PhoneRoute::Referrals:
        return impl_->Referrals(*phone);
    }
  }
  return {404, Dump(Json{{"status", 404},
                         {"message", "There is no endpoint at " + std::string(rawPath) + "."}})};
}

// ---- operator side ----

std::vector<std::string> SandboxService::ListUsers() {
  // The operator calls share the connection with request threads, so each takes the same mutex.
  // Every entry is one JSON object as text, and the password and code hashes are left out.
  std::lock_guard lock(impl_->mutex);
  auto s = impl_->db->Prepare(
      "SELECT id, name, email, phone, verified, balance, avatar, created_at FROM users ORDER BY "
      "id");
  std::vector<std::string> out;
  while (s.Step())
    out.push_back(Dump(Json{{"id", s.Int(0)},
                            {"name", s.Text(1)},
                            {"email", s.Text(2)},
                            {"phone", s.Text(3)},
                            {"verified", s.Int(4) != 0},
                            {"balance", s.Int(5)},
                            {"avatar", s.Int(6)},
                            {"created_at", s.Text(7)}}));
  return out;
}

// Lists pending deposits first and then pending withdrawals, each oldest first. Ids are counted
// per table, so deposit 3 and withdrawal 3 can both appear; "kind" and "id" together are what
// Decide needs.
std::vector<std::string> SandboxService::ListPending() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  auto d = impl_->db->Prepare(
      "SELECT d.id, u.phone, d.acc_type, d.amount, d.txt, d.created_at FROM deposits d JOIN users "
      "u ON u.id = d.user_id WHERE d.status = 'pending' ORDER BY d.id");
  while (d.Step())
    out.push_back(Dump(Json{{"kind", "deposit"},
                            {"id", d.Int(0)},
                            {"phone", d.Text(1)},
                            {"accType", d.Text(2)},
                            {"amount", d.Int(3)},
                            {"txt", d.Text(4)},
                            {"created_at", d.Text(5)}}));
  auto w = impl_->db->Prepare(
      "SELECT w.id, u.phone, w.operator, w.amount, w.fee, w.account, w.created_at FROM withdrawals "
      "w JOIN users u ON u.id = w.user_id WHERE w.status = 'pending' ORDER BY w.id");
  while (w.Step())
    out.push_back(Dump(Json{{"kind", "withdrawal"},
                            {"id", w.Int(0)},
                            {"phone", w.Text(1)},
                            {"operator", w.Text(2)},
                            {"amount", w.Int(3)},
                            {"fee", w.Int(4)},
                            {"account", w.Text(5)},
                            {"created_at", w.Text(6)}}));
  return out;
}

// Merges two tables into one list, wins before house cuts. The "kind" field tells them apart, as
// their ids can coincide.
std::vector<std::string> SandboxService::ListReports() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  auto w = impl_->db->Prepare(
      "SELECT r.id, u.phone, r.amount, r.created_at FROM win_reports r JOIN users u ON u.id = "
      "r.user_id ORDER BY r.id");
  while (w.Step())
    out.push_back(Dump(Json{{"kind", "win"},
                            {"id", w.Int(0)},
                            {"phone", w.Text(1)},
                            {"amount", w.Int(2)},
                            {"created_at", w.Text(3)}}));
  // A cut is kept as the decimal text it was reported in, so nothing is rounded on the way.
  auto c = impl_->db->Prepare("SELECT id, date, amount, created_at FROM house_cuts ORDER BY id");
  while (c.Step())
    out.push_back(Dump(Json{{"kind", "house_cut"},
                            {"id", c.Int(0)},
                            {"date", c.Text(1)},
                            {"amount", c.Text(2)},
                            {"created_at", c.Text(3)}}));
  return out;
}

// Kept apart from ListReports because these rows have no user id to join on: the phone and name
// are the reported text itself.
std::vector<std::string> SandboxService::ListUnpaidWins() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  auto s = impl_->db->Prepare(
      "SELECT id, phone, name, amount, table_name, reporter, created_at FROM unpaid_wins ORDER BY "
      "id");
  while (s.Step())
    out.push_back(Dump(Json{{"id", s.Int(0)},
                            {"phone", s.Text(1)},
                            {"name", s.Text(2)},
                            {"amount", s.Int(3)},
                            {"table", s.Text(4)},
                            {"reporter", s.Text(5)},
                            {"time", s.Text(6)}}));
  return out;
}

// Settles one pending deposit or withdrawal. The status check, the balance change and the status
// update share one transaction, so a failure in any of them leaves the request pending and the
// balance as it was.
SandboxService::Outcome SandboxService::Decide(RequestKind kind, int64_t id, bool approve) {
  const bool deposit = kind == RequestKind::Deposit;
  const std::string what = std::string(deposit ? "deposit " : "withdrawal ") + std::to_string(id);
  std::lock_guard lock(impl_->mutex);
  auto& db = *impl_->db;
  SqliteTransaction tx(db);
  if (!tx.Began())
    return {false, "the database is busy: " + db.LastError()};
  // The deposit query selects a literal 0 where the withdrawal query has its fee, so the columns
  // line up and the code below can treat both kinds alike.
  auto s =
      db.Prepare(deposit ? "SELECT user_id, amount, 0, status FROM deposits WHERE id = ?"
                         : "SELECT user_id, amount, fee, status FROM withdrawals WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step())
    return {false, "there is no " + what};
  const int64_t userId = s.Int(0), amount = s.Int(1), fee = s.Int(2);
  const std::string status = s.Text(3);
  // Makes a second decision on the same request fail, so money is not credited twice. The status
  // in the message tells the operator how it was settled.
  if (status != "pending")
    return {false, what + " is already " + status};
  // Money moves for an approved deposit and a rejected withdrawal (its hold comes back).
  const bool credit = deposit == approve;
  // The comparison is true in two of four cases: approving a deposit and rejecting a withdrawal.
  // An approved withdrawal changes no balance, since amount and fee were taken when it was
  // requested. Rejecting one of 500 with a fee of 10 lifts a balance of 90 back to 600.
  if (credit) {
    auto b = db.Prepare("SELECT balance FROM users WHERE id = ?");
    b.Bind(1, userId);
    if (!b.Step())
      return {false, "the account of " + what + " is missing"};
    const int64_t old = b.Int(0), now = old + amount + fee;
    // Checked before writing so the operator gets a clear reason instead of a failed table
    // constraint. The sum is 64-bit, so it can pass the limit without wrapping. The request stays
    // pending and can be decided later.
    if (now > kMaxBalance)
      return {false, what + " would take the balance past " + std::to_string(kMaxBalance)};
    const char* reason = deposit ? "deposit" : "withdrawal_rejected";
    if (!impl_->WriteBalance(userId, old, now, reason, id))
      return {false, "cannot write the balance: " + db.LastError()};
  }
  // Repeats the pending condition in the SQL and then requires exactly one changed row before
  // committing, so the credit above cannot be committed without its status change.
  auto u =
      db.Prepare((std::string(deposit ? "UPDATE deposits" : "UPDATE withdrawals") +
                  " SET status = ?, decided_at = " + kNow + " WHERE id = ? AND status = 'pending'")
                     .c_str());
  if (!u.Bind(1, std::string_view(approve ? "approved" : "rejected")).Bind(2, id).Run() ||
      db.Changes() != 1 || !tx.Commit())
    return {false, "cannot record the decision: " + db.LastError()};
  impl_->Log(Json{{"event", deposit ? "deposit_decided" : "withdrawal_decided"},
                  {"id", id},
                  {"approved", approve}});
  return {true, what + (approve ? " approved" : " rejected")};
}

// Adds a row instead of replacing the last one; clients see the newest, so this takes effect at
// once.
SandboxService::Outcome SandboxService::SetNotice(const std::string& message) {
  std::lock_guard lock(impl_->mutex);
  auto i = impl_->db->Prepare("INSERT INTO notices (message) VALUES (?)");
  if (!i.Bind(1, message).Run())
    return {false, "cannot store the notice: " + impl_->db->LastError()};
  return {true, "notice " + std::to_string(impl_->db->LastInsertId()) + " set"};
}

// The first call inserts row 1 and later calls update it in place, keeping its creation time. The
// numbered parameters are used in both halves of the statement, so each is bound once.
SandboxService::Outcome SandboxService::SetSupport(const std::string& telegram,
                                                   const std::string& whatsapp,
                                                   const std::string& email, bool active) {
  std::lock_guard lock(impl_->mutex);
  auto i = impl_->db->Prepare(
      (std::string("INSERT INTO support (id, telegram, whatsapp, email, status) VALUES "
                   "(1, ?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET telegram = ?1, whatsapp = "
                   "?2, email = ?3, status = ?4, updated_at = ") +
       kNow)
          .c_str());
  if (!i.Bind(1, telegram).Bind(2, whatsapp).Bind(3, email).Bind(4, int64_t{active ? 1 : 0}).Run())
    return {false, "cannot store the support contacts: " + impl_->db->LastError()};
  return {true, "support contacts set"};
}

// Updates existing rows only, so it cannot add a fourth wallet. The type is matched without regard
// to case, and the stored spelling is kept.
SandboxService::Outcome SandboxService::SetDepositNumber(const std::string& type,
                                                         const std::string& number) {
  std::lock_guard lock(impl_->mutex);
  auto u = impl_->db->Prepare((std::string("UPDATE deposit_numbers SET number = ?, updated_at = ") +
                               kNow + " WHERE lower(type) = lower(?)")
                                  .c_str());
  if (!u.Bind(1, number).Bind(2, type).Run())
    return {false, "cannot store the number: " + impl_->db->LastError()};
  // An update that matches nothing is still a success for SQLite, so the change count is what
  // reveals an unknown wallet type.
  if (impl_->db->Changes() == 0)
    return {false, "the wallet type must be bKash, Nagad or Rocket"};
  return {true, "receiving number set"};
}

// Creates an account that is verified from the start, so no code is issued and it can sign in at
// once. The opening balance is written straight into the users row and gets no entry in
// balance_changes.
SandboxService::Outcome SandboxService::CreateUser(const NewUser& user) {
  if (!IsAccountPhone(user.phone))
    return {false, "the phone number must be an optional + and 2 to 15 digits"};
  if (CharacterCount(user.password) < kMinPasswordCharacters)
    return {false, "the password must be at least 4 characters"};
  if (user.balance < 0 || user.balance > kMaxBalance)
    return {false, "the balance must be between 0 and " + std::to_string(kMaxBalance)};
  // Hashed before the lock is taken, as in the request methods. It passes through the same gate,
  // so a busy service can refuse it.
  auto hash = impl_->HashSecret(user.password);
  if (!hash)
    return {false, "cannot hash the password (busy, or out of memory)"};
  std::lock_guard lock(impl_->mutex);
  auto i = impl_->db->Prepare(
      "INSERT INTO users (name, email, phone, password_hash, verified, balance) VALUES "
      "(?, ?, ?, ?, 1, ?)");
  // A phone already in use violates the UNIQUE constraint and makes this fail. There is no
  // separate lookup first, and an existing account is left as it was, even an unverified one.
  if (!i.Bind(1, user.name)
           .Bind(2, user.email)
           .Bind(3, user.phone)
           .Bind(4, *hash)
           .Bind(5, user.balance)
           .Run())
    return {false, "cannot create the account (is the phone taken?): " + impl_->db->LastError()};
  return {true, "user " + std::to_string(impl_->db->LastInsertId()) + " created"};
}

// Sets up the demo account, notice and support contacts once. The row in seeds records completion,
// so calling this at every start is harmless after it has succeeded and does not undo later
// changes.
SandboxService::Outcome SandboxService::SeedDemo(const std::string& phone,
                                                 const std::string& password) {
  {
    // Held just for this block: CreateUser, SetNotice and SetSupport lock the same non-recursive
    // mutex themselves and would deadlock if it were still held.
    std::lock_guard lock(impl_->mutex);
    auto s = impl_->db->Prepare("SELECT 1 FROM seeds WHERE name = 'demo'");
    if (s.Step())
      return {true, "demo already seeded"};
  }
  auto created = CreateUser({"Demo Player", "demo@example.com", phone, password, 10000});
  if (!created.ok)
    return created;
  if (!SetNotice("Welcome to the threecard sandbox. Balances here are play money.").ok ||
      !SetSupport("threecard_sandbox", "01000000009", "support@example.com", true).ok)
    return {false, "cannot seed the notice and support contacts"};
  std::lock_guard lock(impl_->mutex);
  // Written last, so the marker stands for a seed whose steps all succeeded.
  auto i = impl_->db->Prepare("INSERT OR IGNORE INTO seeds (name) VALUES ('demo')");
  if (!i.Run())
    return {false, "cannot record the seed: " + impl_->db->LastError()};
  return {true, "demo seeded"};
}

// Gives nothing for an unknown phone, which keeps a missing account distinct from one with a
// balance of zero.
std::optional<int64_t> SandboxService::Balance(const std::string& phone) {
  std::lock_guard lock(impl_->mutex);
  auto user = impl_->FindUser(phone);
  if (!user)
    return std::nullopt;
  return user->balance;
}

}  // namespace sandbox
