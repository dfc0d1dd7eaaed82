#include "sim/TableSim.h"

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/DealRecord.h"
#include "platform/net/PrivateDealer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>

#include "backend/LoginManager.h"
#include "bots/TableBot.h"
#include "cards/HandEvaluator.h"
#include "cards/HandText.h"
#include "lobby/LoadLevel.h"
#include "lobby/RoomManager.h"
#include "platform/engine/Device.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/StepUntil.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/RelayProtocol.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "scenes/PhoneSetup.h"
#include "sim/DealBook.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"

namespace sim {
namespace {

namespace net = platform::net;
namespace paths = scenes::GamePaths;

constexpr const char* kRoomName = "MyRoom 1";
constexpr const char* kApiBase = "https://backend.sim";
// Once a deal's result is shown, the restart has run its course well within this time; a deal
// that no next deal closes is closed then.
constexpr double kRestartSeconds = 8.0;
// A result whose payout has not come is waited on this long: a host away for its whole window
// pays when it is back.
constexpr double kUnpaidCloseSeconds = kRestartSeconds + platform::net::kRelayResumeWindow + 5.0;

int32_t ParseSeat(const std::string& text) {
  int32_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9' || v > 200000000)
      return 0;
    v = v * 10 + (ch - '0');
  }
  return v;
}

std::string Describe(const std::map<int32_t, int64_t>& m) {
  std::ostringstream out;
  for (const auto& [k, v] : m)
    out << k << ':' << v << ' ';
  return out.str();
}

// The link of a phone that sends only what the table's protocol names: its seat is created with
// the one item of instantiation data the protocol gives it, and it keeps no chip counts in the
// room. Everything else passes unchanged.
class PlainTransport final : public net::RoomTransport {
 public:
  explicit PlainTransport(std::unique_ptr<net::RoomTransport> inner) : inner_(std::move(inner)) {}

  void Send(net::ClientMessage message) override {
    if (auto* create = std::get_if<net::CreateObjectRequest>(&message);
        create && create->creation && create->creation->templateName == paths::kSeatTemplate &&
        create->creation->data.size() > 1) {
      auto creation = std::make_shared<net::NetworkCreation>(*create->creation);
      creation->data.resize(1);
      create->creation = std::move(creation);
    }
    if (auto* write = std::get_if<net::SetRoomPropertiesRequest>(&message)) {
      net::WireDict kept;
      for (const auto& [key, value] : write->properties.entries)
        if (key.rfind("Chips", 0) != 0)
          kept.Set(key, value);
      if (kept.Size() == 0)
        return;
      write->properties = std::move(kept);
    }
    inner_->Send(std::move(message));
  }
  bool LinkDown() const override { return inner_->LinkDown(); }
  bool CatchingUp() const override { return inner_->CatchingUp(); }
  bool Receive(net::ServiceMessage& out) override { return inner_->Receive(out); }

 private:
  std::unique_ptr<net::RoomTransport> inner_;
};

}  // namespace

int32_t IntArg(const net::RemoteCall& c, size_t i) {
  if (i < c.args.size())
    if (const auto* v = std::get_if<int32_t>(&c.args[i]))
      return *v;
  return 0;
}

std::string StrArg(const net::RemoteCall& c, size_t i) {
  if (i < c.args.size())
    if (const auto* v = std::get_if<std::string>(&c.args[i]))
      return *v;
  return {};
}

// 1 when the first hand beats the second, -1 otherwise (a full tie goes to the second); 0 when
// either hand is unknown.
int Beats(const std::string& first, const std::string& second) {
  std::string error;
  auto a = cards::HandText::Parse(first, error);
  auto b = cards::HandText::Parse(second, error);
  if (!a || !b)
    return 0;
  return cards::HandEvaluator::CompareHands(cards::HandEvaluator::Evaluate(*a),
                                            cards::HandEvaluator::Evaluate(*b));
}

int64_t ExpectedCut(int64_t pot) {
  const float share = static_cast<float>(pot) * 0.02f;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(share)));
}

std::string ShortCard(const std::string& rank, const std::string& suit) {
  static const std::map<std::string, char> ranks = {
      {"Two", '2'},   {"Three", '3'}, {"Four", '4'}, {"Five", '5'}, {"Six", '6'},
      {"Seven", '7'}, {"Eight", '8'}, {"Nine", '9'}, {"Ten", 'T'},  {"Jack", 'J'},
      {"Queen", 'Q'}, {"King", 'K'},  {"Ace", 'A'}};
  std::string out;
  auto r = ranks.find(rank);
  out += r == ranks.end() ? '?' : r->second;
  out += suit.empty() ? '?' : suit[0];
  return out;
}

TableSim::TableSim(SimOptions options)
    : options_(options),
      rng_(options.seed * 0x9E3779B97F4A7C15ull + 7),
      group_(options.frameStep),
      hub_(*group_.SharedClock(), options.seed) {
  hub_.Core().SetDealSeedSource([this] { return NextDealSeed(); });
  for (int i = 0; i < options_.seats; ++i)
    AddPlayer();
}

TableSim::~TableSim() {
  // Devices go first: their last words still reach this observer while it is whole.
  for (auto& p : players_)
    if (p->device)
      group_.Remove(*p->device);
}

cards::DealShuffle::Seed TableSim::NextDealSeed() {
  cards::DealShuffle::Seed seed{};
  for (size_t i = 0; i < seed.size(); i += 8) {
    const uint64_t bits = static_cast<uint64_t>(Uniform() * 0x1.0p53);
    for (size_t k = 0; k < 8; ++k)
      seed[i + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  return seed;
}

double TableSim::Uniform() {
  // splitmix64: the simulation's own choices, apart from every device's.
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

TableSim::Player& TableSim::AddPlayer(std::optional<int32_t> chips, bool plain) {
  auto owned = std::make_unique<Player>();
  Player& p = *owned;
  p.index = static_cast<int>(players_.size());
  char phone[16];
  std::snprintf(phone, sizeof phone, "017%08d", p.index + 1);
  p.phone = phone;
  p.name = "Bot" + std::to_string(p.index + 1);
  players_.push_back(std::move(owned));

  const int32_t balance = chips.value_or(options_.chips);
  backend_.AddAccount(p.phone, balance);
  totals_.initial += balance;

  platform::Device& d = group_.Add(p.name, options_.seed * 1000 + p.index);
  p.device = &d;
  auto link = hub_.CreateLink({options_.latency, options_.latency, options_.jitter});
  p.link = link->Id();
  scenes::PhoneWiring wiring;
  wiring.http = std::make_shared<platform::http::InProcessHttpClient>(
      d.GetClock(), [this](const platform::http::HttpRequest& r) { return backend_.Handle(r); },
      options_.httpLatency);
  std::unique_ptr<net::RoomTransport> transport = std::move(link);
  p.plain = plain;
  if (plain)
    transport = std::make_unique<PlainTransport>(std::move(transport));
  auto tap = std::make_unique<TapTransport>(std::move(transport), static_cast<TapObserver&>(*this),
                                            p.index);
  if (options_.plainSeatData.count(p.index))
    tap->SendSeatDataAsOlderDevices();
  wiring.transport = std::move(tap);
  wiring.apiBaseUrl = kApiBase;
  p.media = scenes::SetUpPhone(d, std::move(wiring)).media;
  // Where a player who leaves the table goes; what the menu offers is not the table's business.
  d.Scenes().Register(1, "MainMenu", [](platform::Device&) {});

  // Signed in, with the stake chosen, on the way to the table.
  auto& login = d.CreateObject("LoginManager").AddComponent<backend::LoginManager>();
  login.phoneNumber = p.phone;
  login.balance = std::to_string(balance);
  login.userName = p.name;
  login.avatarID = p.index % 8;  // each seat its own picture
  d.CreateObject("LoadLevel").AddComponent<lobby::LoadLevel>().startingMoney = options_.stake;
  d.CreateObject("RoomManager").AddComponent<lobby::RoomManager>();
  if (options_.bots) {
    platform::GameObject& botObject = d.CreateObject("Bot");
    d.DontDestroyOnLoad(botObject);
    p.bot = &botObject.AddComponent<bots::TableBot>(options_.policy,
                                                    options_.seed * 7919 + p.index * 31 + 1);
  }
  Connect(p);
  return p;
}

void TableSim::Connect(Player& p) {
  net::NetworkService& n = Net(*p.device);
  // The phones' seeds of private deals follow from the simulation's seed, so a run repeats.
  n.PrivateDeals().seedSource = [this] { return NextDealSeed(); };
  n.SetNickName(p.name);
  n.automaticallySyncScene = true;
  n.ConnectUsingSettings();
}

net::NetworkService& TableSim::Net(platform::Device& device) {
  return *net::NetworkService::Of(device);
}

table::CardTurnManager* TableSim::Table(platform::Device& device) {
  return table::CardTurnManager::turnManager.Get(device);
}

table::PlayerController* TableSim::OwnSeat(platform::Device& device) {
  return scenes::OwnSeat(device);
}

table::PlayerController* TableSim::Seat(platform::Device& device, int32_t seatId) {
  for (auto* s : scenes::Seats(device))
    if (s->SeatId() == seatId)
      return s;
  return nullptr;
}

bool TableSim::Press(platform::Device& device, const std::string& path, bool ownSeat) {
  std::string full = path;
  if (ownSeat) {
    table::PlayerController* seat = OwnSeat(device);
    if (!seat)
      return false;
    full = seat->gameObject().Path() + "/" + path;
  }
  return device.Events().Press(full) == platform::EventSystem::Result::Done;
}

std::vector<TableSim::Player*> TableSim::Present() {
  std::vector<Player*> out;
  for (auto& p : players_)
    if (p->device)
      out.push_back(p.get());
  return out;
}

TableSim::Player* TableSim::Host() {
  for (Player* p : Present())
    if (Net(*p->device).IsMasterClient())
      return p;
  return nullptr;
}

TableSim::Player* TableSim::PlayerOfActor(int32_t actor) {
  for (auto& p : players_)
    if (p->actor == actor && actor != 0)
      return p.get();
  return nullptr;
}

int32_t TableSim::SeatOfActor(int32_t actor) const {
  auto it = seatOfActor_.find(actor);
  return it == seatOfActor_.end() ? 0 : it->second;
}

void TableSim::Leave(Player& p) {
  if (!p.device || p.leaving)
    return;
  p.leaving = true;
  scenes::PressExit(*p.device);
}

void TableSim::HoldAway(Player& p, double seconds, bool comesBack, bool roomSees) {
  if (p.device)
    hub_.HoldAway(p.link, seconds, comesBack, roomSees);
}

void TableSim::SwitchOff(Player& p) {
  if (!p.device)
    return;
  Depart(p);
}

void TableSim::Depart(Player& p) {
  platform::Device* d = p.device;
  ++totals_.departures;
  if (Net(*d).InRoom() ? Net(*d).IsMasterClient() : p.hostWhenLastInRoom)
    ++totals_.hostDepartures;
  if (open_ && std::find(open_->seats.begin(), open_->seats.end(), p.seat) != open_->seats.end())
    open_->departed.insert(p.seat);
  p.device = nullptr;
  p.bot = nullptr;
  p.departedAt = Time();
  ++membership_;
  membershipTime_ = Time();
  group_.Remove(*d);
  const auto present = Present();
  if (options_.departRate > 0 &&
      static_cast<int>(present.size()) + pendingArrivals_ < options_.seats) {
    ++pendingArrivals_;
    arrivals_.push_back(Time() + 2.0 + Uniform() * 6.0);
  }
}

void TableSim::Step() {
  group_.Step();
  Watch();
}

void TableSim::Run(double seconds) {
  const double target = Time() + seconds;
  while (Time() + 1e-9 < target)
    Step();
}

bool TableSim::RunUntil(const std::function<bool()>& done, double maxSeconds) {
  return platform::StepUntil(*this, done, maxSeconds);
}

bool TableSim::RunDeals(int64_t count, double maxSeconds) {
  const size_t target = deals_.size() + static_cast<size_t>(count);
  return RunUntil([&] { return deals_.size() >= target; }, maxSeconds);
}

bool TableSim::WaitSeated(double maxSeconds) {
  return RunUntil(
      [&] {
        auto present = Present();
        for (Player* p : present) {
          if (!OwnSeat(*p->device))
            return false;
          if (scenes::Seats(*p->device).size() != present.size())
            return false;
        }
        return !present.empty();
      },
      maxSeconds);
}

void TableSim::Finish(double maxSeconds) {
  if (open_ && open_->results == 0)
    RunUntil([&] { return !open_ || open_->results > 0; }, maxSeconds);
  if (open_ && open_->results > 0)
    RunUntil([&] { return !open_; }, kRestartSeconds + 1);
  // A deal still being played holds its stakes in the pot; once paid (everyone may have left
  // before it could be closed), the winner's balance and the house cut hold them.
  CheckConservation(nullptr, open_ && open_->payouts == 0 ? open_->pot : 0);
}

void TableSim::Watch() {
  const double now = Time();
  for (auto& owned : players_) {
    Player& p = *owned;
    if (!p.device)
      continue;
    platform::Device& d = *p.device;
    net::NetworkService& n = Net(d);
    if (d.App().QuitRequested()) {
      Depart(p);
      continue;
    }
    if (p.actor == 0) {
      if (n.IsConnectedAndReady() && !n.InRoom() &&
          n.GetState() != net::NetworkService::State::Joining) {
        if (!hub_.Core().HasRoom(kRoomName)) {
          net::RoomOptions room;
          room.maxPlayers = paths::kSeatPositions;
          room.customProperties.Set("Money", std::to_string(options_.stake));
          room.customProperties.Set("Scene", std::string(paths::kSceneName));
          room.customProperties.Set("GameStarted", false);
          if (options_.privateTable) {
            room.customProperties.Set(net::kPrivateRoomKey, true);
            room.lobbyProperties.push_back(net::kPrivateRoomKey);
          }
          room.lobbyProperties = {"Money", "Scene", "GameStarted"};
          n.CreateRoom(kRoomName, std::move(room));
        } else {
          n.JoinRoom(kRoomName);
        }
      }
      continue;
    }
    if (!n.InRoom()) {
      // Left the table: sent home, pressed exit, or the room would not have it.
      Depart(p);
      continue;
    }
    p.hostWhenLastInRoom = n.IsMasterClient();
    if (n.IsMasterClient() && d.Scenes().ActiveIndex() != paths::kBuildIndex &&
        !d.Scenes().IsLoadPending() && !n.IsHoldingMessages())
      n.LoadLevel(paths::kBuildIndex);
    if (p.seat == 0)
      if (auto* seat = OwnSeat(d))
        p.seat = seat->SeatId();
    if (p.leaveAt >= 0 && now >= p.leaveAt) {
      p.leaveAt = -1;
      if (Uniform() < 0.2)
        Depart(p);
      else
        Leave(p);
    }
  }
  // Newcomers take free seats.
  for (size_t i = 0; i < arrivals_.size();) {
    if (now >= arrivals_[i]) {
      arrivals_.erase(arrivals_.begin() + static_cast<long>(i));
      --pendingArrivals_;
      ++totals_.arrivals;
      AddPlayer();
    } else {
      ++i;
    }
  }

  if (open_) {
    if (open_->results == 0 && !open_->stalled && now - open_->startTime > options_.dealTimeLimit) {
      open_->stalled = true;
      ++totals_.stalls;
      open_->stall = "the deal did not end within " + std::to_string(options_.dealTimeLimit) + " s";
    }
    const double closeAfter = open_->payouts > 0 ? kRestartSeconds : kUnpaidCloseSeconds;
    if (open_->results > 0 && now - open_->resultTime > closeAfter)
      CloseDeal();
    lastDealActivity_ = now;
    idleStallCounted_ = false;
  } else {
    int seated = 0;
    if (Player* host = Host())
      seated = static_cast<int>(scenes::Seats(*host->device).size());
    if (seated < 2) {
      lastDealActivity_ = now;
    } else if (!idleStallCounted_ && now - lastDealActivity_ > options_.idleTimeLimit) {
      idleStallCounted_ = true;
      ++totals_.stalls;
    }
  }
}

void TableSim::Created(int player, const net::NetworkCreation& creation) {
  if (creation.templateName == paths::kSeatTemplate) {
    seatOfActor_[net::ActorOfViewId(creation.viewId)] = creation.viewId;
    ++membership_;
    membershipTime_ = Time();
  }
  (void)player;
}

void TableSim::OpenDeal() {
  DealRecord d;
  d.number = totals_.deals + 1;
  d.startTime = Time();
  d.cutsBefore = backend_.Cuts().size();
  d.winsBefore = backend_.Wins().size();
  open_ = std::move(d);
  snapshots_.clear();
  for (const auto& [seat, amount] : early_) {
    open_->stakes[seat] += amount;
    open_->pot += amount;
    open_->stakeLog.push_back({seat, amount, false});
  }
  early_.clear();
  if (options_.departRate <= 0)
    return;
  for (Player* p : Present())
    if (!p->leaving && p->leaveAt < 0 && Uniform() < options_.departRate)
      p->leaveAt = Time() + Uniform() * 15.0;
}

void TableSim::Sent(int player, const net::RemoteCall& c) {
  Record(player, c);
  if (onSent)
    onSent(*players_.at(player), c);
}

void TableSim::Record(int player, const net::RemoteCall& c) {
  const std::string& name = c.name;
  if (name == "StartGameRPC") {
    if (open_)
      CloseDeal();
    startPending_ = true;
    early_.clear();
    return;
  }
  if (startPending_ && !open_ && (name == "Raise" || name == "RaiseMoneyFromSideShow")) {
    // At a private table the cards come a round trip after the start: a stake made in between
    // is the new deal's, as it is on every device.
    early_.emplace_back(c.viewId, IntArg(c, 0));
    return;
  }
  if (name == "SyncPlayerCardData") {
    if (!open_ || startPending_) {
      if (open_)
        CloseDeal();
      OpenDeal();
      startPending_ = false;
    }
    DealBook::Card(*open_, SeatOfActor(ParseSeat(StrArg(c, 0))), c);
    return;
  }
  if (!open_)
    return;
  DealRecord& d = *open_;
  if (name == "Raise" || name == "RaiseMoneyFromSideShow") {
    const int32_t amount = IntArg(c, 0);
    DealBook::Stake(d, c.viewId, amount);
    const bool charge = name == "RaiseMoneyFromSideShow";
    d.stakeLog.push_back({c.viewId, amount, charge});
    // The first stake a side-show requester makes after the fold pays for it.
    for (auto& ss : d.sideShowLog)
      if (ss.requester == c.viewId && ss.folded != 0 && ss.chargeIndex < 0) {
        ss.chargeIndex = static_cast<int>(d.stakeLog.size()) - 1;
        const bool won = ss.folded == ss.asked;
        if (charge == won)
          d.divergences.push_back(
              "side-show requester " + std::to_string(ss.requester) +
              (won ? " won but paid a side-show charge" : " lost but made a call"));
      }
  } else if (name == "FindCurrentTrunPlayer") {
    ++d.turns;
    d.turnOrder.push_back(IntArg(c, 0));
  } else if (name == "CallSeen") {
    ++d.seen;
  } else if (name == "Fold") {
    ++d.packs;
  } else if (name == "AutoFold") {
    ++d.autoPacks;
  } else if (name == "PerformSideshow") {
    ++d.sideShows;
    d.sideShowLog.push_back({SeatOfActor(IntArg(c, 0)), SeatOfActor(IntArg(c, 1)), 0, -1});
  } else if (name == "FoldFromSideShow1") {
    const int32_t folded = IntArg(c, 0);
    for (auto it = d.sideShowLog.rbegin(); it != d.sideShowLog.rend(); ++it) {
      if (it->folded != 0 || (folded != it->requester && folded != it->asked))
        continue;
      it->folded = folded;
      const int beats = Beats(d.hands[it->requester], d.hands[it->asked]);
      const int32_t loser = beats == 1 ? it->asked : it->requester;
      if (beats != 0 && folded != loser)
        d.divergences.push_back("side show " + std::to_string(it->requester) + " against " +
                                std::to_string(it->asked) + " packed " + std::to_string(folded) +
                                ", but the hands say " + std::to_string(loser));
      break;
    }
  } else if (name == "SetShowWinner") {
    const int32_t named = IntArg(c, 0);
    const int beats = Beats(d.hands[d.showRequester], d.hands[d.showAsked]);
    const int32_t expected = beats == 1 ? d.showRequester : d.showAsked;
    if (beats != 0 && named != expected)
      d.divergences.push_back("show " + std::to_string(d.showRequester) + " against " +
                              std::to_string(d.showAsked) + " named " + std::to_string(named) +
                              ", but the hands say " + std::to_string(expected));
  } else if (name == "UpdatedPerformShow") {
    d.showRequester = SeatOfActor(IntArg(c, 0));
    d.showAsked = SeatOfActor(IntArg(c, 1));
  } else if (name == "DisplaySideShowCard") {
    DealBook::Result(d, ParseSeat(StrArg(c, 0)), Time());
  } else if (name == "UpdatedWinnerPrice") {
    ++d.payouts;
    // A payout to the host's own seat runs on the host inside the send.
    if (SeatOfActor(players_.at(player)->actor) == ParseSeat(StrArg(c, 2)))
      d.winnerReceived = true;
    DealBook::Payout(d, c, ParseSeat(StrArg(c, 2)));
    // Owed to the winner until its device takes it: one whose link is down takes it when it is
    // back, or has it filed when its seat goes.
    if (d.payouts == 1 && !d.winnerReceived)
      owed_.push_back({ParseSeat(StrArg(c, 2)), d.paid, d.number});
  } else if (name == "ClearCardRPC" && d.results > 0) {
    // The host's own copy, just before it is cleared.
    bool taken = false;
    for (const auto& s : snapshots_)
      taken |= s.player == player;
    if (!taken)
      snapshots_.push_back(Take(player));
  }
}

void TableSim::Arrived(int player, const net::ServiceMessage& message) {
  if (const auto* joined = std::get_if<net::JoinedRoom>(&message)) {
    players_.at(player)->actor = joined->localActor;
    return;
  }
  if (std::holds_alternative<net::PlayerLeft>(message)) {
    ++membership_;
    membershipTime_ = Time();
    return;
  }
  // This build's devices get their cards signed; a device of an older protocol, without.
  std::optional<net::PrivateDealCards> unsealed;
  const auto* cards = std::get_if<net::PrivateDealCards>(&message);
  if (const auto* sealed = std::get_if<net::PrivateDealSealedCards>(&message))
    cards = &unsealed.emplace(
        net::PrivateDealCards{sealed->deal, sealed->dealt, sealed->seat, sealed->cards});
  if (cards) {
    // A private deal opens with the dealer's cards, each device's own reaching the harness.
    if (!open_ || startPending_ || open_->privateDeal != cards->deal) {
      if (open_)
        CloseDeal();
      OpenDeal();
      startPending_ = false;
      open_->privateDeal = cards->deal;
      open_->seats = cards->dealt;
      std::sort(open_->seats.begin(), open_->seats.end());
    }
    if (cards->seat != 0 && cards->cards.size() == 3) {
      std::string hand;
      for (uint8_t index : cards->cards) {
        const auto face = cards::DealRecord::PackCard(index);
        if (!hand.empty())
          hand += ' ';
        hand += ShortCard(std::string(cards::CardRankName(face.rank)),
                          std::string(cards::CardSuitName(face.suit)));
      }
      open_->hands[cards->seat] = hand;
    }
    return;
  }
  const auto* arrived = std::get_if<net::RemoteCallArrived>(&message);
  if (arrived && arrived->call && arrived->call->name == "UpdatedWinnerPrice" &&
      SeatOfActor(players_.at(player)->actor) == ParseSeat(StrArg(*arrived->call, 2)))
    std::erase_if(owed_, [&](const Owed& o) {
      if (o.seat != ParseSeat(StrArg(*arrived->call, 2)))
        return false;
      if (open_ && o.deal != open_->number)
        ++open_->lateWins;
      return true;
    });
  if (!arrived || !arrived->call || !open_)
    return;
  const net::RemoteCall& c = *arrived->call;
  if (c.name == "UpdatedWinnerPrice") {
    if (SeatOfActor(players_.at(player)->actor) == ParseSeat(StrArg(c, 2)))
      open_->winnerReceived = true;
  } else if (c.name == "ClearCardRPC" && open_->results > 0) {
    for (const auto& s : snapshots_)
      if (s.player == player)
        return;
    snapshots_.push_back(Take(player));
  }
}

TableSim::Snapshot TableSim::Take(int player) {
  Snapshot s;
  s.player = player;
  s.membership = membership_;
  // A seat that has just come or gone may not have reached every device yet.
  s.settled = Time() - membershipTime_ > 1.0;
  platform::Device* d = players_.at(player)->device;
  table::CardTurnManager* tm = d ? Table(*d) : nullptr;
  if (!tm)
    return s;
  for (auto* seat : scenes::Seats(*d)) {
    s.seats.push_back(seat->SeatId());
    // A seat whose chips this device cannot know (its device announced none) has no count here
    // to agree on.
    if (seat->isMine || seat->chipsKnown)
      s.chips[seat->SeatId()] = seat->myChips;
  }
  s.lastTurn = tm->lastPlayerID;
  s.pot = tm->totalChips;
  // The seat the device took the result for: a winner paid and gone at once takes its seat
  // object with it on each device as its leave arrives there, in no set order with the close.
  s.winner = tm->winnerSeatId;
  return s;
}

void TableSim::CheckConservation(DealRecord* deal, int64_t inPlay) {
  // A payout still on its way to a seat that is away is the winner's once its device takes it,
  // or filed once the seat goes; whichever device files it does so on its next frames.
  std::erase_if(owed_, [&](const Owed& o) {
    for (const auto& p : players_)
      if (p->seat == o.seat)
        return !p->device && Time() - p->departedAt > 1.0;
    return true;
  });
  for (const Owed& o : owed_)
    inPlay += o.amount;
  totals_.balances = backend_.BalancesTotal();
  totals_.cuts = backend_.CutsTotal();
  totals_.unpaidReported = backend_.UnpaidTotal();
  const int64_t accounted = totals_.balances + static_cast<int64_t>(std::llround(totals_.cuts)) +
                            totals_.unpaidReported + totals_.abandoned + inPlay;
  totals_.lost = totals_.initial - accounted;
  if (accounted != totals_.initial) {
    if (totals_.conserved || deal) {
      std::string what = "chips not conserved: balances " + std::to_string(totals_.balances) +
                         " + cuts " + std::to_string(totals_.cuts) + " + unpaid reported " +
                         std::to_string(totals_.unpaidReported) + " + abandoned " +
                         std::to_string(totals_.abandoned) + " + in play " +
                         std::to_string(inPlay) + " != " + std::to_string(totals_.initial);
      if (deal)
        deal->conservation = what;
    }
    totals_.conserved = false;
  }
}

void TableSim::CloseDeal() {
  DealRecord d = std::move(*open_);
  open_.reset();
  startPending_ = false;
  d.closeTime = Time();
  auto fault = [&](std::string what) { d.divergences.push_back(std::move(what)); };

  // Everyone dealt in left before the deal had a result: there is nobody to pay, the pot is gone
  // with them, and the table going back to waiting is how such a deal ends.
  const bool abandoned = d.results == 0 && !d.seats.empty() && d.departed.size() == d.seats.size();
  if (abandoned) {
    d.unpaid = d.pot;
    totals_.abandoned += d.pot;
  } else if (d.results == 0 && !d.stalled) {
    d.stalled = true;
    ++totals_.stalls;
    d.stall = "the next deal started before this one ended";
  }
  DealBook::CheckPaid(d);
  Player* winner = nullptr;
  for (auto& p : players_)
    if (p->seat == d.winner && d.winner != 0)
      winner = p.get();
  if (d.payouts >= 1) {
    if (!d.winnerReceived) {
      // The winner left before its device could take the payout: the pot is gone with it.
      d.unpaid = d.paid;
    }
  } else if (d.results >= 1) {
    if (winner && winner->device) {
      fault("the winner " + std::to_string(d.winner) + " is at the table but was not paid");
    } else {
      // The host files it as an unpaid win: the house keeps its cut, the winner is owed the rest.
      d.unpaid = d.pot - ExpectedCut(d.pot);
    }
  }

  // The house's cut and the win go to the backend once each, with the amounts of the payout.
  const size_t cuts = backend_.Cuts().size() - d.cutsBefore;
  size_t wins = backend_.Wins().size() - d.winsBefore;
  // The reports of earlier deals' payouts taken late come in this deal's time.
  if (wins < static_cast<size_t>(d.lateWins))
    fault("a payout taken late was reported " + std::to_string(wins) + " times, expected " +
          std::to_string(d.lateWins));
  wins -= std::min(wins, static_cast<size_t>(d.lateWins));
  if (d.payouts >= 1) {
    if (cuts != 1)
      fault("the cut was reported " + std::to_string(cuts) + " times");
    else if (backend_.Cuts().back().amount != static_cast<double>(d.cut))
      fault("the cut was reported as " + std::to_string(backend_.Cuts().back().amount) +
            ", the payout kept " + std::to_string(d.cut));
    if (d.winnerReceived && wins != 1)
      fault("the win was reported " + std::to_string(wins) + " times");
    else if (wins == 1 && d.lateWins == 0 && backend_.Wins().back().amount != d.paid)
      fault("the win was reported as " + std::to_string(backend_.Wins().back().amount) +
            ", the payout was " + std::to_string(d.paid));
  } else if (d.results >= 1 && d.unpaid > 0 && cuts <= 1 && wins == 0) {
    // An unpaid pot: its cut is reported with the record, unless nobody was left to file it.
    if (cuts == 1 && backend_.Cuts().back().amount != static_cast<double>(ExpectedCut(d.pot)))
      fault("the cut of an unpaid pot of " + std::to_string(d.pot) + " was reported as " +
            std::to_string(backend_.Cuts().back().amount));
  } else if (cuts != 0 || wins != 0) {
    fault("a deal nobody was paid for reported " + std::to_string(cuts) + " cuts and " +
          std::to_string(wins) + " wins");
  }

  // Every device still here that took part in a private deal has checked it once revealed.
  if (d.privateDeal != 0)
    for (Player* p : Present()) {
      const auto* seen = Net(*p->device).PrivateDeals().Find(d.privateDeal);
      if (!seen)
        continue;  // sat down after it
      d.dealerWait += seen->dealerWait;
      const std::string who = "device of player " + std::to_string(p->index);
      if (seen->check == net::PrivateDealClient::Check::Verified) {
        ++d.verified;
      } else if (seen->check == net::PrivateDealClient::Check::Failed) {
        ++d.failedChecks;
        fault(who + ": private deal " + std::to_string(d.privateDeal) +
              " failed its check: " + seen->failure);
      } else if (d.results > 0) {
        ++d.failedChecks;
        fault(who + ": private deal " + std::to_string(d.privateDeal) + " was never revealed");
      }
    }
  totals_.verified += d.verified;
  totals_.failedChecks += d.failedChecks;
  if (d.privateDeal != 0) {
    ++totals_.privateDeals;
    totals_.dealerWait += d.dealerWait;
  }

  // Every device that played the deal agrees on it.
  std::set<int32_t> dealt(d.seats.begin(), d.seats.end());
  const Snapshot* first = nullptr;
  for (const auto& s : snapshots_) {
    const int32_t own = SeatOfActor(players_.at(s.player)->actor);
    if (!dealt.count(own))
      continue;  // arrived during the deal: it saw only part of it
    std::map<int32_t, int64_t> chips;
    for (const auto& [seat, c] : s.chips)
      if (dealt.count(seat))
        chips[seat] = c;
    const std::string who = "device of seat " + std::to_string(own);
    if (s.pot != d.pot)
      fault(who + " shows a pot of " + std::to_string(s.pot) + ", the stakes were " +
            std::to_string(d.pot) + " (" + Describe(d.stakes) + ")");
    if (!first) {
      first = &s;
      for (const auto& [seat, c] : chips)
        d.chips[seat] = c;
      continue;
    }
    if (s.lastTurn != first->lastTurn)
      fault(who + " last gave the turn to " + std::to_string(s.lastTurn) + ", another device to " +
            std::to_string(first->lastTurn));
    if (s.winner != first->winner)
      fault(who + " has winner " + std::to_string(s.winner) + ", another device " +
            std::to_string(first->winner));
    if (s.settled && first->settled && s.membership == first->membership && s.seats != first->seats)
      fault(who + " seats differ from another device's");
    for (const auto& [seat, c] : chips) {
      auto it = first->chips.find(seat);
      if (it != first->chips.end() && it->second != c)
        fault(who + " holds " + std::to_string(c) + " chips for seat " + std::to_string(seat) +
              ", another device " + std::to_string(it->second) + " (" + Describe(chips) + ")");
    }
  }
  snapshots_.clear();

  // The backend speaks the contract strictly: a request it cannot read is the client's fault.
  for (; rejectedSeen_ < backend_.Rejected().size(); ++rejectedSeen_)
    d.refused.push_back(backend_.Rejected()[rejectedSeen_]);

  CheckConservation(&d);
  totals_.divergences += static_cast<int>(d.divergences.size());
  totals_.refused += static_cast<int>(d.refused.size());
  ++totals_.deals;
  deals_.push_back(std::move(d));
  if (onDeal)
    onDeal(deals_.back());
}

}  // namespace sim
