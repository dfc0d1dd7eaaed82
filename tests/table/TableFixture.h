#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/ApiSettings.h"
#include "backend/LoginManager.h"
#include "lobby/LoadLevel.h"
#include "lobby/RoomManager.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "scenes/GameScene.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/WaitingRoom.h"

namespace table::testing {

// A few phones at one table on the in-process hub and one virtual clock, each signed in with a
// balance, with a backend that records what they report.
class TableFixture : public ::testing::Test {
 protected:
  struct Phone {
    platform::Device* device = nullptr;
    platform::net::NetworkService* net = nullptr;
    std::vector<platform::http::HttpRequest> requests;
    std::string name;
  };

  TableFixture() : hub(*group.SharedClock()) {
    group.AddPump([this] { hub.Pump(); });
  }

  Phone& AddPhone(const std::string& name, int32_t balance, int32_t stake = 100,
                  platform::net::LinkLatency latency = {}) {
    auto phone = std::make_unique<Phone>();
    Phone* p = phone.get();
    p->name = name;
    p->device = &group.Add(name, phones.size() + 7);
    platform::Device& d = *p->device;
    p->net = &platform::net::NetworkService::Install(d, hub.CreateLink(latency));
    platform::http::HttpService::Install(
        d, std::make_shared<platform::http::InProcessHttpClient>(
               d.GetClock(), [p](const platform::http::HttpRequest& request) {
                 p->requests.push_back(request);
                 platform::http::HttpResponse response;
                 response.result = platform::http::HttpResult::Success;
                 response.responseCode = 200;
                 response.text = "{}";
                 return response;
               }));
    backend::ApiSettings::Install(d, "http://backend.test");
    scenes::RegisterGameScene(d);
    d.Scenes().Register(1, "MainMenu", [](platform::Device&) {});
    {
      auto scope = d.Build();
      auto& login = d.CreateObject("LoginManager").AddComponent<backend::LoginManager>();
      login.phoneNumber = "0171000000" + std::to_string(phones.size());
      login.balance = std::to_string(balance);
      login.userName = name;
      login.avatarID = 2;
      d.CreateObject("LoadLevel").AddComponent<lobby::LoadLevel>().startingMoney = stake;
      d.CreateObject("RoomManager").AddComponent<lobby::RoomManager>();
    }
    p->net->SetNickName(name);
    p->net->automaticallySyncScene = true;
    p->net->ConnectUsingSettings();
    phones.push_back(std::move(phone));
    return *p;
  }

  // Connects every phone; the first creates the room and loads the table, the others join.
  void Seat() {
    ASSERT_TRUE(group.RunUntil(
        [&] {
          for (auto& p : phones)
            if (!p->net->IsConnectedAndReady())
              return false;
          return true;
        },
        10));
    platform::net::RoomOptions options;
    options.maxPlayers = 6;
    platform::net::WireDict props;
    props.Set("Money", std::string("100"));
    props.Set("Scene", std::string("Game"));
    props.Set("GameStarted", false);
    options.customProperties = props;
    phones[0]->net->CreateRoom("MyRoom 1", options);
    ASSERT_TRUE(group.RunUntil([&] { return phones[0]->net->InRoom(); }, 10));
    // Everybody is in the room before the table loads, so the first deal has them all.
    for (size_t k = 1; k < phones.size(); ++k)
      Join(*phones[k]);
    ASSERT_TRUE(
        group.RunUntil([&] { return phones[0]->net->PlayerList().size() == phones.size(); }, 10));
    phones[0]->net->LoadLevel("Game");
    ASSERT_TRUE(group.RunUntil(
        [&] {
          for (auto& p : phones)
            if (scenes::Seats(*p->device).size() != phones.size())
              return false;
          return true;
        },
        20));
  }

  void Join(Phone& p) {
    p.net->JoinRoom("MyRoom 1");
    ASSERT_TRUE(group.RunUntil([&] { return p.net->InRoom(); }, 10));
  }

  CardTurnManager& Manager(Phone& p) { return *CardTurnManager::turnManager.Get(*p.device); }
  PlayerController& Own(Phone& p) { return *scenes::OwnSeat(*p.device); }
  // This phone's copy of another phone's seat.
  PlayerController& SeatOf(Phone& on, Phone& whose) {
    const int32_t id = Own(whose).SeatId();
    for (auto* seat : scenes::Seats(*on.device))
      if (seat->SeatId() == id)
        return *seat;
    ADD_FAILURE() << "no seat " << id << " on " << on.name;
    return Own(on);
  }
  // The phone whose seat holds the turn, or null.
  Phone* TurnHolder() {
    for (auto& p : phones)
      if (scenes::OwnSeat(*p->device) && Own(*p).isTurn)
        return p.get();
    return nullptr;
  }
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    return group.RunUntil(done, seconds);
  }
  // Runs until some seat holds the turn, once the deal has opened.
  Phone* WaitForTurn(double seconds = 10) {
    Phone* holder = nullptr;
    group.RunUntil([&] { return (holder = TurnHolder()) != nullptr; }, seconds);
    group.Step();  // the call controls show from the next frame
    return holder;
  }
  // The balance updates a phone has reported, in order.
  std::vector<std::string> BalanceReports(Phone& p) {
    std::vector<std::string> out;
    for (const auto& r : p.requests)
      if (r.url.find("/api/balance/update") != std::string::npos)
        out.push_back(r.body);
    return out;
  }
  int Count(Phone& p, const std::string& path) {
    int n = 0;
    for (const auto& r : p.requests)
      n += r.url.find(path) != std::string::npos;
    return n;
  }
  // Plays until the phone's own seat holds the turn (true) or `seconds` pass.
  bool WaitForTurnOf(Phone& p, double seconds = 15) {
    const bool got =
        group.RunUntil([&] { return scenes::OwnSeat(*p.device) && Own(p).isTurn; }, seconds);
    group.Step();
    return got;
  }
  // Plays until the phone's table has started its n-th deal.
  bool WaitForDeal(Phone& p, int64_t n, double seconds = 20) {
    return group.RunUntil([&] { return Manager(p).dealNumber >= n; }, seconds);
  }
  std::vector<std::string> Bodies(Phone& p, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : p.requests)
      if (r.url.find(path) != std::string::npos)
        out.push_back(r.body);
    return out;
  }
  bool Press(Phone& p, const std::string& path) {
    return p.device->Events().Press(path) == platform::EventSystem::Result::Done;
  }
  // Presses a control of the phone's own seat (the see button).
  bool PressSeat(Phone& p, const char* relative) {
    return Press(p, Own(p).gameObject().Path() + "/" + relative);
  }

  platform::DeviceGroup group;
  platform::net::LoopbackHub hub;
  std::vector<std::unique_ptr<Phone>> phones;
};

}  // namespace table::testing
