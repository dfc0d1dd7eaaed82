/*
 * Tracks which rooms the other relay nodes list and turns their NATS messages into additions and
 * removals for one merge callback. Start subscribes, asks for the lists and starts the beat
 * thread; from then on OnMessage and Handle run on NATS's thread while Beats publishes and sweeps
 * on its own. Both work on peers_ under mutex_ and release it before they publish or call merge_.
 * Stop ends the beats, waits for the handlers and then says goodbye.
 */
#include "servers/relay/cluster/ClusterLobby.h"

#include <nats/nats.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/net/RoomCodec.h"

namespace servers::relay::cluster {

using platform::net::RoomCodec;
using platform::net::RoomInfo;
using platform::net::RoomListChanges;
using platform::net::ServiceMessage;

namespace {

// A NATS subject is split at dots and gives spaces, * and > a meaning, so the text is spelled in
// hex digits to stay one plain token: "50" becomes "3530".
std::string Hex(const std::string& text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Every message starts with its sender's node id, one length byte first.
std::string Framed(const std::string& node, const std::string& body) {
  // The length must fit one byte, so an id is cut at 255 bytes. Id "n1" with an empty body gives
  // three bytes: 2, 'n', '1'.
  std::string out(1, static_cast<char>(std::min<size_t>(node.size(), 255)));
  out += node.substr(0, 255);
  out += body;
  return out;
}

bool Unframe(const std::string& data, std::string& node, std::string& body) {
  if (data.empty())
    return false;
  const size_t n = static_cast<unsigned char>(data[0]);
  // Refuses an empty id and data shorter than its length byte claims. An empty body passes: for
  // "n1" the size is 3 and substr(3) gives "".
  if (data.size() < 1 + n || n == 0)
    return false;
  node = data.substr(1, n);
  body = data.substr(1 + n);
  return true;
}

}  // namespace

ClusterLobby::ClusterLobby(__natsConnection* nc, Options options, LogSink log)
    : nc_(nc), options_(std::move(options)), log_(std::move(log)) {}

ClusterLobby::~ClusterLobby() {
  Stop();
}

// A stake of 50 gives the same subject as a number or as text, ending in rooms.3530. An empty text
// or a value of another type counts as no stake; "none" cannot clash with a hex stake, as n and o
// are not hex digits.
std::string ClusterLobby::SubjectOf(const RoomInfo& entry) {
  std::string stake = "none";
  if (const auto* money = entry.properties.Find("Money")) {
    if (const auto* i = std::get_if<int32_t>(money))
      stake = Hex(std::to_string(*i));
    else if (const auto* s = std::get_if<std::string>(money); s && !s->empty())
      stake = Hex(*s);
  }
  return std::string(kSubjectPrefix) + "rooms." + stake;
}

bool ClusterLobby::Start(std::function<void(Entries)> merge, std::function<Entries()> own,
                         std::string* error) {
  // Set before subscribing, since NATS may call OnMessage from its own thread as soon as the
  // subscription exists.
  merge_ = std::move(merge);
  own_ = std::move(own);
  natsSubscription* sub = nullptr;
  const std::string all = std::string(kSubjectPrefix) + ">";
  const natsStatus s = natsConnection_Subscribe(&sub, nc_, all.c_str(), &OnMessage, this);
  if (s != NATS_OK) {
    if (error)
      *error = std::string("cannot subscribe to the lobby: ") + natsStatus_GetText(s);
    return false;
  }
  subs_.push_back(sub);
  natsConnection_FlushTimeout(nc_, 1000);  // subscribed before the others are asked
  const std::string sync = std::string(kSubjectPrefix) + "sync";
  const std::string me = Framed(options_.nodeId, "");
  {
    std::lock_guard lock(mutex_);
    syncedAt_ = std::chrono::steady_clock::now();
  }
  // The empty body addresses the ask to every node; Handle answers a sync only if its body is
  // empty or names this node.
  natsConnection_Publish(nc_, sync.c_str(), me.data(), static_cast<int>(me.size()));
  beats_ = std::thread([this] { Beats(); });
  return true;
}

// Must not be called from merge_ or own_: on NATS's thread it would wait for the very message
// being handled, and on the beat thread it would join itself. A second call returns at once.
void ClusterLobby::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    stopping_ = true;
  }
  wake_.notify_all();
  // The beats end before Leave speaks: an alive message after "gone" would make the other nodes
  // take this one for a peer again.
  if (beats_.joinable())
    beats_.join();
  for (auto* sub : subs_)
    natsSubscription_Unsubscribe(sub);
  {
    std::unique_lock lock(mutex_);
    // A handler that passed the stopping_ check in OnMessage still uses this object, so the count
    // must reach zero before the subscriptions are destroyed.
    wake_.wait(lock, [&] { return inFlight_ == 0; });
  }
  for (auto* sub : subs_)
    natsSubscription_Destroy(sub);
  subs_.clear();
  Leave();
}

void ClusterLobby::Leave() {
  {
    std::lock_guard lock(mutex_);
    if (leaving_)
      return;
    leaving_ = true;
  }
  const std::string gone = std::string(kSubjectPrefix) + "gone";
  const std::string me = Framed(options_.nodeId, "");
  natsConnection_Publish(nc_, gone.c_str(), me.data(), static_cast<int>(me.size()));
  natsConnection_FlushTimeout(nc_, 500);
}

void ClusterLobby::Send(const std::string& subject, const Entries& entries) {
  // 600 entries go as messages of 256, 256 and 88; an empty list sends nothing.
  for (size_t at = 0; at < entries.size(); at += kEntriesPerMessage) {
    auto chunk = std::make_shared<Entries>(
        entries.begin() + static_cast<std::ptrdiff_t>(at),
        entries.begin() +
            static_cast<std::ptrdiff_t>(std::min(entries.size(), at + kEntriesPerMessage)));
    platform::net::Bytes body;
    RoomCodec::Encode(ServiceMessage{RoomListChanges{false, true, std::move(chunk)}}, body);
    const std::string data = Framed(options_.nodeId, std::string(body.begin(), body.end()));
    natsConnection_Publish(nc_, subject.c_str(), data.data(), static_cast<int>(data.size()));
  }
}

void ClusterLobby::Publish(const Entries& entries) {
  {
    std::lock_guard lock(mutex_);
    if (leaving_)
      return;
  }
  std::map<std::string, Entries> bySubject;
  for (const auto& e : entries)
    bySubject[SubjectOf(e)].push_back(e);
  for (const auto& [subject, group] : bySubject)
    Send(subject, group);
}

void ClusterLobby::SendOwn() {
  if (own_)
    Publish(own_());
}

void ClusterLobby::OnMessage(__natsConnection*, __natsSubscription*, __natsMsg* msg, void* self) {
  const std::string subject = natsMsg_GetSubject(msg);
  const std::string data(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  auto* lobby = static_cast<ClusterLobby*>(self);
  {
    std::lock_guard lock(lobby->mutex_);
    if (lobby->stopping_)
      return;
    ++lobby->inFlight_;
  }
  lobby->Handle(subject, data);
  {
    std::lock_guard lock(lobby->mutex_);
    --lobby->inFlight_;
  }
  lobby->wake_.notify_all();
}

void ClusterLobby::Handle(const std::string& subject, const std::string& data) {
  std::string node, body;
  if (!Unframe(data, node, body) || node == options_.nodeId)
    return;
  const std::string kind = subject.substr(std::min(subject.size(), std::strlen(kSubjectPrefix)));
  const auto now = std::chrono::steady_clock::now();
  Entries merged;
  bool askBack = false;
  {
    std::lock_guard lock(mutex_);
    if (kind == "sync" && !body.empty() && body != options_.nodeId) {
      // Another node asked a third for its list; it still tells us the asker is alive.
      if (auto it = peers_.find(node); it != peers_.end())
        it->second.heard = now;
      return;
    }
    if (kind == "gone") {
      auto it = peers_.find(node);
      if (it == peers_.end())
        return;
      for (const auto& name : it->second.rooms) {
        RoomInfo removed;
        removed.name = name;
        removed.removed = true;
        merged.push_back(std::move(removed));
      }
      peers_.erase(it);
    } else {
      // A node not known here that is not answering our own ask: it was taken for gone after
      // a silence (its link to NATS was cut, or it paused) and its tables left the list. Its
      // changes since are all it would send; its whole list is asked for, of it alone.
      const auto [known, added] = peers_.try_emplace(node);
      // With the default silence of 700 ms, a node first heard 300 ms after the ask is taken to be
      // answering it, and one first heard 5 s after is asked back.
      askBack = added && kind != "sync" && now - syncedAt_ > options_.silence;
      Peer& peer = known->second;
      peer.heard = now;
      if (kind.rfind("rooms.", 0) == 0) {
        ServiceMessage m;
        if (!RoomCodec::Decode(
                std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), m))
          return;  // not ours to read: nothing is merged from it
        const auto* changes = std::get_if<RoomListChanges>(&m);
        if (!changes || !changes->rooms)
          return;
        for (const auto& entry : *changes->rooms) {
          if (entry.removed) {
            // Erased first so that this peer's own record is not found in the search below. If a
            // room moved from n1 to n2 and n2's entry came first, n1's removal is held back and
            // the room stays listed.
            peer.rooms.erase(entry.name);
            // Another node listing the name now keeps it listed.
            bool elsewhere = false;
            for (const auto& [id, other] : peers_)
              elsewhere = elsewhere || other.rooms.count(entry.name) > 0;
            if (elsewhere)
              continue;
          } else {
            peer.rooms.insert(entry.name);
          }
          merged.push_back(entry);
        }
      } else if (kind != "sync" && kind != "alive") {
        return;
      }
    }
  }
  if (kind == "sync")
    SendOwn();
  if (askBack) {
    const std::string sync = std::string(kSubjectPrefix) + "sync";
    const std::string ask = Framed(options_.nodeId, node);
    natsConnection_Publish(nc_, sync.c_str(), ask.data(), static_cast<int>(ask.size()));
    if (log_)
      log_(nlohmann::json{{"event", "node_back"}, {"node", node}}.dump());
  }
  if (!merged.empty() && merge_)
    merge_(std::move(merged));
}

void ClusterLobby::Beats() {
  const std::string alive = std::string(kSubjectPrefix) + "alive";
  const std::string me = Framed(options_.nodeId, "");
  // With the defaults a sweep comes about every 125 ms, so a silent node is dropped some 700 to
  // 825 ms after its last message.
  const auto sweep = options_.heartbeat / 2;
  auto nextBeat = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (std::chrono::steady_clock::now() >= nextBeat) {
      nextBeat += options_.heartbeat;
      lock.unlock();
      natsConnection_Publish(nc_, alive.c_str(), me.data(), static_cast<int>(me.size()));
      lock.lock();
    }
    wake_.wait_for(lock, sweep);
    if (stopping_)
      break;
    const auto now = std::chrono::steady_clock::now();
    if (now > nextBeat + options_.heartbeat)
      nextBeat = now;  // paused: beat now rather than make up the missed ones
    Entries merged;
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (now - it->second.heard <= options_.silence) {
        ++it;
        continue;
      }
      // Called with mutex_ held, so the log sink must not call RemoteNodes, RemoteRooms or
      // anything else here that locks it.
      if (log_)
        log_(nlohmann::json{
            {"event", "node_silent"}, {"node", it->first}, {"rooms", it->second.rooms.size()}}
                 .dump());
      for (const auto& name : it->second.rooms) {
        RoomInfo removed;
        removed.name = name;
        removed.removed = true;
        merged.push_back(std::move(removed));
      }
      // Forgotten before merge_ runs, so the node's next message counts as a first one and Handle
      // can ask for its whole list.
      it = peers_.erase(it);
    }
    if (!merged.empty() && merge_) {
      lock.unlock();
      merge_(std::move(merged));
      lock.lock();
    }
  }
}

size_t ClusterLobby::RemoteNodes() const {
  std::lock_guard lock(mutex_);
  return peers_.size();
}

size_t ClusterLobby::RemoteRooms() const {
  std::lock_guard lock(mutex_);
  // A room listed by two nodes counts twice.
  size_t n = 0;
  for (const auto& [id, peer] : peers_)
    n += peer.rooms.size();
  return n;
}

}  // namespace servers::relay::cluster
