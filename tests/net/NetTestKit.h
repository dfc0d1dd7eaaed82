/*
 * Runs several simulated devices against one in-process relay hub, so tests can drive rooms, calls
 * and callbacks on a shared virtual clock. A test builds a Phones, calls Add for each device, then
 * EnterRoom, and afterwards alternates actions with Until, Settle or Step, which move the whole
 * group forward. What arrives is kept as plain strings by two recording components: CallLog for
 * remote calls on an object, Callbacks for service events. Tests read these back through the
 * static lookups, which search a device's objects and hold no state of their own.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace platform::net::testkit {

// Declarations for the test messages, one per sender rule and target.
inline const RemoteCallDecl kPing{
    "Ping", "seat", RpcTarget::All, {WireType::Int32}, SenderRule::AnyDevice};
inline const RemoteCallDecl kEcho{
    "Echo", "seat", RpcTarget::Others, {WireType::Int32}, SenderRule::AnyDevice};
inline const RemoteCallDecl kOwnerOnly{
    "OwnerOnly", "seat", RpcTarget::All, {WireType::String}, SenderRule::ViewOwner};
inline const RemoteCallDecl kMasterOnly{"MasterOnly",
                                        "table",
                                        RpcTarget::All,
                                        {WireType::Int32, WireType::Dict},
                                        SenderRule::MasterClient};
inline const RemoteCallDecl kWhisper{
    "Whisper", "table", RpcTarget::Player, {WireType::Int32}, SenderRule::AnyDevice};

// Records every remote call that reaches its object, as "Name:sender:firstArg".
class CallLog : public Component {
 public:
  std::vector<std::string> calls;
  int64_t lastArgsSeen = 0;

 protected:
  // The view is used without a null check, so the object must already carry a NetworkView when
  // this runs. The scene and template builders below add the view first for that reason.
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    // The handler copies the pointer `decl`, not a reference to the loop variable, which is gone
    // by the time a call arrives. The pointer stays valid because the declarations are
    // namespace-scope constants.
    for (const RemoteCallDecl* decl : {&kPing, &kEcho, &kOwnerOnly, &kMasterOnly, &kWhisper})
      view->AddHandler(*this, *decl, [this, decl](const WireArgs& args, const RpcInfo& info) {
        // Each declaration above has at least one argument, an Int32 or a String first, so reading
        // args[0] suits them all; MasterOnly's dictionary is not recorded. A Ping from actor 2
        // carrying 7 becomes "Ping:2:7".
        std::string first;
        if (const auto* i = std::get_if<int32_t>(&args[0]))
          first = std::to_string(*i);
        if (const auto* s = std::get_if<std::string>(&args[0]))
          first = *s;
        calls.push_back(decl->name + ":" + std::to_string(info.sender) + ":" + first);
      });
  }
};

// Records the service's callbacks by name.
class Callbacks : public NetworkCallbacks {
 public:
  std::vector<std::string> events;
  // Create and join failures share this list in order of arrival, so entry i belongs to the i-th
  // "...Failed" event.
  std::vector<std::string> failures;
  std::vector<std::vector<RoomInfo>> lists;

  void OnConnectedToMaster() override { events.push_back("ConnectedToMaster"); }
  void OnJoinedLobby() override { events.push_back("JoinedLobby"); }
  void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
    events.push_back("RoomListUpdate");
    // Pushed together with its event, so lists[i] is the content of the i-th "RoomListUpdate".
    lists.push_back(rooms);
  }
  void OnCreatedRoom() override { events.push_back("CreatedRoom"); }
  void OnCreateRoomFailed(const std::string& message) override {
    events.push_back("CreateRoomFailed");
    failures.push_back(message);
  }
  void OnJoinedRoom() override { events.push_back("JoinedRoom"); }
  void OnJoinRoomFailed(const std::string& message) override {
    events.push_back("JoinRoomFailed");
    failures.push_back(message);
  }
  void OnLeftRoom() override { events.push_back("LeftRoom"); }
  void OnPlayerEnteredRoom(const NetworkPlayer& p) override {
    events.push_back("PlayerEntered:" + std::to_string(p.actorNumber));
  }
  void OnPlayerLeftRoom(const NetworkPlayer& p) override {
    events.push_back("PlayerLeft:" + std::to_string(p.actorNumber));
  }
  void OnMasterClientSwitched(const NetworkPlayer& p) override {
    events.push_back("MasterSwitched:" + std::to_string(p.actorNumber));
  }
  void OnRoomPropertiesUpdate(const WireDict& changed) override {
    // One event per changed key: an update of two keys adds two entries, an empty update adds
    // none.
    for (const auto& [key, value] : changed.entries)
      events.push_back("Properties:" + key);
  }
  void OnDisconnected(const std::string&) override { events.push_back("Disconnected"); }
};

// Several phones on one virtual clock, each with its own link to one loopback hub. Every phone
// knows the scenes "Matchmaking" (2) and "Game" (3, with the table as scene object 5) and the
// templates "PlayerManager" and "PlayerController 1".
class Phones {
 public:
  explicit Phones(LinkLatency latency = {}, uint64_t seed = 3, RoomCoreLimits limits = {})
      : latency_(latency), seed_(seed), hub_(*group_.SharedClock(), seed, limits) {}

  Device& Add(const std::string& name) {
    // The argument is read before the device is added, so with the default seed 3 the first phone
    // gets 3 and the next 4. Phones thus differ from each other while a run stays repeatable.
    Device& d = group_.Add(name, seed_ + group_.Devices().size());
    d.Scenes().Register(2, "Matchmaking", [](Device& dev) { dev.CreateObject("Launcher"); });
    d.Scenes().Register(3, "Game", [](Device& dev) {
      GameObject& table = dev.CreateObject("Table");
      // The fixed id is the same on each phone, which lets their separately built tables stand for
      // one networked object.
      table.AddComponent<NetworkView>().SetSceneViewID(5);
      table.AddComponent<CallLog>();
    });
    d.Templates().Register("PlayerManager", [](Device& dev, GameObject* parent) -> GameObject& {
      GameObject& o = dev.CreateObject("PlayerManager", parent);
      // Without a CallLog, this object shows up in LiveViews but not in Seats.
      o.AddComponent<NetworkView>();
      return o;
    });
    d.Templates().Register("PlayerController 1",
                           [](Device& dev, GameObject* parent) -> GameObject& {
                             GameObject& o = dev.CreateObject("PlayerController 1", parent);
                             o.AddComponent<NetworkView>();
                             o.AddComponent<CallLog>();
                             return o;
                           });
    auto link = hub_.CreateLink(latency_);
    // The raw pointer is taken before the move below empties `link`; moving a unique_ptr leaves
    // the object at the same address.
    links_[&d] = link.get();
    NetworkService::Install(d, std::move(link));
    GameObject& keeper = d.CreateObject("Callbacks");
    // Keeps the recorder through scene loads, so the events of matchmaking and game form one
    // history.
    d.DontDestroyOnLoad(keeper);
    keeper.AddComponent<Callbacks>();
    d.Scenes().LoadScene(2);
    group_.Step();
    return d;
  }

  // Connects `d` and has it create (first phone) or join room "R", then settles.
  void EnterRoom(Device& d, const std::string& room = "R", RoomOptions options = {}) {
    // ASSERT_TRUE returns from this function alone, so after a failed wait the calling test
    // carries on unless it checks for fatal failures.
    NetworkService& n = Net(d);
    n.ConnectUsingSettings();
    ASSERT_TRUE(Until([&] { return n.IsConnectedAndReady(); }));
    // Asks the hub itself rather than the device's room list, so no lobby visit is needed.
    // `options` matter just for the phone that creates the room; a joining phone ignores them.
    if (!hub_.Core().HasRoom(room))
      n.CreateRoom(room, std::move(options));
    else
      n.JoinRoom(room);
    ASSERT_TRUE(Until([&] { return n.InRoom(); }));
    Settle();
  }

  static NetworkService& Net(Device& d) { return *NetworkService::Of(d); }
  static Callbacks& Events(Device& d) { return *d.FindObjectOfType<Callbacks>(true); }
  static std::vector<CallLog*> Seats(Device& d) {
    std::vector<CallLog*> out;
    // The table carries a CallLog too, so the name check is what keeps it out of the seats.
    for (auto* log : d.FindObjectsOfType<CallLog>(true))
      if (log->gameObject().name() == "PlayerController 1" && !log->gameObject().IsDestroying())
        out.push_back(log);
    return out;
  }
  // View ids of the device's networked objects (scene objects included) that are not going.
  static std::vector<ViewId> LiveViews(Device& d) {
    std::vector<ViewId> out;
    for (auto* view : d.FindObjectsOfType<NetworkView>(true))
      if (!view->gameObject().IsDestroying())
        out.push_back(view->viewID());
    // Sorted so that tests can compare ids without depending on the order in which objects are
    // found.
    std::sort(out.begin(), out.end());
    return out;
  }
  static CallLog* Table(Device& d) {
    // Null while the device has no table, as in the Matchmaking scene, so callers can also use
    // this to see whether the game scene is up.
    GameObject* t = d.Find("Table");
    return t ? t->GetComponent<CallLog>() : nullptr;
  }

  bool Until(const std::function<bool()>& done, double maxSeconds = 5) {
    return group_.RunUntil(done, maxSeconds);
  }
  // Runs until every message in flight has been applied, then one more frame.
  void Settle(double maxSeconds = 5) {
    // The result is dropped: if messages are still in flight after maxSeconds, this goes on
    // without failing the test.
    group_.RunUntil([&] { return hub_.InFlight() == 0; }, maxSeconds);
    group_.Step();
  }
  void Step() { group_.Step(); }
  LoopbackHub& Hub() { return hub_; }
  // Throws std::out_of_range for a device that did not come from Add.
  LoopbackLink& Link(Device& d) { return *links_.at(&d); }
  DeviceGroup& Group() { return group_; }

 private:
  LinkLatency latency_;
  uint64_t seed_;
  // Must stay declared before hub_, whose constructor takes this group's clock. Destruction runs
  // the other way round, so the hub goes first and links still held by devices outlive it.
  DeviceGroup group_;
  LoopbackHub hub_;
  // Non-owning: ownership of each link was handed to NetworkService::Install.
  std::map<Device*, LoopbackLink*> links_;
};

}  // namespace platform::net::testkit
