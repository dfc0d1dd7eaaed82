/*
 * Checks that rank records and the card pack cross between two devices, using an in-process hub
 * instead of a real network. The fixture connects a host and a peer to the hub and puts both in
 * one room. A test then builds matching objects with the same scene view id on both devices, acts
 * on one and reads the state of the other. Messages move while the device group runs, so a check
 * of the remote side needs a Settle or Run before it.
 */
#include <gtest/gtest.h>

#include "RankTexts.h"
#include "cards/CardDatabaseManager.h"
#include "cards/GameManager.h"
#include "cards/PlayerCardRank.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace cards {
namespace {

using platform::net::RemoteCallDecl;
using platform::net::RpcTarget;
using platform::net::SenderRule;
using platform::net::WireType;

// The table protocol's rows for these three messages.
const RemoteCallDecl kUpdate{"UpdateCardRanksRPC",
                             "table object",
                             RpcTarget::All,
                             {WireType::String, WireType::Int32},
                             SenderRule::AnyDevice};
// Unlike the rank update, a clear carries no arguments and is accepted from the master client
// only.
const RemoteCallDecl kClear{
    "ClearAllListRPC", "table object", RpcTarget::All, {}, SenderRule::MasterClient};
// The Others target leaves the sender out, which the host's log count of 0 in the pack test relies
// on.
const RemoteCallDecl kReceive{"ReceiveCardDatabase",
                              "card-database object",
                              RpcTarget::Others,
                              {WireType::String},
                              SenderRule::MasterClient};

// Two devices in one room on the in-process hub: the host (master client) and a peer.
class CardNetworkTest : public ::testing::Test {
 protected:
  CardNetworkTest() : hub(*group.SharedClock()) {
    // The hub has to be pumped by the group, or none of the waits below could finish.
    group.AddPump([this] { hub.Pump(); });
    host = &group.Add("host", 1);
    peer = &group.Add("peer", 2);
    hostNet = &platform::net::NetworkService::Install(*host, hub.CreateLink());
    peerNet = &platform::net::NetworkService::Install(*peer, hub.CreateLink());
    hostNet->ConnectUsingSettings();
    peerNet->ConnectUsingSettings();
    // Both must be connected before a room is made, and the room must exist before the peer can
    // join it.
    Run([&] { return hostNet->IsConnectedAndReady() && peerNet->IsConnectedAndReady(); });
    hostNet->CreateRoom("MyRoom 1", {});
    Run([&] { return hostNet->InRoom(); });
    peerNet->JoinRoom("MyRoom 1");
    // Waits for both views of the join: the peer is in the room and the host counts two players.
    Run([&] { return peerNet->InRoom() && hostNet->PlayerList().size() == 2; });
  }
  // ASSERT_TRUE returns from its own function, which a constructor does not allow, hence this void
  // wrapper. A timeout is recorded as a failure, but the caller carries on.
  void Run(const std::function<bool()>& done) { ASSERT_TRUE(group.RunUntil(done, 10.0)); }
  // Runs for a fixed time instead of waiting for a condition, because some checks are that nothing
  // has changed.
  void Settle() { group.RunFor(1.0); }

  // The table object of one device: a scene view with a fixed id and the rank store.
  PlayerCardRank& Table(platform::Device& device) {
    auto scope = device.Build();
    auto& object = device.CreateObject("Table");
    auto& view = object.AddComponent<platform::net::NetworkView>();
    // Both devices use the same id, so a call sent through one view finds its counterpart on the
    // other.
    view.SetSceneViewID(5);
    auto& store = object.AddComponent<PlayerCardRank>();
    store.ConnectView(view, kUpdate, kClear);
    return store;
  }

  // Must stay declared before the hub: members are built in this order, and the hub takes the
  // group's clock.
  platform::DeviceGroup group;
  platform::net::LoopbackHub hub;
  platform::Device* host = nullptr;
  platform::Device* peer = nullptr;
  platform::net::NetworkService* hostNet = nullptr;
  platform::net::NetworkService* peerNet = nullptr;
};

TEST_F(CardNetworkTest, RankRecordsTravelThroughTheTableObject) {
  PlayerCardRank& hostStore = Table(*host);
  PlayerCardRank& peerStore = Table(*peer);
  // Each device publishes its own seat only, so the other seat can only arrive by message.
  peerStore.SetCardRankForPlayer(2001, "Rank: Trail, Top: Two, Kicker: Two, Flop: Two");
  hostStore.SetCardRankForPlayer(1001, kKingPair);
  // The host's own record is stored at once, while the peer's waits for the group to run.
  EXPECT_EQ(hostStore.playerIDs, std::vector<std::string>{"1001"});  // not there yet
  Settle();
  EXPECT_EQ(hostStore.playerIDs, (std::vector<std::string>{"1001", "2001"}));
  // Each store holds its own seat first, so the two orders differ. The loop below therefore picks
  // the expected rank by seat id and not by position.
  EXPECT_EQ(peerStore.playerIDs, (std::vector<std::string>{"2001", "1001"}));
  for (PlayerCardRank* store : {&hostStore, &peerStore}) {
    store->CreatePlayerList();
    ASSERT_EQ(store->playerDataList.size(), 2u);
    for (const PlayerData& p : store->playerDataList)
      EXPECT_EQ(p.rank, p.netViewID == 2001 ? HandRank::Trail : HandRank::Pair);
  }

  // Only the table's owner (the host) clears, and it clears everywhere.
  peerStore.ClearAllList();
  // Gives a clear wrongly sent by the peer time to arrive before the host's records are counted.
  Settle();
  EXPECT_EQ(hostStore.allCardData.size(), 2u);
  hostStore.ClearAllList();
  Settle();
  EXPECT_TRUE(hostStore.allCardData.empty());
  EXPECT_TRUE(peerStore.allCardData.empty());
}

TEST_F(CardNetworkTest, HostCopiesItsPackToThePeer) {
  auto hostPack = std::make_shared<CardDatabase>(CardDatabase::Standard());
  auto peerPack = std::make_shared<CardDatabase>();
  auto build = [](platform::Device& device, std::shared_ptr<CardDatabase> pack) {
    auto scope = device.Build();
    // The components share the pointer the test keeps, so the received cards show up in peerPack
    // only if that same pack is filled in place.
    device.CreateObject("GameManager").AddComponent<GameManager>().cardDatabase = pack;
    auto& object = device.CreateObject("CardDatabase");
    auto& view = object.AddComponent<platform::net::NetworkView>();
    view.SetSceneViewID(6);
    auto& manager = object.AddComponent<CardDatabaseManager>();
    manager.cardDatabase = pack;
    manager.ConnectView(view, kReceive);
  };
  // The peer comes first, so its view and receiver exist before the host's manager does. Nothing
  // here sends the pack explicitly.
  build(*peer, peerPack);
  build(*host, hostPack);
  Settle();
  ASSERT_EQ(peerPack->cards.size(), 52u);
  // Checking the last card shows that the order came across as well as the count.
  EXPECT_EQ(peerPack->cards[51]->cardName, "Ace of Spades");
  EXPECT_EQ(peer->Log().Count(platform::DeviceLog::Level::Info,
                              "Deserialize the received data and update the card database for all "
                              "players"),
            1);
  EXPECT_EQ(host->Log().Count(platform::DeviceLog::Level::Info,
                              "Deserialize the received data and update the card database for all "
                              "players"),
            0);  // sent to the others only
}

}  // namespace
}  // namespace cards
