#include <benchmark/benchmark.h>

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

BENCHMARK_MAIN();
