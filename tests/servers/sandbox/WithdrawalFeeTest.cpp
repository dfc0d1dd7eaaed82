// A withdrawal must be covered together with its fee: the amount alone is not enough.
#include <gtest/gtest.h>

#include <string>

#include "SandboxFixture.h"
#include "backend/JoinedJson.h"

namespace sandbox::testing {
namespace {

std::string WithdrawBody(int64_t amount) {
  return backend::JoinedJson()
      .Piece("{\"user_id\":\"")
      .String(kPhone)
      .Piece("\",\"operator\":\"bKash\",\"amount\":")
      .Integer(amount)
      .Piece(",\"phone\":\"01812345678\"}")
      .Text();
}

TEST_F(SandboxTest, WithdrawalCoveredOnlyWithoutItsFeeIsRefusedAndStoresNothing) {
  // 1000 needs 1000 + 20 of fee; 1010 covers the amount, not both.
  CreateUser(kPhone, "abcd", 1010);
  const auto answer = Parse(Json("/api/withdraw/request", WithdrawBody(1000)).text);
  EXPECT_EQ(answer["status"].Text(), "400");
  EXPECT_EQ(answer["message"].Text(), "Insufficient balance.");
  EXPECT_EQ(service->Balance(kPhone), 1010);
  EXPECT_TRUE(service->ListPending().empty());
  EXPECT_EQ(Parse(Get("/api/chipsout/history/" + kPhone).text)["chipsouthistory"].Size(), 0u);

  // The boundary from the other side: with 1020 the same request goes through and holds it all.
  Json("/api/balance/update", "{\"user_id\":\"" + kPhone + "\",\"balanceAmount\":1020}");
  ASSERT_EQ(service->Balance(kPhone), 1020);
  EXPECT_EQ(Parse(Json("/api/withdraw/request", WithdrawBody(1000)).text)["status"].Text(), "200");
  EXPECT_EQ(service->Balance(kPhone), 0);
  EXPECT_EQ(service->ListPending().size(), 1u);
}

}  // namespace
}  // namespace sandbox::testing
