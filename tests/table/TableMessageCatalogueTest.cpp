/*
 * Checks the table's message catalogue, the list that gives each message a name, a channel, a
 * target, argument types and a sender rule. One test walks the whole list for its size, unique
 * names and non-empty channels, and tries two lookups that must miss; the other looks up chosen
 * rows and compares them field by field. The catalogue is read through static calls, so the tests
 * need no device or fixture.
 */
#include <gtest/gtest.h>

#include <set>

#include "table/TableMessageCatalogue.h"

namespace {

using platform::net::RpcTarget;
using platform::net::SenderRule;
using platform::net::WireType;
using table::TableMessageCatalogue;

TEST(TableMessageCatalogueTest, HoldsEveryTableMessageOnce) {
  const auto& all = TableMessageCatalogue::All();
  // Adding or removing a message must change this number too; the loop below would not notice a
  // dropped entry.
  EXPECT_EQ(all.size(), 30u);
  std::set<std::string> names;
  for (const auto& decl : all) {
    // The second member of insert's result is false for a name already in the set, so a duplicate
    // fails here.
    EXPECT_TRUE(names.insert(decl.name).second) << decl.name;
    EXPECT_FALSE(decl.channel.empty()) << decl.name;
  }
  EXPECT_EQ(TableMessageCatalogue::Find("RPC_Shoot"), nullptr);  // not part of the protocol
  EXPECT_EQ(TableMessageCatalogue::Find("fold"), nullptr);       // names are case-sensitive
}

// Rows whose sender, target or arguments a slip would make devices misunderstand each other.
TEST(TableMessageCatalogueTest, DeclaresSenderTargetAndArguments) {
  struct Row {
    const char* name;
    RpcTarget target;
    std::vector<WireType> args;
    SenderRule sender;
  };
  const Row rows[] = {
      {"Fold", RpcTarget::All, {WireType::String}, SenderRule::ViewOwner},
      {"Raise", RpcTarget::All, {WireType::Int32}, SenderRule::ViewOwner},
      {"PlayerReady", RpcTarget::All, {WireType::Int32}, SenderRule::AnyDevice},
      {"UpdatedUserIcone",
       RpcTarget::All,
       {WireType::Int32, WireType::Int32},
       SenderRule::ViewOwner},
      {"LoadScene", RpcTarget::Player, {WireType::String}, SenderRule::MasterClient},
      {"ReceiveCardDatabase", RpcTarget::Others, {WireType::String}, SenderRule::MasterClient},
      {"SyncPlayerCardData",
       RpcTarget::All,
       {WireType::String, WireType::Dict},
       SenderRule::MasterClient},
      {"PlayerLeavTheRoom", RpcTarget::All, {}, SenderRule::AnyDevice},
      {"FindCurrentTrunPlayer", RpcTarget::All, {WireType::Int32}, SenderRule::MasterClient},
      {"UpdatedReceiveShowRequest", RpcTarget::Player, {WireType::Int32}, SenderRule::MasterClient},
      {"UpdatedPerformShow",
       RpcTarget::All,
       {WireType::Int32, WireType::Int32},
       SenderRule::AnyDevice},
      {"DisplaySideShowCard",
       RpcTarget::All,
       {WireType::String, WireType::String},
       SenderRule::MasterClient},
      {"UpdatedWinnerPrice",
       RpcTarget::All,
       {WireType::Int32, WireType::Int32, WireType::String},
       SenderRule::MasterClient},
  };
  for (const auto& row : rows) {
    const auto* decl = TableMessageCatalogue::Find(row.name);
    // Find returns null for an unknown name, so the assert must stop the test before the pointer
    // is dereferenced below.
    ASSERT_NE(decl, nullptr) << row.name;
    EXPECT_EQ(decl->target, row.target) << row.name;
    // Vectors compare by length and order, so a swapped, extra or lost argument type fails.
    EXPECT_EQ(decl->args, row.args) << row.name;
    EXPECT_EQ(decl->sender, row.sender) << row.name;
  }
}

}  // namespace
