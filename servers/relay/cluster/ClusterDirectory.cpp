#include "servers/relay/cluster/ClusterDirectory.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "servers/metrics/PrometheusText.h"

namespace servers::relay::cluster {

namespace {
constexpr const char* kUnreachable =
    "The table directory cannot be reached right now; try again shortly.";
}  // namespace

ClusterDirectory::ClusterDirectory(ClusterOptions options, LogSink log)
    : options_(std::move(options)), log_(std::move(log)) {}

ClusterDirectory::~ClusterDirectory() {
  Detach();
}

std::string ClusterDirectory::KeyOf(const std::string& room) {
  static const char* kHex = "0123456789abcdef";
  std::string key = "room.";
  for (unsigned char c : room) {
    key += kHex[c >> 4];
    key += kHex[c & 15];
  }
  if (room.empty())
    key += "_";  // a key may not end in a dot
  return key;
}

std::string ClusterDirectory::Value() const {
  return nlohmann::json{{"node", options_.nodeId}, {"url", options_.advertise}}.dump();
}

ClusterDirectory::Holder ClusterDirectory::Parse(const NatsBucket::Entry& entry) {
  if (entry.deleted || entry.value.empty())
    return {};
  const auto j = nlohmann::json::parse(entry.value, nullptr, false);
  if (!j.is_object() || !j.contains("node") || !j["node"].is_string() || !j.contains("url") ||
      !j["url"].is_string())
    return {};
  return {j["node"].get<std::string>(), j["url"].get<std::string>()};
}

void ClusterDirectory::Log(const std::string& event, const std::string& room,
                           const std::string& detail) {
  if (!log_)
    return;
  nlohmann::ordered_json j{{"event", event}, {"node", options_.nodeId}, {"room", room}};
  if (!detail.empty())
    j["detail"] = detail;
  log_(j.dump());
}

bool ClusterDirectory::Open(std::string* error) {
  if (options_.lease < 5 * options_.requestTimeout) {
    if (error)
      *error = "the lease must be at least five request time-outs long";
    return false;
  }
  NatsBucket::Options o;
  o.servers = options_.nats;
  o.clientName = "threecard-relay " + options_.nodeId;
  o.bucket = options_.bucket;
  o.replicas = options_.replicas;
  o.ttlMs = options_.lease.count();
  o.requestTimeoutMs = options_.requestTimeout.count();
  return bucket_.Open(o, error);
}

void ClusterDirectory::Attach(Host host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
  stopping_ = false;
  if (options_.renew)
    renewer_ = std::thread([this] { Renewals(); });
  lobby_ = std::make_unique<ClusterLobby>(bucket_.Connection(),
                                          ClusterLobby::Options{options_.nodeId}, log_);
  std::string error;
  if (!lobby_->Start(host_.mergeListings, host_.ownListings, &error)) {
    // The node still serves its own tables; the others' stay out of its lobby until a restart.
    Log("lobby_unavailable", "", error);
    lobby_.reset();
  }
}

void ClusterDirectory::LowerFenceAt(Clock::time_point confirmedAt) {
  const auto fence = std::chrono::duration_cast<Clock::duration>(options_.lease * kFenceShare);
  const int64_t at = (confirmedAt + fence).time_since_epoch().count();
  int64_t seen = fenceAt_.load();
  while (at < seen && !fenceAt_.compare_exchange_weak(seen, at)) {
  }
}

void ClusterDirectory::CheckFences() {
  if (Clock::now().time_since_epoch().count() < fenceAt_.load(std::memory_order_relaxed))
    return;
  FenceLate();
}

void ClusterDirectory::FenceLate() {
  const auto fence = std::chrono::duration_cast<Clock::duration>(options_.lease * kFenceShare);
  std::vector<std::string> late;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    int64_t earliest = INT64_MAX;
    for (const auto& [room, claim] : claims_) {
      if (now - claim.confirmedAt > fence)
        late.push_back(room);
      else
        earliest = std::min(earliest, (claim.confirmedAt + fence).time_since_epoch().count());
    }
    // Under the lock, so no claim added meanwhile is missed (it lowers the fence after this).
    fenceAt_.store(earliest);
  }
  for (const auto& room : late)
    End(room, "not renewed within the lease", true);
}

void ClusterDirectory::ListingsChanged(const std::vector<platform::net::RoomInfo>& entries) {
  if (lobby_)
    lobby_->Publish(entries);
}

void ClusterDirectory::Detach() {
  std::unordered_map<std::string, Claim> held;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !renewer_.joinable())
      return;
    stopping_ = true;
    held.swap(claims_);
  }
  wake_.notify_all();
  if (renewer_.joinable() && renewer_.get_id() != std::this_thread::get_id())
    renewer_.join();
  if (lobby_)
    lobby_->Stop();
  // Let go at once so other nodes need not wait for the leases; a stale revision is refused.
  for (const auto& [room, claim] : held)
    bucket_.Update(KeyOf(room), "", claim.revision);
}

void ClusterDirectory::Leaving() {
  if (lobby_)
    lobby_->Leave();
}

RoomDirectory::Placement ClusterDirectory::PlaceNewRoom(const std::string& room) {
  using Kind = Placement::Kind;
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return {Kind::Refused, "", "The relay is shutting down."};
    if (claims_.count(room))
      return {Kind::Here, "", ""};  // the rules refuse a second room of that name themselves
  }
  // Cut off from every NATS server, asking would only hold the device's network thread for the
  // request time-outs: say so at once.
  if (!bucket_.Connected()) {
    ++errors_;
    return {Kind::Refused, "", kUnreachable};
  }
  const std::string key = KeyOf(room);
  const std::string value = Value();
  // A few quick rounds: the key may expire or be let go between our reading and our writing.
  // Past those, and whenever the bucket cannot be read, a round follows a pause, until the
  // shared deadline: the bucket's stream may be choosing a leader.
  constexpr int kQuickRounds = 3;
  std::chrono::milliseconds pause{100};
  const auto startedAt = Clock::now();
  for (int round = 0;; ++round) {
    if (round >= kQuickRounds && !PauseBeforeRetry(&pause, startedAt))
      break;
    const auto sentAt = Clock::now();
    auto w = bucket_.Create(key, value);
    if (w.outcome == NatsBucket::Outcome::Unknown) {
      // It may have been stored: the next round reads it and takes it back as ours.
      ++errors_;
      Log("claim_unknown", room, w.error);
    }
    if (w.outcome != NatsBucket::Outcome::Done) {
      std::string error;
      const auto entry = bucket_.Get(key, &error);
      if (!entry && !error.empty()) {
        ++errors_;
        Log("directory_error", room, error);
        if (!PauseBeforeRetry(&pause, startedAt))
          break;
        continue;
      }
      if (!entry)
        continue;  // expired meanwhile: create again
      const Holder holder = Parse(*entry);
      if (!holder.node.empty() && holder.node != options_.nodeId)
        return {Kind::Elsewhere, holder.url, ""};
      // Let go (or ours from an answer that came too late): take it over, revision-checked, so
      // only one of several nodes doing the same succeeds. The revision is the leader's: a copy's
      // numbering can differ from the leader's after a failover, and an update checked against
      // a copy's number could then match a newer claim on the leader.
      const auto latest = bucket_.GetLatest(key, &error);
      if (!latest)
        continue;  // expired meanwhile, or the leader cannot be asked: the next round tells
      const Holder now = Parse(*latest);
      if (!now.node.empty() && now.node != options_.nodeId)
        return {Kind::Elsewhere, now.url, ""};
      w = bucket_.Update(key, value, latest->revision);
      if (w.outcome != NatsBucket::Outcome::Done)
        continue;
    }
    ++won_;
    Log("claimed", room, "revision " + std::to_string(w.revision));
    std::lock_guard lock(mutex_);
    unansweredSince_.reset();
    claims_[room] = Claim{w.revision, w.revision, sentAt, sentAt};
    LowerFenceAt(sentAt);
    return {Kind::Here, "", ""};
  }
  ++errors_;
  return {Kind::Refused, "", kUnreachable};
}

bool ClusterDirectory::PauseBeforeRetry(std::chrono::milliseconds* pause,
                                        Clock::time_point startedAt) {
  std::unique_lock lock(mutex_);
  const auto now = Clock::now();
  // A spell with no create for a whole window is over, whatever ended it.
  if (!unansweredSince_ || now - lastUnanswered_ > options_.createRetry)
    unansweredSince_ = startedAt;
  lastUnanswered_ = now;
  const auto deadline = *unansweredSince_ + options_.createRetry;
  if (stopping_ || now >= deadline)
    return false;
  // The last try goes at the deadline itself.
  if (wake_.wait_until(lock, std::min(deadline, now + *pause), [&] { return stopping_; }))
    return false;
  *pause = std::min(*pause * 2, std::chrono::milliseconds(1000));
  return true;
}

RoomDirectory::Placement ClusterDirectory::Locate(const std::string& room) {
  if (!bucket_.Connected()) {
    ++errors_;
    return {Placement::Kind::Refused, "", kUnreachable};
  }
  std::string error;
  const auto entry = bucket_.Get(KeyOf(room), &error);
  if (!entry) {
    if (!error.empty())
      ++errors_;
    return {Placement::Kind::Refused, "", error.empty() ? "No such room." : kUnreachable};
  }
  const Holder holder = Parse(*entry);
  if (holder.node.empty() || holder.node == options_.nodeId)
    return {Placement::Kind::Refused, "", "No such room."};
  return {Placement::Kind::Elsewhere, holder.url, ""};
}

void ClusterDirectory::End(const std::string& room, const std::string& why, bool fenced) {
  {
    std::lock_guard lock(mutex_);
    if (!claims_.erase(room))
      return;
  }
  ++(fenced ? fenced_ : lost_);
  Log(fenced ? "claim_fenced" : "claim_lost", room, why);
  if (host_.endRoom)
    host_.endRoom(room, "This table's server lost it; please find another table.");
}

void ClusterDirectory::Renewals() {
  const auto renewEvery = options_.lease / 5;
  // Renewals that did not go through are tried again this often rather than at the next pass:
  // while the servers choose a new leader, every second of the fence counts.
  const auto retryEvery =
      std::max<Clock::duration>(std::chrono::milliseconds(250), options_.requestTimeout);
  const auto tick = std::max(std::chrono::milliseconds(20), options_.lease / 50);
  auto nextRenewal = Clock::now() + renewEvery;
  auto nextRetry = Clock::time_point::max();
  std::vector<std::string> again;  // rooms whose last renewal did not go through
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, tick);
    if (stopping_)
      break;
    // Fencing first: a room whose lease may be running out is ended before anything else.
    lock.unlock();
    FenceLate();
    lock.lock();
    const auto now = Clock::now();
    const bool full = now >= nextRenewal;
    if (!full && (again.empty() || now < nextRetry))
      continue;
    std::vector<std::pair<std::string, Claim>> work;
    if (full) {
      nextRenewal = now + renewEvery;
      work.assign(claims_.begin(), claims_.end());
    } else {
      for (const auto& room : again)
        if (auto it = claims_.find(room); it != claims_.end())
          work.emplace_back(*it);
    }
    again.clear();
    lock.unlock();
    auto live = host_.rooms ? host_.rooms() : std::vector<std::string>{};
    std::sort(live.begin(), live.end());
    // Each renewal waits a round trip for its answer: with thousands of rooms one after the
    // other, a pass would outlast the lease under load. Several renewers share the pass.
    const size_t renewers = std::min<size_t>(kRenewers, (work.size() + 63) / 64);
    std::atomic<size_t> next{0};
    std::mutex againMutex;
    std::string firstError;
    auto renew = [&] {
      for (size_t i = next++; i < work.size(); i = next++) {
        std::string error;
        if (RenewOne(work[i].first, work[i].second, live, &error)) {
          std::lock_guard g(againMutex);
          again.push_back(work[i].first);
          if (firstError.empty())
            firstError = error;
        }
        std::lock_guard check(mutex_);
        if (stopping_)
          return;
      }
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < renewers; ++k)
      helpers.emplace_back(renew);
    renew();
    for (auto& t : helpers)
      t.join();
    if (!again.empty())
      Log("renewals_failed", "",
          std::to_string(again.size()) + " of " + std::to_string(work.size()) + ": " + firstError);
    nextRetry = Clock::now() + retryEvery;
    FenceLate();  // also sets the earliest fence from the renewals just made
    lock.lock();
  }
}

ClusterDirectory::Refusal ClusterDirectory::JudgeRefusal(
    const std::optional<NatsBucket::Entry>& latest, const std::string& error,
    const std::string& nodeId) {
  if (!latest)
    return error.empty() ? Refusal::Lost : Refusal::Retry;
  // Only this node writes values naming it, and whoever claims the name after it writes its
  // own: while the leader's latest entry names this node, nobody else holds the room, whatever
  // the revision. It may be higher than the one held (a renewal the servers stored without
  // answering), the same (a refusal for another cause), or lower (copies that number the
  // stream differently after a failover, so the new leader's "last sequence" is not the one the
  // old leader acknowledged).
  return Parse(*latest).node == nodeId ? Refusal::Keep : Refusal::Lost;
}

bool ClusterDirectory::RenewOne(const std::string& room, Claim claim,
                                const std::vector<std::string>& live, std::string* error) {
  const auto key = KeyOf(room);
  const auto sentAt = Clock::now();
  if (!std::binary_search(live.begin(), live.end(), room)) {
    if (sentAt - claim.claimedAt < options_.createGrace)
      return false;
    // The room has closed here: let the name go, unless someone has it already.
    bucket_.Update(key, "", claim.revision);
    std::lock_guard lock(mutex_);
    auto it = claims_.find(room);
    if (it != claims_.end() && it->second.revision == claim.revision)
      claims_.erase(it);
    Log("released", room, "");
    return false;
  }
  const auto w = bucket_.Update(key, Value(), claim.revision);
  if (w.outcome == NatsBucket::Outcome::Done) {
    ++renewals_;
    std::lock_guard lock(mutex_);
    auto it = claims_.find(room);
    if (it != claims_.end() && it->second.revision == claim.revision) {
      it->second.revision = w.revision;
      it->second.confirmedAt = sentAt;
    }
    return false;
  }
  ++renewalFailures_;
  *error = w.error;
  if (w.outcome != NatsBucket::Outcome::Refused)
    return true;  // Unknown: tried again soon; the fence ends the room if no renewal lands
  // Another revision is there, or the servers turned the write down for some other cause. Asked
  // of the leader: a copy that is behind would show the old revision and end a room that is
  // still ours. The fence still counts from the last renewal we saw acknowledged.
  std::string readError;
  const auto entry = bucket_.GetLatest(key, &readError);
  switch (JudgeRefusal(entry, readError, options_.nodeId)) {
    case Refusal::Keep: {
      {
        std::lock_guard lock(mutex_);
        auto it = claims_.find(room);
        if (it != claims_.end() && it->second.revision == claim.revision)
          it->second.revision = entry->revision;
      }
      Log("renewal_recovered", room,
          "revision " + std::to_string(entry->revision) + " (held " +
              std::to_string(claim.revision) + "): " + w.error);
      return true;  // renewed at that revision soon, so the lease is confirmed again
    }
    case Refusal::Retry:
      *error += "; " + readError;
      return true;
    case Refusal::Lost:
      End(room, w.error, false);
      return false;
  }
  return false;
}

ClusterCounters ClusterDirectory::Counters() const {
  ClusterCounters c;
  {
    std::lock_guard lock(mutex_);
    c.claimsHeld = claims_.size();
  }
  c.claimsWon = won_;
  c.claimsLost = lost_;
  c.claimsFenced = fenced_;
  c.renewals = renewals_;
  c.renewalFailures = renewalFailures_;
  c.directoryErrors = errors_;
  c.connected = bucket_.Connected();
  if (lobby_) {
    c.lobbyNodes = lobby_->RemoteNodes();
    c.lobbyRemoteRooms = lobby_->RemoteRooms();
  }
  return c;
}

uint64_t ClusterDirectory::RevisionOf(const std::string& room) const {
  std::lock_guard lock(mutex_);
  auto it = claims_.find(room);
  return it == claims_.end() ? 0 : it->second.revision;
}

uint64_t ClusterDirectory::ClaimToken(const std::string& room) const {
  std::lock_guard lock(mutex_);
  auto it = claims_.find(room);
  return it == claims_.end() ? 0 : it->second.token;
}

void WriteClusterMetrics(const ClusterCounters& c, servers::metrics::PrometheusText& out) {
  out.Gauge("threecard_relay_claims", "Room claims this node holds now.",
            static_cast<double>(c.claimsHeld));
  out.Counter("threecard_relay_claims_won_total", "Room names this node claimed.", c.claimsWon);
  out.Family("threecard_relay_claims_ended_total", "counter",
             "Claims that ended while their room lived here, by reason.");
  out.Sample("threecard_relay_claims_ended_total", {{"reason", "lost"}},
             static_cast<double>(c.claimsLost));
  out.Sample("threecard_relay_claims_ended_total", {{"reason", "not_renewed"}},
             static_cast<double>(c.claimsFenced));
  out.Counter("threecard_relay_claim_renewals_total", "Claim renewals the servers acknowledged.",
              c.renewals);
  out.Counter("threecard_relay_claim_renewal_failures_total",
              "Claim renewals refused or unanswered.", c.renewalFailures);
  out.Counter("threecard_relay_directory_errors_total",
              "Directory requests that got no answer from the NATS servers.", c.directoryErrors);
  out.Gauge("threecard_relay_lobby_nodes", "Other nodes whose tables this node's lobby lists.",
            static_cast<double>(c.lobbyNodes));
  out.Gauge("threecard_relay_lobby_remote_rooms", "Tables of other nodes this node's lobby lists.",
            static_cast<double>(c.lobbyRemoteRooms));
  out.Gauge("threecard_relay_nats_connected", "1 while connected to a NATS server.",
            c.connected ? 1 : 0);
}

}  // namespace servers::relay::cluster
