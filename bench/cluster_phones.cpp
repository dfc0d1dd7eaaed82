// cluster_phones: phones at tables spread over the nodes of a relay cluster, through the device's
// own relay transport (redirects, claim revisions and all), for fault campaigns and lobby timing.
//
// Tables mode (the default): TABLES tables of SEATS phones. Each phone connects to a node picked
// at random; a table's first phone creates it where it is, the others ask for it on their own
// node and are sent to its holder. Seated phones send chip transfers to the others (RATE a
// second); every phone books every transfer it sees. A table whose phone loses its connection
// has ended: all of its phones leave and sit down again at a new table of the same seats. At the
// end, one JSON line per table sitting (with the time it ended, as milliseconds of the wall
// clock) and a summary: for each sitting that never ended, every
// phone's books must agree and no transfer may be missing; and the phones of one sitting must
// all have been served by one node.
//
// Split tables (--first-seat K, --phones N): this process runs only seats K..K+N-1 of each table,
// the others are other processes' (phones in other network namespaces, whose links a fault test
// cuts). Phones of seat 0 create the tables; the rest join. A table is never sat down again: a
// phone whose player leaves books it and plays on with the rest, and a phone whose connection
// goes says so and stops. At the end one JSON line per phone (its books, the last transfer seen
// from each player, the departures it saw, its link's drops and resumes), for the caller to set
// beside the other processes' lines, and a summary.
//
// Lobby mode (--lobby-expect N): one phone in the lobby of --urls' first node; prints the
// wall-clock millisecond at which it first lists N rooms named --prefix..., and at which it
// lists none again, then exits.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay_load_ledger.h"
#include "platform/cli/CliMain.h"
#include "platform/net/RelayUrl.h"
#include "platform/net/relay/RelayTransport.h"

using namespace platform::net;
using Clock = std::chrono::steady_clock;

namespace {

double WallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Settings {
  std::vector<std::string> urls;
  int tables = 6;
  int seats = 3;
  double seconds = 10;
  double rate = 4;
  std::string prefix = "t";
  uint64_t seed = 1;
  double drain = 1.5;
  int lobbyExpect = 0;
  double lobbyTimeout = 60;
  int firstSeat = 0;  // split tables: the first seat this process runs
  int phones = 0;     // split tables: seats this process runs (0: the rest)
  bool Split() const { return firstSeat > 0 || phones < seats; }
};

struct Phone {
  std::unique_ptr<RelayTransport> link;
  enum class State { Off, Connecting, Asking, Seated, Gone } state = State::Off;
  bench::SeatLedger seat;                   // who sits there, and their chips as seen here
  std::map<ActorNumber, int32_t> lastFrom;  // the last transfer number seen from each actor
  int32_t sent = 0;
  int64_t gaps = 0;
  std::string node;
  double nextSend = 0;
  int refusals = 0;
  // Split tables: players seen to leave, and why this phone's own connection went.
  std::vector<ActorNumber> departed;
  std::vector<ActorNumber> leftAtEnd;  // after this phone stopped sending: others ending their runs
  std::string goneReason;
  RelayResumeStats resume;
};

struct Sitting {
  std::string room;
  double startedMs = 0, seatedMs = 0, endedMs = 0;
  bool ended = false;
  std::string reason;
  std::set<std::string> nodes;
  bool seatedAll = false;
};

class Table {
 public:
  Table(const Settings& s, int index, std::mt19937_64& rng)
      : s_(s), index_(index), rng_(rng), phones_(static_cast<size_t>(s.phones)) {}

  void Start(double now) {
    sittings_.push_back({});
    auto& sit = sittings_.back();
    // Every sitting of a table asks for the same room, wherever its first phone is: after a
    // node has gone, another may claim it, and two nodes must never serve it at once.
    sit.room = s_.prefix + std::to_string(index_);
    sit.startedMs = WallMs();
    for (auto& p : phones_)
      p = Phone{};
    // Joiners of a table another process creates ask at once; the script starts them after it.
    for (size_t i = 0; i < (s_.firstSeat > 0 ? phones_.size() : 1); ++i)
      Connect(i);
    restartAt_ = -1;
    (void)now;
  }

  void Step(double now, bool sending) {
    playing_ = sending;
    if (restartAt_ >= 0) {
      if (now >= restartAt_)
        Start(now);
      return;
    }
    auto& sit = sittings_.back();
    for (size_t i = 0; i < phones_.size(); ++i) {
      auto& p = phones_[i];
      if (!p.link)
        continue;
      ServiceMessage m;
      while (p.link && p.link->Receive(m))
        if (!Take(i, m, now))
          return End(now, ReasonOf(m));
      // Transfers start once every seat is taken, so every phone books all of them.
      if (p.state == Phone::State::Seated && sit.seatedAll && sending && now >= p.nextSend &&
          !p.seat.Others().empty())
        Send(p, now);
    }
    if (!sit.seatedAll) {
      bool all = true;
      for (auto& p : phones_)
        all = all && p.state == Phone::State::Seated &&
              (!s_.Split() || p.seat.Others().size() + 1 >= static_cast<size_t>(s_.seats));
      sit.seatedAll = all;
      if (all)
        sit.seatedMs = WallMs();
    }
  }

  void Drain() {
    playing_ = false;
    for (size_t i = 0; i < phones_.size(); ++i) {
      ServiceMessage m;
      while (phones_[i].link && phones_[i].link->Receive(m))
        if (!Take(i, m, 0)) {
          End(0, ReasonOf(m));
          return;
        }
    }
  }

  // Books of the sitting now under way: do all phones agree and is nothing missing?
  nlohmann::ordered_json Report(bool last) const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (size_t k = 0; k < sittings_.size(); ++k) {
      const auto& sit = sittings_[k];
      nlohmann::ordered_json j{
          {"table", index_},
          {"room", sit.room},
          {"nodes", std::vector<std::string>(sit.nodes.begin(), sit.nodes.end())},
          {"seated_all", sit.seatedAll},
          {"seated_ms", sit.seatedMs},
          {"ended", sit.ended}};
      if (sit.ended) {
        j["reason"] = sit.reason;
        j["ended_ms"] = sit.endedMs;
      }
      if (last && k + 1 == sittings_.size() && !sit.ended && sit.seatedAll) {
        bool agree = true;
        int64_t missing = 0, gaps = 0, sum = 0, transfers = 0;
        for (const auto& p : phones_) {
          agree = agree && p.seat.Net() == phones_.front().seat.Net();
          gaps += p.gaps;
          transfers += p.sent;
          for (const auto& q : phones_)
            if (&q != &p) {
              auto it = p.lastFrom.find(q.seat.Self());
              const int32_t seen = it == p.lastFrom.end() ? 0 : it->second;
              missing += q.sent - seen;
            }
        }
        sum = phones_.front().seat.Sum();
        j["books_agree"] = agree;
        j["missing"] = missing;
        j["gaps"] = gaps;
        j["chips_sum"] = sum;
        j["transfers"] = transfers;
      }
      out.push_back(j);
    }
    return out;
  }
  // Split tables: each phone's own line.
  nlohmann::ordered_json PhoneReport() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    const auto& sit = sittings_.back();
    for (size_t i = 0; i < phones_.size(); ++i) {
      const auto& p = phones_[i];
      nlohmann::ordered_json book = nlohmann::ordered_json::object(),
                             last = nlohmann::ordered_json::object();
      for (const auto& [actor, net] : p.seat.Net())
        book[std::to_string(actor)] = net;
      for (const auto& [actor, n] : p.lastFrom)
        last[std::to_string(actor)] = n;
      const auto resume = p.link ? p.link->ResumeStats() : p.resume;
      double catchUp = 0;
      for (double c : resume.catchUpSeconds)
        catchUp = std::max(catchUp, c);
      const char* state = p.state == Phone::State::Seated ? "seated"
                          : p.state == Phone::State::Gone ? "gone"
                                                          : "unseated";
      nlohmann::ordered_json j{{"table", index_},
                               {"room", sit.room},
                               {"seat", s_.firstSeat + static_cast<int>(i)},
                               {"actor", p.seat.Self()},
                               {"state", state},
                               {"seated_all", sit.seatedAll},
                               {"sent", p.sent},
                               {"gaps", p.gaps},
                               {"book", book},
                               {"last_from", last},
                               {"departed", p.departed},
                               {"left_at_end", p.leftAtEnd},
                               {"resume",
                                {{"drops", resume.drops},
                                 {"resumed", resume.resumed},
                                 {"not_resumed", resume.notResumed},
                                 {"replayed", resume.replayed},
                                 {"catch_up_ms_max", catchUp * 1000}}}};
      if (!p.goneReason.empty())
        j["reason"] = p.goneReason;
      out.push_back(j);
    }
    return out;
  }
  const std::vector<Sitting>& Sittings() const { return sittings_; }
  int Refusals() const {
    int n = 0;
    for (const auto& p : phones_)
      n += p.refusals;
    return n;
  }

 private:
  static std::string ReasonOf(const ServiceMessage& m) {
    if (auto* d = std::get_if<Disconnected>(&m))
      return d->reason;
    if (auto* f = std::get_if<CreateRoomFailed>(&m))
      return "create failed: " + f->message;
    if (auto* f = std::get_if<JoinRoomFailed>(&m))
      return "join failed: " + f->message;
    if (std::holds_alternative<PlayerLeft>(m))
      return "a player left";
    return "left the room";
  }

  void Connect(size_t i) {
    auto& p = phones_[i];
    RelayTransportOptions o;
    o.url = s_.urls[std::uniform_int_distribution<size_t>(0, s_.urls.size() - 1)(rng_)];
    o.connectTimeout = 2;
    o.warn = [&p](const std::string& w) {
      if (w.find("no longer holds") != std::string::npos)
        ++p.refusals;
    };
    p.link = std::make_unique<RelayTransport>(o);
    p.state = Phone::State::Connecting;
    p.link->Send(ConnectRequest{});
  }

  // False when the sitting has ended for this phone.
  bool Take(size_t i, const ServiceMessage& m, double now) {
    auto& p = phones_[i];
    auto& sit = sittings_.back();
    if (s_.Split()) {
      // A player leaving is part of the table's play; a phone's own loss ends only that phone.
      if (const auto* l = std::get_if<PlayerLeft>(&m)) {
        (playing_ ? p.departed : p.leftAtEnd).push_back(l->actor);
        p.seat.Take(m);
        return true;
      }
      if (std::holds_alternative<Disconnected>(m) || std::holds_alternative<CreateRoomFailed>(m) ||
          std::holds_alternative<JoinRoomFailed>(m) || std::holds_alternative<LeftRoom>(m)) {
        p.goneReason = ReasonOf(m);
        p.resume = p.link->ResumeStats();
        p.link.reset();
        p.state = Phone::State::Gone;
        return true;
      }
    }
    if (std::holds_alternative<Disconnected>(m) || std::holds_alternative<CreateRoomFailed>(m) ||
        std::holds_alternative<JoinRoomFailed>(m) || std::holds_alternative<LeftRoom>(m) ||
        std::holds_alternative<PlayerLeft>(m))
      return false;
    if (std::holds_alternative<ConnectedToMaster>(m) && p.state == Phone::State::Connecting) {
      p.state = Phone::State::Asking;
      if (i == 0 && s_.firstSeat == 0) {
        RoomOptions o;
        o.maxPlayers = s_.seats;
        p.link->Send(CreateRoomRequest{sit.room, o});
      } else {
        p.link->Send(JoinRoomRequest{sit.room});
      }
    } else if (std::holds_alternative<JoinedRoom>(m)) {
      p.state = Phone::State::Seated;
      p.seat.Take(m);
      p.node = p.link->CurrentUrl();
      sit.nodes.insert(p.node);
      p.nextSend = now + 0.2;
      // The others sit down once the table exists.
      if (i == 0 && s_.firstSeat == 0)
        for (size_t k = 1; k < phones_.size(); ++k)
          Connect(k);
    } else if (std::holds_alternative<PlayerEntered>(m)) {
      p.seat.Take(m);
    } else if (auto* c = std::get_if<RemoteCallArrived>(&m)) {
      const auto& call = *c->call;
      if (call.name != "T" || call.args.size() != 3)
        return true;
      const auto* to = std::get_if<int32_t>(&call.args[0]);
      const auto* amount = std::get_if<int32_t>(&call.args[1]);
      const auto* number = std::get_if<int32_t>(&call.args[2]);
      if (!to || !amount || !number)
        return true;
      p.seat.Transfer(call.senderActor, *to, *amount);
      auto it = p.lastFrom.emplace(call.senderActor, 0).first;
      if (*number != it->second + 1)
        ++p.gaps;
      it->second = *number;
    }
    return true;
  }

  void Send(Phone& p, double now) {
    auto call = std::make_shared<RemoteCall>();
    call->viewId = p.seat.Self() * kViewIdsPerActor + 1;
    call->name = "T";
    const auto& others = p.seat.Others();
    const ActorNumber to =
        others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng_)];
    const int32_t amount = std::uniform_int_distribution<int32_t>(1, 50)(rng_);
    call->args = {to, amount, ++p.sent};
    call->target = RpcTarget::Others;
    p.seat.Transfer(p.seat.Self(), to, amount);
    p.link->Send(RemoteCallRequest{call});
    p.nextSend = now + 1.0 / s_.rate;
  }

  void End(double now, const std::string& reason) {
    auto& sit = sittings_.back();
    sit.ended = true;
    sit.reason = reason;
    sit.endedMs = WallMs();
    for (auto& p : phones_)
      p.link.reset();  // leaving: every other phone of the table goes too
    restartAt_ = now + 0.3;
  }

  const Settings& s_;
  int index_;
  std::mt19937_64& rng_;
  std::vector<Phone> phones_;
  std::vector<Sitting> sittings_;
  double restartAt_ = -1;
  bool playing_ = true;  // false once the run has stopped sending and only reads what is left
};

// Split tables: every phone's line, and what this process saw in all. Whether the tables'
// books agree is for the caller to judge, with every process's lines; a phone that saw a
// transfer twice or out of order fails here already.
int SplitSummary(const Settings& s, const std::vector<std::unique_ptr<Table>>& tables) {
  int phones = 0, gone = 0, unseated = 0;
  int64_t gaps = 0, departures = 0, transfers = 0;
  uint64_t drops = 0, resumed = 0, notResumed = 0, replayed = 0;
  for (const auto& t : tables)
    for (const auto& line : t->PhoneReport()) {
      std::cout << line.dump() << "\n";
      ++phones;
      gone += line["state"] == "gone";
      unseated += line["state"] == "unseated";
      gaps += line["gaps"].get<int64_t>();
      departures += static_cast<int64_t>(line["departed"].size());
      transfers += line["sent"].get<int64_t>();
      const auto& r = line["resume"];
      drops += r["drops"].get<uint64_t>();
      resumed += r["resumed"].get<uint64_t>();
      notResumed += r["not_resumed"].get<uint64_t>();
      replayed += r["replayed"].get<uint64_t>();
    }
  nlohmann::ordered_json summary{{"summary", true},
                                 {"first_seat", s.firstSeat},
                                 {"phones", phones},
                                 {"gone", gone},
                                 {"unseated_at_end", unseated},
                                 {"departures_seen", departures},
                                 {"transfers", transfers},
                                 {"gaps", gaps},
                                 {"drops", drops},
                                 {"resumed", resumed},
                                 {"not_resumed", notResumed},
                                 {"replayed", replayed}};
  std::cout << summary.dump() << std::endl;
  return gaps == 0 ? 0 : 1;
}

int Tables(const Settings& s) {
  std::mt19937_64 rng(s.seed);
  std::vector<std::unique_ptr<Table>> tables;
  const auto start = Clock::now();
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  for (int i = 0; i < s.tables; ++i) {
    tables.push_back(std::make_unique<Table>(s, i, rng));
    tables.back()->Start(0);
  }
  while (now() < s.seconds) {
    for (auto& t : tables)
      t->Step(now(), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Nothing more is sent; what is on its way arrives.
  const double until = now() + s.drain;
  while (now() < until) {
    for (auto& t : tables)
      t->Step(now(), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (s.Split())
    return SplitSummary(s, tables);
  nlohmann::ordered_json summary{{"summary", true}};
  int sittings = 0, ended = 0, split = 0, disagree = 0, incomplete = 0, refusals = 0;
  int64_t missing = 0, transfers = 0, unbalanced = 0;
  std::map<std::string, int> reasons;
  for (auto& t : tables) {
    for (const auto& line : t->Report(true)) {
      std::cout << line.dump() << "\n";
      ++sittings;
      if (line["ended"].get<bool>()) {
        ++ended;
        ++reasons[line["reason"].get<std::string>()];
      }
      if (line["nodes"].size() > 1)
        ++split;
      if (line.contains("books_agree")) {
        disagree += line["books_agree"].get<bool>() ? 0 : 1;
        missing += line["missing"].get<int64_t>() + line["gaps"].get<int64_t>();
        transfers += line["transfers"].get<int64_t>();
        unbalanced += line["chips_sum"].get<int64_t>() != 0;
      } else if (!line["ended"].get<bool>()) {
        ++incomplete;  // still sitting down when the run ended
      }
    }
    refusals += t->Refusals();
  }
  summary["sittings"] = sittings;
  summary["ended"] = ended;
  summary["reasons"] = reasons;
  summary["split_sittings"] = split;  // one table's phones served by two nodes
  summary["books_disagree"] = disagree;
  summary["missing"] = missing;
  summary["unbalanced"] = unbalanced;
  summary["transfers"] = transfers;
  summary["unseated_at_end"] = incomplete;
  summary["stale_refusals"] = refusals;
  std::cout << summary.dump() << std::endl;
  return split == 0 && disagree == 0 && missing == 0 && unbalanced == 0 ? 0 : 1;
}

int Lobby(const Settings& s) {
  RelayTransportOptions o;
  o.url = s.urls.front();
  RelayTransport link(o);
  link.Send(ConnectRequest{});
  std::map<std::string, RoomInfo> rooms;
  size_t listed = 0;
  bool complete = false;
  const auto start = Clock::now();
  auto count = [&] {
    size_t n = 0;
    for (const auto& [name, r] : rooms)
      n += name.rfind(s.prefix, 0) == 0;
    return n;
  };
  while (std::chrono::duration<double>(Clock::now() - start).count() < s.lobbyTimeout) {
    ServiceMessage m;
    bool changed = false;
    while (link.Receive(m)) {
      if (std::holds_alternative<ConnectedToMaster>(m)) {
        link.Send(JoinLobbyRequest{});
      } else if (auto* c = std::get_if<RoomListChanges>(&m)) {
        if (c->reset)
          rooms.clear();
        for (const auto& r : *c->rooms) {
          if (r.removed)
            rooms.erase(r.name);
          else
            rooms[r.name] = r;
        }
        changed = true;
      } else if (auto* d = std::get_if<Disconnected>(&m)) {
        std::cout << nlohmann::json{{"error", d->reason}}.dump() << std::endl;
        return 1;
      }
    }
    if (changed) {
      listed = count();
      if (!complete && listed >= static_cast<size_t>(s.lobbyExpect)) {
        complete = true;
        std::cout << nlohmann::json{{"complete_ms", WallMs()}, {"rooms", listed}}.dump()
                  << std::endl;
      } else if (complete && listed == 0) {
        std::cout << nlohmann::json{{"gone_ms", WallMs()}}.dump() << std::endl;
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::cout << nlohmann::json{{"timeout", true}, {"rooms", count()}}.dump() << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string urls;
  CLI::App cli{"Phones at tables over a relay cluster, through the device's relay transport",
               "cluster_phones"};
  cli.add_option("--urls", urls, "the nodes, ws://HOST:PORT,ws://...")->required();
  cli.add_option("--tables", s.tables)->check(CLI::Range(1, 2000))->capture_default_str();
  cli.add_option("--seats", s.seats)->check(CLI::Range(2, 6))->capture_default_str();
  cli.add_option("--seconds", s.seconds)->check(CLI::Range(0.5, 3600.0))->capture_default_str();
  cli.add_option("--rate", s.rate, "transfers a second per phone")
      ->check(CLI::Range(0.1, 100.0))
      ->capture_default_str();
  cli.add_option("--prefix", s.prefix, "room names start with it")->capture_default_str();
  cli.add_option("--seed", s.seed)->capture_default_str();
  cli.add_option("--drain", s.drain, "seconds to read after the last transfer")
      ->check(CLI::Range(0.0, 60.0))
      ->capture_default_str();
  cli.add_option("--lobby-expect", s.lobbyExpect,
                 "lobby mode: time until N rooms named PREFIX... are listed, and gone again")
      ->check(CLI::Range(1, 1000000));
  cli.add_option("--lobby-timeout", s.lobbyTimeout)->capture_default_str();
  cli.add_option("--first-seat", s.firstSeat,
                 "split tables: the first seat of each table this process runs (above 0: the "
                 "tables are created by the process that runs seat 0)")
      ->check(CLI::Range(0, 5));
  cli.add_option("--phones", s.phones, "split tables: seats of each table this process runs")
      ->check(CLI::Range(1, 6));
  int exitCode = platform::cli::kExitOk;
  cli.callback([&] {
    if (s.phones == 0)
      s.phones = s.seats - s.firstSeat;
    if (s.phones < 1 || s.firstSeat + s.phones > s.seats)
      throw CLI::ValidationError(
          "--first-seat and --phones must name seats of the table (at most --seats)");
    std::stringstream in(urls);
    for (std::string u; std::getline(in, u, ',');) {
      if (u.empty())
        continue;
      platform::net::RelayUrl parsed;
      if (std::string why; !platform::net::RelayUrl::Parse(u, parsed, why))
        throw CLI::ValidationError("--urls: " + why);
      s.urls.push_back(u);
    }
    if (s.urls.empty())
      throw CLI::ValidationError("--urls names no node");
    exitCode = s.lobbyExpect > 0 ? Lobby(s) : Tables(s);
  });
  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}
