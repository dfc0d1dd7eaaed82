// Balance changes under concurrent clients, and a writer killed in the middle of its work.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SandboxFixture.h"
#include "servers/sandbox/SqliteDb.h"

namespace sandbox::testing {
namespace {

TEST_F(SandboxTest, ConcurrentDecrementsNeverOverdraw) {
  // 4 keep-alive clients race 4 x 300 decrements of 1 against a balance of 1000: exactly 1000
  // may succeed, the rest must be refused, and the balance ends at 0, never below.
  CreateUser(kPhone, "abcd", 1000);
  std::atomic<int> accepted{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", server->Port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const std::string body = "{\"phone\":\"" + kPhone + "\",\"amount\":1}";
      for (int i = 0; i < 300; ++i) {
        auto r = client.Post("/api/balance/decrement", body, "application/json");
        if (!r) {
          ++other;
          continue;
        }
        const auto status = Parse(r->body)["status"].Text();
        (status == "200" ? accepted : status == "400" ? refused : other)++;
      }
    });
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(accepted, 1000);
  EXPECT_EQ(refused, 200);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(service->Balance(kPhone), 0);
}

TEST_F(SandboxTest, ConcurrentAbsoluteUpdatesEndOnOneOfTheValuesSent) {
  CreateUser(kPhone, "abcd", 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server->Port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (int i = 1; i <= 100; ++i)
        client.Post("/api/balance/update",
                    "{\"user_id\":\"" + kPhone +
                        "\",\"balanceAmount\":" + std::to_string(c * 1000 + i) + "}",
                    "application/json");
    });
  for (auto& t : clients)
    t.join();
  // Each client's last value is its 100th; the backend keeps whichever arrived last.
  const auto last = service->Balance(kPhone);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last % 1000, 100) << *last;
}

TEST_F(SandboxTest, AConcurrentApprovalCreditsOnce) {
  CreateUser(kPhone, "abcd", 0);
  Json("/api/balance/request",
       "{\"user_phone\":\"" + kPhone + "\",\"accType\":\"Rocket\",\"amount\":700,\"txt\":\"R1\"}");
  std::atomic<int> ok{0};
  std::vector<std::thread> operators;
  for (int i = 0; i < 8; ++i)
    operators.emplace_back(
        [&] { ok += service->Decide(SandboxService::RequestKind::Deposit, 1, true).ok; });
  for (auto& t : operators)
    t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(service->Balance(kPhone), 700);
}

TEST(SandboxCrashTest, AWriterKilledMidWorkLeavesAConsistentDatabase) {
  const auto dir = TestDir("crash");
  const std::string db = (dir / "sandbox.db").string();
  {
    std::string error;
    auto service = SandboxService::Open({db, PasswordHasher::Minimum(), {}}, error);
    ASSERT_TRUE(service) << error;
    ASSERT_TRUE(service->CreateUser({"A", "", kPhone, "abcd", 0}).ok);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes as fast as it can until it is killed; it never returns.
    std::string error;
    auto service = SandboxService::Open({db, PasswordHasher::Minimum(), {}}, error);
    if (!service)
      ::_exit(3);
    for (int64_t i = 1;; ++i)
      service->Handle({"POST", "/api/balance/update",
                       "{\"user_id\":\"" + kPhone +
                           "\",\"balanceAmount\":" + std::to_string(i % 100000) + "}"});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer must have been killed, not have failed";

  std::string error;
  auto raw = SqliteDb::Open(db, error);
  ASSERT_TRUE(raw) << error;
  auto check = raw->Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Text(0), "ok");
  // Every committed change is in the ledger with the balance it left: the two agree.
  auto last = raw->Prepare(
      "SELECT u.balance, (SELECT new_balance FROM balance_changes ORDER BY id DESC LIMIT 1), "
      "(SELECT COUNT(*) FROM balance_changes) FROM users u");
  ASSERT_TRUE(last.Step());
  EXPECT_GT(last.Int(2), 0) << "the writer got some work done";
  EXPECT_EQ(last.Int(0), last.Int(1));
  raw.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sandbox::testing
