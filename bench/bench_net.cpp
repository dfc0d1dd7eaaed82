#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/Device.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/RoomCodec.h"
#include "platform/net/RoomCore.h"

namespace {

using namespace platform::net;

constexpr int kDevicesPerRoom = 6;

// Rooms of six devices on one hub; every round each device sends one remote call to the others
// (as a seat's "all" call would after running it locally), the hub is pumped and every device
// drains its inbox. Items are the messages handed to devices.
void BM_RoomFanOut(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  platform::VirtualClock clock;
  LoopbackHub hub(clock, 1);
  std::vector<std::unique_ptr<LoopbackLink>> links;
  for (int r = 0; r < rooms; ++r)
    for (int d = 0; d < kDevicesPerRoom; ++d) {
      auto& link = links.emplace_back(hub.CreateLink());
      link->Send(ConnectRequest{});
      const std::string name = "MyRoom " + std::to_string(r);
      link->Send(d == 0 ? ClientMessage{CreateRoomRequest{name, {}}}
                        : ClientMessage{JoinRoomRequest{name}});
    }
  ServiceMessage message;
  auto drainAll = [&] {
    int64_t n = 0;
    for (auto& link : links)
      while (link->Receive(message)) {
        benchmark::DoNotOptimize(message);
        ++n;
      }
    return n;
  };
  clock.Advance();
  drainAll();

  int32_t seq = 0;
  int64_t delivered = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < links.size(); ++i) {
      auto call = std::make_shared<RemoteCall>();
      call->viewId = static_cast<ViewId>((i % kDevicesPerRoom + 1) * kViewIdsPerActor + 1);
      call->name = "Raise";
      call->args = {WireValue{++seq}};
      call->target = RpcTarget::All;
      links[i]->Send(RemoteCallRequest{std::move(call)});
    }
    hub.Pump();
    delivered += drainAll();
  }
  state.SetItemsProcessed(delivered);
  state.counters["rooms"] = rooms;
}
BENCHMARK(BM_RoomFanOut)->Arg(1)->Arg(16)->Arg(128);

const RemoteCallDecl kRaise{
    "Raise", "seat", RpcTarget::Others, {WireType::Int32}, SenderRule::ViewOwner};

// The whole path of a seat's message: six phones, each frame every seat sends one call to the
// others, which each device's network layer checks and hands to the seat's handler. Items are
// handler runs on receiving devices.
void BM_RoomFanOutToViews(benchmark::State& state) {
  platform::DeviceGroup group;
  LoopbackHub hub(*group.SharedClock(), 1);
  int64_t handled = 0;
  std::vector<NetworkView*> seats;
  for (int d = 0; d < kDevicesPerRoom; ++d) {
    platform::Device& device = group.Add("phone " + std::to_string(d), d + 1);
    device.Templates().Register(
        "Seat",
        [&handled](platform::Device& dev, platform::GameObject* parent) -> platform::GameObject& {
          platform::GameObject& o = dev.CreateObject("Seat", parent);
          auto& view = o.AddComponent<NetworkView>();
          view.AddHandler(view, kRaise, [&handled](const WireArgs&, const RpcInfo&) { ++handled; });
          return o;
        });
    NetworkService& net = NetworkService::Install(device, hub.CreateLink());
    net.ConnectUsingSettings();
    group.RunUntil([&] { return net.IsConnectedAndReady(); }, 5);
    if (d == 0)
      net.CreateRoom("R", {});
    else
      net.JoinRoom("R");
    group.RunUntil([&] { return net.InRoom(); }, 5);
    seats.push_back(net.Instantiate("Seat")->GetComponent<NetworkView>());
  }
  group.RunFor(1);
  handled = 0;
  int32_t amount = 0;
  for (auto _ : state) {
    for (NetworkView* seat : seats)
      seat->Rpc(kRaise, {WireValue{++amount}});
    group.Step();
  }
  state.SetItemsProcessed(handled);
}
BENCHMARK(BM_RoomFanOutToViews);

}  // namespace

// ---- the lobby at scale: the rules alone, every message encoded as the relay would ----

namespace {
using namespace platform::net;

class EncodingSink : public RoomCoreSink {
 public:
  void Deliver(ClientId to, ServiceMessage message) override {
    if (!counting)
      return;
    Bytes frame;
    RoomCodec::Encode(message, frame);
    largest = std::max(largest, frame.size());
    bytes += frame.size();
    ++messages;
    if (to == watched)
      watchedBytes += frame.size();
  }
  bool counting = false;
  ClientId watched = 0;
  size_t largest = 0, bytes = 0, messages = 0, watchedBytes = 0;
};

RoomOptions Table(int stake, int32_t maxPlayers) {
  RoomOptions o;
  o.maxPlayers = maxPlayers;
  o.customProperties.Set("Money", std::to_string(stake));
  o.customProperties.Set("Scene", std::string("Game"));
  o.customProperties.Set("GameStarted", false);
  o.lobbyProperties = {"Money", "Scene", "GameStarted"};
  return o;
}

// `tables` listed rooms of five stakes, each with its host; returns the next free client id.
ClientId FillTables(RoomCore& core, int tables) {
  const int stakes[] = {10, 50, 100, 500, 1000};
  ClientId id = 1;
  for (int t = 0; t < tables; ++t, ++id) {
    core.AddClient(id);
    core.Handle(id, ConnectRequest{});
    core.Handle(id, CreateRoomRequest{"MyRoom " + std::to_string(t), Table(stakes[t % 5], 6)});
  }
  core.FlushLobby(0.0);
  return id;
}

// A newcomer to a lobby of `tables` rooms, flushed as the relay's lobby timer does (every
// 50 ms) until it holds the whole list. Counters: the flushes it took (so its list is complete
// after (flushes - 1) x 50 ms plus the CPU time measured), its bytes and the largest message.
void BM_LobbyNewcomer(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  EncodingSink sink;
  RoomCore core(sink);
  ClientId id = FillTables(core, tables);
  double now = 10.0;
  size_t flushes = 0;
  for (auto _ : state) {
    const ClientId newcomer = id++;
    sink.counting = true;
    sink.watched = newcomer;
    sink.watchedBytes = 0;
    core.AddClient(newcomer);
    core.Handle(newcomer, ConnectRequest{});
    core.Handle(newcomer, JoinLobbyRequest{});
    flushes = 0;
    while (!core.HasWholeList(newcomer)) {
      core.FlushLobby(now);
      now += 0.05;
      ++flushes;
    }
    core.RemoveClient(newcomer);
  }
  state.counters["flushes"] = static_cast<double>(flushes);
  state.counters["list_bytes"] = static_cast<double>(sink.watchedBytes);
  state.counters["largest_message"] = static_cast<double>(sink.largest);
}
BENCHMARK(BM_LobbyNewcomer)->Arg(1150)->Arg(20000)->Unit(benchmark::kMillisecond);

// 20 lobby members watching `tables` rooms while 140 listed-property writes a second land on
// random rooms (the host's "GameStarted"), for one simulated second per iteration, the relay
// flushing after every write and on its timer. Counters: bytes sent to each member per second.
void BM_LobbyChurn(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  EncodingSink sink;
  RoomCore core(sink);
  ClientId id = FillTables(core, tables);
  std::vector<ClientId> members;
  for (int m = 0; m < 20; ++m, ++id) {
    core.AddClient(id);
    core.Handle(id, ConnectRequest{});
    core.Handle(id, JoinLobbyRequest{});
    members.push_back(id);
  }
  double now = 10.0;
  while (!core.HasWholeList(members.back()))
    core.FlushLobby(now += 0.05);
  uint64_t rng = 88172645463325252ull;
  bool flag = true;
  size_t seconds = 0;
  sink.counting = true;
  sink.bytes = 0;
  for (auto _ : state) {
    for (int w = 0; w < 140; ++w) {
      rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
      const ClientId host = static_cast<ClientId>(1 + rng % static_cast<uint64_t>(tables));
      WireDict write;
      write.Set("GameStarted", flag = !flag);
      core.Handle(host, SetRoomPropertiesRequest{write});
      now += 1.0 / 140;
      core.FlushLobby(now);
    }
    ++seconds;
  }
  state.counters["bytes_per_member_per_s"] =
      static_cast<double>(sink.bytes) / static_cast<double>(members.size() * seconds);
}
BENCHMARK(BM_LobbyChurn)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
