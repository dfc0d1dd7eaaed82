// Two relay nodes and one NATS server on loopback: room claims raced by many nodes, a join
// redirected to the node that holds the room, and a node that stops serving a room once its
// claim is gone or can no longer be renewed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "../RelayTestKit.h"
#include "servers/relay/cluster/ClusterDirectory.h"
#include "servers/relay/cluster/ClusterLobby.h"
#include "servers/relay/cluster/NatsBucket.h"

#include <nats/nats.h>

namespace servers::relay::testkit {
namespace {

namespace fs = std::filesystem;
using cluster::ClusterDirectory;
using cluster::ClusterLobby;
using cluster::ClusterOptions;
using cluster::NatsBucket;
using Kind = RoomDirectory::Placement::Kind;

uint16_t FreePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// One JetStream-enabled nats-server of its own, with its store in a fresh folder.
class NatsServer {
 public:
  NatsServer() : port_(FreePort()) {
    dir_ = fs::temp_directory_path() /
           ("threecard-nats-" + std::to_string(getpid()) + "-" + std::to_string(port_));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Start();
  }
  ~NatsServer() {
    Kill();
    fs::remove_all(dir_);
  }
  void Start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      freopen((dir_ / "log").c_str(), "a", stderr);
      freopen("/dev/null", "w", stdout);
      execl(THREECARD_NATS_SERVER, "nats-server", "-js", "-a", "127.0.0.1", "-p", port.c_str(),
            "-sd", dir_.c_str(), nullptr);
      _exit(127);
    }
    // Ready once it takes connections.
    ASSERT_TRUE(WaitFor([&] {
      asio::io_context io;
      tcp::socket s(io);
      beast::error_code ec;
      s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
      return !ec;
    }));
  }
  void Kill() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

 private:
  uint16_t port_;
  fs::path dir_;
  pid_t pid_ = -1;
};

ClusterOptions Node(const NatsServer& nats, const std::string& id, const std::string& url) {
  ClusterOptions o;
  o.nats = {nats.Url()};
  o.nodeId = id;
  o.advertise = url;
  o.replicas = 1;  // one server here
  o.lease = std::chrono::milliseconds(2000);
  o.requestTimeout = std::chrono::milliseconds(300);
  o.createGrace = std::chrono::milliseconds(1000);
  return o;
}

std::shared_ptr<ClusterDirectory> Open(const ClusterOptions& o) {
  auto d = std::make_shared<ClusterDirectory>(o, nullptr);
  std::string error;
  EXPECT_TRUE(d->Open(&error)) << error;
  return d;
}

TEST(ClusterTest, ManyNodesClaimingOneNameAtOnceLeaveExactlyOneOwner) {
  NatsServer nats;
  constexpr int kNodes = 8;
  constexpr int kRounds = 12;
  // Twice over: first on names nobody has held, then on the same names once every claim has
  // been let go (a stored value a new claim must replace, revision-checked).
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::shared_ptr<ClusterDirectory>> nodes;
    for (int n = 0; n < kNodes; ++n)
      nodes.push_back(Open(Node(nats, "n" + std::to_string(n), "ws://node" + std::to_string(n))));
    for (int round = 0; round < kRounds; ++round) {
      const std::string room = "MyRoom " + std::to_string(round);
      std::vector<RoomDirectory::Placement> placed(kNodes);
      std::barrier start(kNodes);
      std::vector<std::thread> claimers;
      for (int n = 0; n < kNodes; ++n)
        claimers.emplace_back([&, n] {
          start.arrive_and_wait();
          placed[n] = nodes[n]->PlaceNewRoom(room);
        });
      for (auto& t : claimers)
        t.join();
      int winner = -1, here = 0;
      for (int n = 0; n < kNodes; ++n)
        if (placed[n].kind == Kind::Here) {
          ++here;
          winner = n;
        }
      ASSERT_EQ(here, 1) << room << " pass " << pass;
      for (int n = 0; n < kNodes; ++n) {
        if (n == winner)
          continue;
        EXPECT_EQ(placed[n].kind, Kind::Elsewhere) << room << " node " << n;
        EXPECT_EQ(placed[n].url, "ws://node" + std::to_string(winner));
      }
      EXPECT_GT(nodes[winner]->RevisionOf(room), 0u);
      // Asked again, the winner still holds it and the others are still sent to it.
      EXPECT_EQ(nodes[winner]->PlaceNewRoom(room).kind, Kind::Here);
      EXPECT_EQ(nodes[(winner + 1) % kNodes]->Locate(room).url,
                "ws://node" + std::to_string(winner));
    }
    // Destroying the nodes lets every claim go.
  }
}

TEST(ClusterTest, KeysStayInsideTheirBucketWhateverTheName) {
  EXPECT_EQ(ClusterDirectory::KeyOf("MyRoom 1"), "room.4d79526f6f6d2031");
  EXPECT_EQ(ClusterDirectory::KeyOf("a.>*"), "room.612e3e2a");
  EXPECT_EQ(ClusterDirectory::KeyOf(""), "room._");
}

struct ClusterNode {
  ClusterNode(const NatsServer& nats, const std::string& id) {
    // The directory needs the node's address before the relay exists: take a port first.
    RelayServerOptions o;
    o.port = FreePort();
    directory = Open(Node(nats, id, "ws://127.0.0.1:" + std::to_string(o.port)));
    o.directory = directory;
    relay = std::make_unique<RunningRelay>(o);
  }
  std::shared_ptr<ClusterDirectory> directory;
  std::unique_ptr<RunningRelay> relay;
};

// Takes messages until one of type T arrives (or a disconnect, or the time runs out).
template <class T>
std::optional<T> Await(RelayTransport& device, double seconds = 5) {
  std::optional<T> found;
  WaitFor(
      [&] {
        ServiceMessage m;
        while (device.Receive(m)) {
          if (auto* t = std::get_if<T>(&m)) {
            found = *t;
            return true;
          }
          if (std::holds_alternative<Disconnected>(m) && !std::is_same_v<T, Disconnected>)
            return true;
        }
        return false;
      },
      {}, seconds);
  return found;
}

std::unique_ptr<RelayTransport> Device(const RunningRelay& relay) {
  RelayTransportOptions t;
  t.url = relay.Url();
  auto d = std::make_unique<RelayTransport>(t);
  d->Send(ConnectRequest{});
  EXPECT_TRUE(Await<ConnectedToMaster>(*d));
  return d;
}

TEST(ClusterTest, AJoinOfARoomHeldElsewhereFollowsTheRedirectOnOneConnection) {
  NatsServer nats;
  ClusterNode a(nats, "a"), b(nats, "b");

  auto host = Device(*a.relay);
  host->Send(CreateRoomRequest{"Table 1", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*host));
  EXPECT_GT(a.directory->RevisionOf("Table 1"), 0u);

  auto guest = Device(*b.relay);
  guest->Send(JoinRoomRequest{"Table 1"});
  const auto joined = Await<JoinedRoom>(*guest);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->players.size(), 2u);
  EXPECT_EQ(guest->RedirectsFollowed(), 1u);
  EXPECT_TRUE(Await<PlayerEntered>(*host));
  // One connection at a time: node b has let the guest go, node a holds both devices.
  EXPECT_TRUE(WaitFor([&] { return b.relay->Counters().connections == 0; }));
  EXPECT_EQ(a.relay->Counters().connections, 2u);
  EXPECT_EQ(b.relay->Counters().redirected, 1u);

  // A create of a name held elsewhere goes to its holder too, which refuses it as taken.
  auto late = Device(*b.relay);
  late->Send(CreateRoomRequest{"Table 1", {}});
  EXPECT_TRUE(Await<CreateRoomFailed>(*late));
  EXPECT_EQ(late->RedirectsFollowed(), 1u);
  // A name the rules refuse is refused for its own reason, without a claim.
  auto longName = Device(*b.relay);
  longName->Send(CreateRoomRequest{std::string(200, 'x'), {}});
  const auto tooLong = Await<CreateRoomFailed>(*longName);
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->message, "A room name must have 1 to 128 characters.");
  EXPECT_EQ(b.directory->Counters().claimsWon, 0u);
  // A room nobody holds is refused where the device is, as on a single node.
  auto lost = Device(*b.relay);
  lost->Send(JoinRoomRequest{"No such table"});
  EXPECT_TRUE(Await<JoinRoomFailed>(*lost));
  EXPECT_EQ(lost->RedirectsFollowed(), 0u);
}

TEST(ClusterTest, ANodeEndsARoomAsSoonAsItsClaimIsTakenOrCannotBeRenewed) {
  NatsServer nats;
  ClusterNode a(nats, "a");
  auto first = Device(*a.relay);
  first->Send(CreateRoomRequest{"Taken", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*first));
  auto second = Device(*a.relay);
  second->Send(CreateRoomRequest{"Orphaned", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*second));
  // Renewals move the revision on while the room lives.
  const uint64_t claimed = a.directory->RevisionOf("Orphaned");
  ASSERT_TRUE(WaitFor([&] { return a.directory->RevisionOf("Orphaned") > claimed; }));

  // Another writer takes "Taken" over (as a node would once a lease ran out): at its next
  // renewal node a learns it and ends the room for its devices.
  NatsBucket other;
  NatsBucket::Options o;
  o.servers = {nats.Url()};
  o.bucket = a.directory->Options().bucket;
  o.replicas = 1;
  o.ttlMs = 2000;
  std::string error;
  ASSERT_TRUE(other.Open(o, &error)) << error;
  // A renewal of node a's own that the servers stored without answering (their leader died)
  // moves the revision behind the node's back: the next renewal is refused, but the name is
  // still the node's, and the room lives on.
  const auto orphaned = ClusterDirectory::KeyOf("Orphaned");
  const auto mine = other.Get(orphaned, &error);
  ASSERT_TRUE(mine);
  const auto stored = other.Update(orphaned, mine->value, mine->revision);
  ASSERT_EQ(stored.outcome, NatsBucket::Outcome::Done);
  ASSERT_TRUE(WaitFor([&] { return a.directory->RevisionOf("Orphaned") > stored.revision; }));
  EXPECT_EQ(a.directory->Counters().claimsLost, 0u);

  const auto key = ClusterDirectory::KeyOf("Taken");
  const auto entry = other.Get(key, &error);
  ASSERT_TRUE(entry);
  // The leader's answer is the same entry (renewals write the same value), and none for a
  // key nobody holds, without an error.
  const auto latest = other.GetLatest(key, &error);
  ASSERT_TRUE(latest) << error;
  EXPECT_EQ(latest->value, entry->value);
  EXPECT_GE(latest->revision, entry->revision);
  EXPECT_FALSE(other.GetLatest(ClusterDirectory::KeyOf("Nobody's"), &error));
  EXPECT_TRUE(error.empty()) << error;
  ASSERT_EQ(other.Update(key, R"({"node":"z","url":"ws://z"})", entry->revision).outcome,
            NatsBucket::Outcome::Done);
  const auto ended = Await<Disconnected>(*first);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "This table's server lost it; please find another table.");
  EXPECT_EQ(a.directory->Counters().claimsLost, 1u);

  // With NATS gone the claim cannot be renewed: the room ends before the lease could have run
  // out, so no other node can ever have claimed it while it was still served here.
  const auto renewed = std::chrono::steady_clock::now();
  nats.Kill();
  ASSERT_TRUE(Await<Disconnected>(*second, 3));
  EXPECT_LT(std::chrono::steady_clock::now() - renewed, std::chrono::milliseconds(2000));
  EXPECT_EQ(a.directory->Counters().claimsFenced, 1u);
  EXPECT_EQ(a.relay->Counters().roomsFenced, 2u);
  // Meanwhile a new table cannot be claimed: its create is refused at once, with the reason.
  auto third = Device(*a.relay);
  const auto asked = std::chrono::steady_clock::now();
  third->Send(CreateRoomRequest{"New table", {}});
  const auto refused = Await<CreateRoomFailed>(*third);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message,
            "The table directory cannot be reached right now; try again shortly.");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
  EXPECT_EQ(a.relay->Counters().refusedDirectory, 1u);
}

// The revision a device of the claim version is told ahead of the answer to its create.
uint64_t ToldClaim(uint16_t port, const std::string& room) {
  RawClient c(port);
  c.Join(kRelayClaimVersion);
  c.SendMessages({CreateRoomRequest{room, {}}});
  while (auto frame = c.Read()) {
    RelayClaim claim;
    if (RelayProtocol::Decode(*frame, claim) && claim.room == room)
      return claim.revision;
  }
  return 0;
}

// The revision devices are told is the one the claim was won at, kept through renewals; the
// node that claims the name next is told a higher one than any the first ever wrote.
TEST(ClusterTest, TheNextHolderOfARoomIsToldAHigherRevisionThanAnyOfTheLast) {
  NatsServer nats;
  auto a = std::make_unique<ClusterNode>(nats, "a");
  auto holder = std::make_unique<RawClient>(a->relay->Port());
  holder->Join(kRelayClaimVersion);
  holder->SendMessages({CreateRoomRequest{"Moving", {}}});
  const uint64_t told = ToldClaim(a->relay->Port(), "Moving");  // joins as the create is refused
  ASSERT_GT(told, 0u);
  EXPECT_EQ(told, a->directory->ClaimToken("Moving"));
  ASSERT_TRUE(WaitFor([&] { return a->directory->RevisionOf("Moving") > told; }));
  EXPECT_EQ(a->directory->ClaimToken("Moving"), told);
  const uint64_t last = a->directory->RevisionOf("Moving");
  holder.reset();
  a->relay->Stop();
  a->directory->Detach();

  ClusterNode b(nats, "b");
  EXPECT_GT(ToldClaim(b.relay->Port(), "Moving"), last);
}

// A node whose renewals never come (paused, or its renewer starved) ends the room by the fence
// as soon as it serves anything, not later.
TEST(ClusterTest, ServingPastTheFenceEndsTheRoomFirst) {
  NatsServer nats;
  auto o = Node(nats, "a", "ws://a");
  o.renew = false;
  auto d = Open(o);
  std::vector<std::string> ended;
  std::mutex m;
  RoomDirectory::Host host;
  host.endRoom = [&](const std::string& room, const std::string&) {
    std::lock_guard lock(m);
    ended.push_back(room);
  };
  d->Attach(host);
  ASSERT_EQ(d->PlaceNewRoom("Paused").kind, Kind::Here);
  const auto claimed = std::chrono::steady_clock::now();
  d->CheckFences();
  EXPECT_TRUE(ended.empty());
  // The fence is at 60 % of the 2 s lease.
  std::this_thread::sleep_until(claimed + std::chrono::milliseconds(1300));
  d->CheckFences();
  EXPECT_EQ(ended, (std::vector<std::string>{"Paused"}));
  EXPECT_EQ(d->RevisionOf("Paused"), 0u);
  EXPECT_EQ(d->Counters().claimsFenced, 1u);
  d->Detach();
}

// The newest entry a lobby member holds for `room` after reading what came (nothing when the
// room is not listed or was taken off).
struct LobbyView {
  std::map<std::string, RoomInfo> rooms;
  void Read(RelayTransport& device) {
    ServiceMessage m;
    while (device.Receive(m))
      if (auto* changes = std::get_if<RoomListChanges>(&m)) {
        if (changes->reset)
          rooms.clear();
        for (const auto& e : *changes->rooms)
          if (e.removed)
            rooms.erase(e.name);
          else
            rooms[e.name] = e;
      }
  }
};

TEST(ClusterTest, EveryNodesLobbyListsEveryNodesTablesAndAJoinReachesThem) {
  NatsServer nats;
  ClusterNode a(nats, "a");
  auto b = std::make_unique<ClusterNode>(nats, "b");
  auto watcher = Device(*b->relay);
  watcher->Send(JoinLobbyRequest{});
  LobbyView seen;

  RoomOptions table;
  table.maxPlayers = 6;
  table.customProperties.Set("Money", int32_t{100});
  table.lobbyProperties = {"Money"};
  auto host = Device(*a.relay);
  host->Send(CreateRoomRequest{"Stake 100", table});
  ASSERT_TRUE(Await<JoinedRoom>(*host));
  ASSERT_TRUE(WaitFor([&] {
    seen.Read(*watcher);
    return seen.rooms.count("Stake 100") > 0;
  }));
  const auto& listed = seen.rooms["Stake 100"];
  EXPECT_EQ(listed.playerCount, 1);
  EXPECT_EQ(listed.maxPlayers, 6);
  ASSERT_NE(listed.properties.Find("Money"), nullptr);
  EXPECT_EQ(std::get<int32_t>(*listed.properties.Find("Money")), 100);
  // Held on node a, only listed on node b.
  EXPECT_EQ(b->relay->Counters().rooms, 0u);
  EXPECT_EQ(b->relay->Counters().lobbyRooms, 1u);
  EXPECT_EQ(b->directory->Counters().lobbyRemoteRooms, 1u);

  // Matchmaking on node b picks the listed table and ends up at node a.
  auto player = Device(*b->relay);
  player->Send(JoinRoomRequest{"Stake 100"});
  ASSERT_TRUE(Await<JoinedRoom>(*player));
  EXPECT_EQ(player->RedirectsFollowed(), 1u);
  // The seat taken shows in node b's lobby too.
  ASSERT_TRUE(WaitFor([&] {
    seen.Read(*watcher);
    return seen.rooms["Stake 100"].playerCount == 2;
  }));

  // A late node asks for the lists when it starts.
  ClusterNode c(nats, "c");
  auto late = Device(*c.relay);
  late->Send(JoinLobbyRequest{});
  LobbyView lateSeen;
  ASSERT_TRUE(WaitFor([&] {
    lateSeen.Read(*late);
    return lateSeen.rooms.count("Stake 100") > 0;
  }));

  // The table closes on node a: it leaves every lobby.
  host.reset();
  player.reset();
  ASSERT_TRUE(WaitFor([&] {
    seen.Read(*watcher);
    lateSeen.Read(*late);
    return seen.rooms.empty() && lateSeen.rooms.empty();
  }));
}

TEST(ClusterTest, AStoppedNodesTablesLeaveTheOtherLobbiesAtOnce) {
  NatsServer nats;
  auto a = std::make_unique<ClusterNode>(nats, "a");
  ClusterNode b(nats, "b");
  auto watcher = Device(*b.relay);
  watcher->Send(JoinLobbyRequest{});
  auto host = Device(*a->relay);
  host->Send(CreateRoomRequest{"Going", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*host));
  LobbyView seen;
  ASSERT_TRUE(WaitFor([&] {
    seen.Read(*watcher);
    return seen.rooms.count("Going") > 0;
  }));
  a.reset();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] {
    seen.Read(*watcher);
    return seen.rooms.empty();
  }));
  // Told as it stops, not found out after the silence limit.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  // Its claim was let go: the name is free for a table on node b.
  auto again = Device(*b.relay);
  again->Send(CreateRoomRequest{"Going", {}});
  EXPECT_TRUE(Await<JoinedRoom>(*again));
}

TEST(ClusterTest, ARefusedRenewalKeepsTheRoomOnlyWhileTheLeadersEntryNamesThisNode) {
  // The node holds the claim at revision 10; the leader answers with these entries.
  using Refusal = ClusterDirectory::Refusal;
  const std::string mine = R"({"node":"a","url":"ws://a"})";
  struct Case {
    const char* what;
    std::optional<NatsBucket::Entry> latest;
    std::string error;
    Refusal verdict;
  };
  const Case cases[] = {
      {"our renewal stored unanswered", NatsBucket::Entry{mine, 11, false}, "", Refusal::Keep},
      {"refused for another cause", NatsBucket::Entry{mine, 10, false}, "", Refusal::Keep},
      // A new leader whose copy numbers the stream one behind the old leader's.
      {"renumbered by a failover", NatsBucket::Entry{mine, 9, false}, "", Refusal::Keep},
      {"another node's", NatsBucket::Entry{R"({"node":"b","url":"ws://b"})", 12, false}, "",
       Refusal::Lost},
      {"let go", NatsBucket::Entry{"", 12, false}, "", Refusal::Lost},
      {"deleted", NatsBucket::Entry{mine, 12, true}, "", Refusal::Lost},
      {"not a claim", NatsBucket::Entry{"{}", 12, false}, "", Refusal::Lost},
      {"expired", std::nullopt, "", Refusal::Lost},
      {"leader unreachable", std::nullopt, "Timeout", Refusal::Retry},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClusterDirectory::JudgeRefusal(c.latest, c.error, "a"), c.verdict) << c.what;
}

// Another node's side of the lobby subjects, spoken by hand: node "x" lists "Far" and beats
// only when told to.
class HandNode {
 public:
  explicit HandNode(const NatsServer& nats) {
    EXPECT_EQ(natsConnection_ConnectTo(&nc_, nats.Url().c_str()), NATS_OK);
    const std::string sync = std::string(ClusterLobby::kSubjectPrefix) + "sync";
    EXPECT_EQ(natsConnection_SubscribeSync(&asks_, nc_, sync.c_str()), NATS_OK);
    natsConnection_Flush(nc_);
  }
  ~HandNode() {
    natsSubscription_Destroy(asks_);
    natsConnection_Destroy(nc_);
  }
  void Send(const std::string& kind, const std::string& body = {}) {
    const std::string data = std::string(1, '\1') + "x" + body;
    const std::string subject = std::string(ClusterLobby::kSubjectPrefix) + kind;
    natsConnection_Publish(nc_, subject.c_str(), data.data(), static_cast<int>(data.size()));
    natsConnection_Flush(nc_);
    sentAt = std::chrono::steady_clock::now();
  }
  void List() {
    platform::net::RoomInfo far;
    far.name = "Far";
    far.maxPlayers = 6;
    platform::net::Bytes body;
    RoomCodec::Encode(
        ServiceMessage{RoomListChanges{
            false, true, std::make_shared<std::vector<platform::net::RoomInfo>>(1, far)}},
        body);
    Send("rooms.none", std::string(body.begin(), body.end()));
  }
  // The bodies of the asks for lists seen since the last call (each framed by its asker).
  std::vector<std::string> Asks() {
    std::vector<std::string> out;
    natsMsg* m = nullptr;
    while (natsSubscription_NextMsg(&m, asks_, 50) == NATS_OK) {
      out.emplace_back(natsMsg_GetData(m), static_cast<size_t>(natsMsg_GetDataLength(m)));
      natsMsg_Destroy(m);
    }
    return out;
  }
  std::chrono::steady_clock::time_point sentAt;

 private:
  natsConnection* nc_ = nullptr;
  natsSubscription* asks_ = nullptr;
};

TEST(ClusterTest, ASilentNodesTablesLeaveTheLobbyAndComeBackWithIt) {
  NatsServer nats;
  NatsBucket bucket;  // node a's connection
  NatsBucket::Options o;
  o.servers = {nats.Url()};
  o.bucket = "lobby-test";
  o.replicas = 1;
  std::string error;
  ASSERT_TRUE(bucket.Open(o, &error)) << error;
  HandNode x(nats);
  std::mutex m;
  std::map<std::string, bool> listed;  // what node a's lobby holds of other nodes
  ClusterLobby lobby(bucket.Connection(), ClusterLobby::Options{"a"}, nullptr);
  ASSERT_TRUE(lobby.Start(
      [&](ClusterLobby::Entries entries) {
        std::lock_guard lock(m);
        for (const auto& e : entries)
          listed[e.name] = !e.removed;
      },
      [] { return ClusterLobby::Entries{}; }, &error))
      << error;
  auto isListed = [&] {
    std::lock_guard lock(m);
    return listed["Far"];
  };
  EXPECT_EQ(x.Asks(), (std::vector<std::string>{std::string(1, '\1') + "a"}));  // at its start
  x.List();
  ASSERT_TRUE(WaitFor(isListed));
  // Beating, it stays listed well past the silence limit.
  const auto beatUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < beatUntil) {
    x.Send("alive");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(isListed());
  }
  // Silent, it goes, soon after the limit.
  ASSERT_TRUE(WaitFor([&] { return !isListed(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - x.sentAt, std::chrono::milliseconds(1500));
  EXPECT_EQ(lobby.RemoteNodes(), 0u);
  EXPECT_TRUE(x.Asks().empty());
  // Heard again, it is asked (alone) for the whole list it had: a change would not bring it.
  x.Send("alive");
  std::vector<std::string> asks;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& a : x.Asks())
      asks.push_back(a);
    return !asks.empty();
  }));
  EXPECT_EQ(asks, (std::vector<std::string>{std::string(1, '\1') + "ax"}));
  x.List();
  EXPECT_TRUE(WaitFor(isListed));
  lobby.Stop();
}

// While the bucket's stream cannot answer (here it is taken away; after a NATS server dies it
// has no leader until the others choose one), a create is tried again until it can be stored,
// and refused only once the bounded retry is over.
TEST(ClusterTest, ACreateIsTriedAgainWhileTheBucketCannotAnswerUpToItsBound) {
  using std::chrono::milliseconds;
  NatsServer nats;
  ClusterOptions o = Node(nats, "a", "ws://a");
  o.createRetry = milliseconds(1000);
  o.requestTimeout = milliseconds(100);
  auto a = Open(o);
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&nc, nats.Url().c_str()), NATS_OK);
  ASSERT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
  const std::string stream = "KV_" + o.bucket;
  auto takeAway = [&] {
    ASSERT_EQ(js_DeleteStream(js, stream.c_str(), nullptr, nullptr), NATS_OK);
  };

  // Back within the bound (another node opening the bucket makes it again): the create wins.
  takeAway();
  std::shared_ptr<ClusterDirectory> b;
  std::thread restore([&] {
    std::this_thread::sleep_for(milliseconds(500));
    b = Open(Node(nats, "b", "ws://b"));
  });
  auto from = std::chrono::steady_clock::now();
  const auto placed = a->PlaceNewRoom("Back soon");
  const auto took = std::chrono::steady_clock::now() - from;
  restore.join();
  EXPECT_EQ(placed.kind, Kind::Here) << placed.reason;
  EXPECT_GE(took, milliseconds(500));
  EXPECT_GT(a->RevisionOf("Back soon"), 0u);
  EXPECT_EQ(b->Locate("Back soon").url, "ws://a");

  // Not back: refused, once the bound has passed and not much later.
  takeAway();
  from = std::chrono::steady_clock::now();
  const auto refused = a->PlaceNewRoom("Never back");
  const auto waited = std::chrono::steady_clock::now() - from;
  EXPECT_EQ(refused.kind, Kind::Refused);
  EXPECT_GE(waited, o.createRetry);
  EXPECT_LT(waited, o.createRetry + 3 * o.requestTimeout);
  // The window is shared: a create in the same spell does not wait it out again.
  from = std::chrono::steady_clock::now();
  EXPECT_EQ(a->PlaceNewRoom("Still not").kind, Kind::Refused);
  EXPECT_LT(std::chrono::steady_clock::now() - from, o.createRetry / 2);
  EXPECT_EQ(a->RevisionOf("Never back"), 0u);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
}

}  // namespace
}  // namespace servers::relay::testkit
