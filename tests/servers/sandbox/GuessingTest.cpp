// Guessing phones, passwords and one-time codes: every path costs the same hashing, a code dies
// after a few wrong guesses or ten minutes, an address that keeps guessing is answered without a
// check, and hashing is bounded so guessing cannot take the service from everyone else.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SandboxFixture.h"

namespace sandbox::testing {
namespace {

// Counts every check and hash; while `hold` is set, a check waits until it is cleared.
class CountingHasher : public PasswordHasher {
 public:
  CountingHasher() : PasswordHasher(PasswordHasher::Minimum()) {}
  // Counts the call and then does the real hashing, so stored values stay genuine. The counters
  // are mutable because the overridden methods are const.
  std::optional<std::string> Hash(std::string_view secret) const override {
    ++hashes;
    return PasswordHasher::Hash(secret);
  }
  // The call is counted and announced before it can block, so WaitForHeld sees it while it is
  // held. With no hold set, the wait returns at once. The lock is dropped before the real check,
  // so checks on several threads can overlap and are not serialised by this class.
  bool Verify(const std::string& encoded, std::string_view secret) const override {
    ++checks;
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
    --waiting;
    lock.unlock();
    return PasswordHasher::Verify(encoded, secret);
  }
  // Clearing the hold wakes every held check. A test that sets it must clear it again, or the held
  // request never returns.
  void Hold(bool on) {
    std::lock_guard lock(mutex);
    hold = on;
    changed.notify_all();
  }
  // Blocks until at least n checks are inside Verify. It shares one condition variable with the
  // held checks, which is why the notifying side uses notify_all: a single wake-up could go to the
  // wrong waiter.
  void WaitForHeld(int n) const {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting >= n; });
  }

  // Atomic because the service may hash on several threads while a test reads the counts without
  // the mutex.
  mutable std::atomic<int> hashes{0}, checks{0};

 private:
  // Guards both waiting and hold.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  mutable int waiting = 0;
  bool hold = false;
};

// Calls the service's Handle directly, with no HTTP server between, so a test can choose the peer
// address of each request and move the clock by hand.
class GuessingTest : public ::testing::Test {
 protected:
  GuessingTest() : dir(TestDir("guess")) {}
  // The service goes first for two reasons: its database lies in the directory being removed, and
  // its log callback uses logMutex and log, which are declared after it and would otherwise be
  // destroyed before it.
  ~GuessingTest() override {
    service.reset();
    std::filesystem::remove_all(dir);
  }
  // May be called again after service.reset() to reopen the same database. The hasher, its counts
  // and the clock belong to the fixture and carry over.
  void Open(int maxHashing = 2, int maxWaiting = 4) {
    std::string error;
    SandboxService::Options o{(dir / "sandbox.db").string(), PasswordHasher::Minimum(),
                              [this](const std::string& line) {
                                // Log lines can arrive from whichever thread is handling a
                                // request.
                                std::lock_guard lock(logMutex);
                                log.push_back(line);
                              }};
    o.hasher = hasher;
    o.clock = [this] { return now.load(); };
    o.maxHashing = maxHashing;
    o.maxHashWaiting = maxWaiting;
    service = SandboxService::Open(std::move(o), error);
    ASSERT_TRUE(service) << error;
  }
  // Checks the HTTP status and returns the parsed body, so a caller compares only what the body
  // says. The default of 200 also holds for refusals that are expressed in the body.
  JsonValue Post(const std::string& path, const std::string& body, const std::string& peer = "",
                 int httpStatus = 200) {
    auto r = service->Handle({"POST", path, body, peer});
    EXPECT_EQ(r.status, httpStatus) << path << " " << body << ": " << r.body;
    return Parse(r.body);
  }
  // Registers `phone` and gives the code it was sent.
  std::string Register(const std::string& phone) {
    auto r = Post("/api/register", "name=R&email=r%40x&phone=" + phone +
                                       "&password=pass1&password_confirmation=pass1");
    EXPECT_EQ(r["OTP-status"].Text(), "200");
    std::lock_guard lock(logMutex);
    // Searches from the newest line back, because a phone registered twice has two codes in the
    // log and only the later one is valid.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      auto v = Parse(*it);
      if (v["event"].Text() == "otp" && v["phone"].Text() == phone)
        return v["code"].Text();
    }
    // Reached only if no code was logged for this phone; the caller then gets an empty string.
    return {};
  }
  JsonValue Check(const std::string& phone, const std::string& code, const std::string& peer = "") {
    return Post("/api/verifying", "user_id=" + phone + "&otp=" + code, peer);
  }
  // Gives a code that is sure to differ from the real one: 111111, or 222222 if 111111 is the
  // code.
  static std::string Wrong(const std::string& code) {
    return code == "111111" ? "222222" : "111111";
  }

  std::filesystem::path dir;
  std::shared_ptr<CountingHasher> hasher = std::make_shared<CountingHasher>();
  // Seconds as the service sees them. Time stands still unless a test adds to it, so the limits
  // can be checked to the second without waiting.
  std::atomic<int64_t> now{1'700'000'000};
  std::unique_ptr<SandboxService> service;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(GuessingTest, EveryAnswerToASignInOrCodeCheckCostsOneHashCheck) {
  Open();
  ASSERT_TRUE(service->CreateUser({"V", "", "01700000001", "goodpass", 0}).ok);
  Register("01700000002");
  struct Case {
    const char* what;
    std::string path, body, message;
  };
  // Covers each outcome of both endpoints, including those with nothing to compare against, such
  // as an unknown phone. If those skipped the hash check they would answer sooner, and the time
  // taken would tell which phones have accounts.
  const std::vector<Case> cases = {
      {"sign-in, unknown phone", "/api/signin", "phone=01799999999&password=x", "User not found."},
      {"sign-in, wrong password", "/api/signin", "phone=01700000001&password=x",
       "Invalid phone number or password."},
      {"sign-in, right password", "/api/signin", "phone=01700000001&password=goodpass",
       "Login successful."},
      {"code, unknown phone", "/api/verifying", "user_id=01799999999&otp=123456",
       "User not found."},
      {"code, verified account", "/api/verifying", "user_id=01700000001&otp=123456",
       "This account is already verified."},
      {"code, pending account", "/api/verifying", "user_id=01700000002&otp=000000", "Invalid OTP."},
  };
  for (const auto& c : cases) {
    const int before = hasher->checks;
    EXPECT_EQ(Post(c.path, c.body)["message"].Text(), c.message) << c.what;
    // Exactly one, so a path that checked twice would stand out just as one that skipped the work.
    EXPECT_EQ(hasher->checks - before, 1) << c.what;
  }
  // A reset of an unknown phone hashes the new password too.
  const int hashes = hasher->hashes;
  Post("/api/forgot/password", R"({"phone":"01799999999","password":"newpass"})");
  EXPECT_EQ(hasher->hashes - hashes, 1);
}

TEST_F(GuessingTest, ACodeDiesAfterFiveWrongGuessesAndRegisteringAgainGivesANewOne) {
  Open();
  const std::string survivor = Register("01700000003");
  // One guess fewer than the limit: four wrong, then the right code on the fifth try.
  for (int i = 0; i < SandboxService::kMaxCodeFailures - 1; ++i)
    EXPECT_EQ(Check("01700000003", Wrong(survivor))["message"].Text(), "Invalid OTP.");
  EXPECT_EQ(Check("01700000003", survivor)["message"].Text(), "OTP verified successfully.")
      << "four wrong guesses leave the code alive";

  const std::string code = Register("01700000004");
  // Uses up the whole allowance, so the correct code sent next must fail.
  for (int i = 0; i < SandboxService::kMaxCodeFailures; ++i)
    Check("01700000004", Wrong(code));
  auto locked = Check("01700000004", code);
  EXPECT_EQ(locked["status"].Text(), "400");
  EXPECT_EQ(locked["message"].Text(), "Invalid OTP.") << "a spent code is answered as wrong";
  // The spent code must not have verified the account behind the refusal, so the right password is
  // still turned away.
  EXPECT_EQ(Post("/api/signin", "phone=01700000004&password=pass1")["status"].Text(), "400");

  // A new registration clears the failures together with the old code; otherwise the fresh code
  // would be dead on arrival.
  const std::string fresh = Register("01700000004");
  EXPECT_EQ(Check("01700000004", fresh)["message"].Text(), "OTP verified successfully.");
}

TEST_F(GuessingTest, ACodeExpiresTenMinutesAfterItWasSent) {
  Open();
  const std::string early = Register("01700000005");
  const std::string late = Register("01700000006");
  // Both codes were issued at the same clock value. At 599 seconds the first is still good; one
  // second later, at exactly 600, the second has expired, so the lifetime excludes its last
  // second.
  now += SandboxService::kCodeLifetimeSeconds - 1;
  EXPECT_EQ(Check("01700000005", early)["message"].Text(), "OTP verified successfully.");
  now += 1;
  auto expired = Check("01700000006", late);
  EXPECT_EQ(expired["status"].Text(), "400");
  EXPECT_EQ(expired["message"].Text(), "Invalid OTP.");
}

TEST_F(GuessingTest, AnAddressThatKeepsGuessingIsAnsweredWithoutACheck) {
  Open();
  const std::string attacker = "192.0.2.7", other = "192.0.2.8";
  // Spread over accounts, so no account's own limit is what stops it.
  for (int i = 0; i < SandboxService::kMaxCodeFailuresPerAddress; ++i)
    Check("0171000" + std::to_string(1000 + i), "000000", attacker);
  const std::string code = Register("01700000007");
  const int checks = hasher->checks;
  // The code is right, yet the answer is the one for a wrong code, so the lock does not show.
  EXPECT_EQ(Check("01700000007", code, attacker)["message"].Text(), "Invalid OTP.");
  EXPECT_EQ(hasher->checks, checks) << "no hashing spent on a locked address";
  // The same code works from another address: the lock belongs to the address, and the refused try
  // did not use up the code.
  EXPECT_EQ(Check("01700000007", code, other)["message"].Text(), "OTP verified successfully.");

  // The clock has not moved since the guesses, so this lands exactly on the end of the window. The
  // next code is issued after the jump, so its own lifetime plays no part.
  now += SandboxService::kAddressWindowSeconds;
  const std::string next = Register("01700000008");
  EXPECT_EQ(Check("01700000008", next, attacker)["message"].Text(), "OTP verified successfully.")
      << "the window ends";
}

TEST_F(GuessingTest, HashingPastTheBoundIsRefusedAtOnceAndOtherRequestsStillRun) {
  // One hash may run and none may queue, so a second sign-in has to be refused rather than kept
  // waiting.
  Open(/*maxHashing=*/1, /*maxWaiting=*/0);
  ASSERT_TRUE(service->CreateUser({"V", "", "01700000009", "goodpass", 70}).ok);
  hasher->Hold(true);
  auto signIn = [&] {
    return service->Handle({"POST", "/api/signin", "phone=01700000009&password=goodpass"});
  };
  // The launch policy matters: a deferred call would not start until get(), and WaitForHeld would
  // block for good.
  auto running = std::async(std::launch::async, signIn);
  // From here on the first sign-in is known to occupy the only hashing slot; without this wait the
  // next call could get there first and be held itself.
  hasher->WaitForHeld(1);
  auto refused = signIn();
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(Parse(refused.body)["status"].Text(), "503");
  EXPECT_EQ(Parse(refused.body)["message"].Text(), "The sandbox is busy. Try again shortly.");
  auto balance = service->Handle({"GET", "/api/balance/01700000009", ""});
  EXPECT_EQ(Parse(balance.body)["balance"].Text(), "70") << "reads never wait for hashing";
  // Must come before get(), which waits for the held sign-in to finish.
  hasher->Hold(false);
  EXPECT_EQ(Parse(running.get().body)["message"].Text(), "Login successful.");
  // Shows that the finished request gave its slot back.
  EXPECT_EQ(Parse(signIn().body)["message"].Text(), "Login successful.") << "the gate is free";
}

TEST_F(GuessingTest, ADatabaseFromBeforeCodesHadAnAgeOpensAndItsCodesCountAsExpired) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "sandbox.db").c_str(), &db), SQLITE_OK);
    // The users table as it was without a column for the age of a code.
    const char* old = R"sql(
      CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL,
        phone TEXT NOT NULL UNIQUE, referred_by INTEGER REFERENCES users(id),
        password_hash TEXT NOT NULL, verified INTEGER NOT NULL DEFAULT 0, otp_hash TEXT,
        avatar INTEGER NOT NULL DEFAULT 0, balance INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now')),
        last_signin_at TEXT);)sql";
    ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
    // The stored hash really matches 123456, so the refusal below can only come from the code's
    // missing age, not from a wrong guess.
    const std::string code = "123456";
    const std::string row =
        "INSERT INTO users (name, email, phone, password_hash, otp_hash) "
        "VALUES ('Old', '', '01700000012', 'x', '" +
        *PasswordHasher(PasswordHasher::Minimum()).Hash(code) + "')";
    ASSERT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The handle is closed before the service opens the same file.
    sqlite3_close(db);
  }
  Open();
  EXPECT_EQ(Check("01700000012", "123456")["message"].Text(), "Invalid OTP.");
  // Registering again over the old row must give a code that does have an age, so old accounts are
  // not stuck.
  const std::string fresh = Register("01700000012");
  EXPECT_EQ(Check("01700000012", fresh)["message"].Text(), "OTP verified successfully.");
  service.reset();
  Open();  // and again, now that it has the columns
  // The old row is still there after two openings, with the balance its table gave it by default.
  EXPECT_EQ(service->Balance("01700000012"), 0);
}

TEST_F(GuessingTest, UnpaidWinsAreRecordedAndNeverTouchABalance) {
  Open();
  ASSERT_TRUE(service->CreateUser({"W", "", "01700000010", "goodpass", 50}).ok);
  // The winner has an account with a balance of 50, so a win credited by mistake would show in the
  // balance check below.
  auto ok = Post("/api/win/unpaid",
                 "phone=01700000010&name=Rafi&amount=294&table=Room%201&reporter=01700000011");
  EXPECT_EQ(ok["status"].Text(), "200");
  EXPECT_EQ(ok["message"].Text(), "Unpaid win recorded.");
  // The winner's phone is not always known; nor need it be an account here.
  EXPECT_EQ(
      Post("/api/win/unpaid", "phone=&name=Guest&amount=9000000000&table=T&reporter=017")["status"]
          .Text(),
      "200");
  // Only a plain positive whole number passes. The list covers zero, a sign, a fraction, letters,
  // a blank and a value beyond 64 bits. A bare "+" stands for a space in form encoding. These
  // forms are complete, so they are refused in the body under HTTP 200, unlike the missing field
  // below.
  for (const char* amount : {"0", "-5", "", "1.5", "abc", "+5", " 5", "99999999999999999999"}) {
    auto r = Post("/api/win/unpaid",
                  std::string("phone=01700000010&name=R&amount=") + amount + "&table=T&reporter=1");
    EXPECT_EQ(r["status"].Text(), "400") << amount;
  }
  auto missing = Post("/api/win/unpaid", "phone=01700000010&name=R&amount=5&table=T", "", 400);
  EXPECT_EQ(missing["message"].Text(), "The form field \"reporter\" is missing.");
  EXPECT_EQ(Post("/api/win/unpaid", "phone=%zz", "", 400)["status"].Text(), "400");
  EXPECT_EQ(service->Handle({"GET", "/api/win/unpaid", ""}).status, 405);

  EXPECT_EQ(service->Balance("01700000010"), 50);
  const auto rows = service->ListUnpaidWins();
  // Only the two accepted reports may be listed; the refused ones must leave no row.
  ASSERT_EQ(rows.size(), 2u);
  auto first = Parse(rows[0]);
  EXPECT_EQ(first["phone"].Text(), "01700000010");
  EXPECT_EQ(first["name"].Text(), "Rafi");
  EXPECT_EQ(first["amount"].IntegerValue(), 294);
  EXPECT_EQ(first["table"].Text(), "Room 1");
  EXPECT_EQ(first["reporter"].Text(), "01700000011");
  EXPECT_FALSE(first["time"].Text().empty());
  // Above the 32-bit range, so the amount must be kept in 64 bits all the way from form to
  // listing.
  EXPECT_EQ(Parse(rows[1])["amount"].IntegerValue(), 9000000000);
  EXPECT_EQ(Parse(rows[1])["phone"].Text(), "");
}

}  // namespace
}  // namespace sandbox::testing
