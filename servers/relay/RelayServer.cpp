#include "servers/relay/RelayServer.h"

#include <malloc.h>
#include <pthread.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/net/RoomCodec.h"
#include "platform/net/RoomCore.h"
#include "servers/relay/NetworkLoop.h"
#include "servers/relay/RoomAffinity.h"

namespace servers::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace platform::net;
using Clock = std::chrono::steady_clock;

// Why a session could not be taken up again, as the device is told it.
constexpr const char* kReasonUnknown = "the token is unknown";
constexpr const char* kReasonWindow = "the resume window has passed";
constexpr const char* kReasonOverflow = "the replay buffer overflowed";
constexpr const char* kReasonRoomEnded = "its table ended on this relay";
constexpr const char* kReasonResumeOff = "this relay does not resume sessions";

std::string CountersJson(const RelayCounters& c) {
  nlohmann::ordered_json j;
  j["counters"] = {
      {"connections", c.connections},
      {"accepted", c.accepted},
      {"rooms", c.rooms},
      {"messages_in", c.messagesIn},
      {"messages_out", c.messagesOut},
      {"refused",
       {{"frame_size", c.refusedFrameSize},
        {"rate", c.refusedRate},
        {"byte_rate", c.refusedByteRate},
        {"too_large", c.refusedTooLarge},
        {"malformed", c.refusedMalformed},
        {"version", c.refusedVersion}}},
      {"dropped",
       {{"slow", c.droppedSlow}, {"silent", c.droppedSilent}, {"too_large", c.droppedTooLarge}}},
      {"accept_failed", c.acceptFailed},
      {"notices_held", c.noticesHeld},
      {"resumes", c.resumes},
      {"resume_failed",
       {{"unknown", c.resumeFailedUnknown},
        {"window", c.resumeFailedWindow},
        {"overflow", c.resumeFailedOverflow},
        {"ended", c.resumeFailedEnded}}},
      {"resume_expired", c.resumeExpired},
      {"replayed", c.replayed},
      {"replay_buffer_bytes", c.replayBufferBytes},
      {"away", c.away},
      {"loops", {{"moved", c.movedToRoomLoop}, {"queued_across", c.queuedAcrossLoops}}}};
  return j.dump();
}

namespace {

// A mutex that spins briefly before it sleeps. The relay's locks are held for microseconds by
// threads that are all busy, where putting a waiter to sleep and waking it again costs more
// than the wait itself.
class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&m_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }

 private:
  pthread_mutex_t m_;
};

// The room rules' lock: shared by the threads handling remote calls (most of the traffic, and
// read-only for the rules), exclusive for everything else. Writers go first, so a join or a
// departure never waits behind an endless stream of calls.
class RoomRulesLock {
 public:
  RoomRulesLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&l_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~RoomRulesLock() { pthread_rwlock_destroy(&l_); }
  RoomRulesLock(const RoomRulesLock&) = delete;
  RoomRulesLock& operator=(const RoomRulesLock&) = delete;
  void lock() { pthread_rwlock_wrlock(&l_); }
  void unlock() { pthread_rwlock_unlock(&l_); }
  bool try_lock() { return pthread_rwlock_trywrlock(&l_) == 0; }
  void lock_shared() { pthread_rwlock_rdlock(&l_); }
  void unlock_shared() { pthread_rwlock_unlock(&l_); }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&l_) == 0; }

 private:
  pthread_rwlock_t l_;
};

}  // namespace

using Lock = std::unique_lock<AdaptiveMutex>;
using RulesWrite = std::unique_lock<RoomRulesLock>;
using RulesRead = std::shared_lock<RoomRulesLock>;

namespace {

// Batches for one receiver are cut at this size so the device's read limit is never reached by
// our own batching; a single message larger than the device accepts is not sent at all.
constexpr size_t kBatchTarget = kMaxFrameBytes / 2;

}  // namespace

class RelayServer::Impl final : public std::enable_shared_from_this<RelayServer::Impl>,
                                private RoomCoreSink {
 public:
  Impl(asio::io_context& io, RelayServerOptions options, LogSink log)
      : io_(io),
        options_(std::move(options)),
        log_(std::move(log)),
        control_(asio::make_strand(io)),
        acceptor_(control_),
        countersTimer_(control_),
        graceTimer_(control_),
        lobbyTimer_(control_),
        acceptTimer_(control_),
        sweepTimer_(control_),
        core_(*this) {
    // The window is the silence limit unless set apart from it.
    if (options_.resumeWindow.count() <= 0)
      options_.resumeWindow = options_.silence;
    if (options_.dealKey)
      core_.SetDealKey(*options_.dealKey);
    if (sodium_init() < 0)
      std::abort();  // no source of random tokens: nothing safe to hand out
  }

  bool Start(std::string* error);
  void Stop(const std::string& reason);
  // Ends the server's own event loops and drops what is still open on them; for destruction.
  void EndLoops();
  std::string Url() const {
    return std::string(tls_ ? "wss://" : "ws://") + options_.host + ":" + std::to_string(port_);
  }
  uint16_t Port() const { return port_; }
  RelayCounters Counters() {
    RulesRead lock(coreMutex_);
    RelayCounters c;
    c.connections = sessions_.size();
    c.rooms = core_.RoomCount();
    c.accepted = counters_.accepted;
    c.messagesIn = counters_.messagesIn;
    c.messagesOut = counters_.messagesOut;
    c.refusedFrameSize = counters_.refusedFrameSize;
    c.refusedRate = counters_.refusedRate;
    c.refusedByteRate = counters_.refusedByteRate;
    c.refusedTooLarge = counters_.refusedTooLarge;
    c.droppedTooLarge = counters_.droppedTooLarge;
    c.acceptFailed = counters_.acceptFailed;
    c.noticesHeld = counters_.noticesHeld;
    c.refusedMalformed = counters_.refusedMalformed;
    c.refusedVersion = counters_.refusedVersion;
    c.droppedSlow = counters_.droppedSlow;
    c.droppedSilent = counters_.droppedSilent;
    c.lobbyMembers = core_.LobbyMemberCount();
    c.lobbyRooms = core_.ListedRoomCount();
    c.delivery = delivery_.Read();
    c.redirected = counters_.redirected;
    c.refusedDirectory = counters_.refusedDirectory;
    c.roomsFenced = counters_.roomsFenced;
    c.resumes = counters_.resumes;
    c.resumeFailedUnknown = counters_.resumeFailedUnknown;
    c.resumeFailedWindow = counters_.resumeFailedWindow;
    c.resumeFailedOverflow = counters_.resumeFailedOverflow;
    c.resumeExpired = counters_.resumeExpired;
    c.replayed = counters_.replayed;
    c.replayBufferBytes = static_cast<uint64_t>(std::max<int64_t>(0, replayBytes_.load()));
    c.away = parked_.size();
    c.movedToRoomLoop = counters_.movedToRoomLoop;
    c.queuedAcrossLoops = counters_.queuedAcrossLoops;
    c.resumeFailedEnded = counters_.resumeFailedEnded;
    return c;
  }

  class SessionBase;
  template <bool Tls>
  class Session;
  struct Resumable;

 private:
  using Loop = NetworkLoop;
  friend class SessionBase;
  template <bool Tls>
  friend class Session;

  void Log(const nlohmann::ordered_json& line) { Emit(line.dump()); }
  // One whole line at a time, whichever thread logs.
  void Emit(const std::string& line) {
    if (!log_)
      return;
    std::lock_guard lock(logMutex_);
    log_(line);
  }
  void Accept();
  void ArmCounters();
  void ArmLobby();
  static double LobbyNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  }
  void ArmGrace();
  void Deliver(ClientId to, ServiceMessage message) override;
  size_t Backlog(ClientId id) override;
  void ListingsChanged(const std::vector<RoomInfo>& entries) override {
    if (options_.directory)
      options_.directory->ListingsChanged(entries);
  }
  // Other nodes' lobby entries, into this node's list.
  void MergeListings(std::vector<RoomInfo> entries);
  void Report(const std::string& what) override {
    Log({{"event", "room_rules"}, {"detail", what}});
  }
  // Ends the session of `session` (a departure), unless a resumed connection has replaced it.
  void Forget(ClientId id, const SessionBase* session);
  // ---- sessions that outlive their connection ----
  static std::string NewToken();
  // Keeps one message for the session and sends it on its connection, if it has one. Any
  // thread; with `flushes` as in SessionBase::Queue.
  bool Keep(Resumable& r, const std::shared_ptr<const Bytes>& encoded,
            std::vector<std::shared_ptr<SessionBase>>* flushes);
  void Acked(Resumable& r, uint64_t upTo);
  // The connection of a resumable session has gone: the session waits for its device.
  void Park(const std::shared_ptr<SessionBase>& session);
  // Takes a session up on connection `b`; the reason when it cannot. Under the exclusive lock,
  // inside a pass.
  std::optional<std::string> ResumeLocked(const std::shared_ptr<SessionBase>& b,
                                          const RelayResume& request);
  // The session's device is a newcomer from now on: it leaves its room. Exclusive lock, in a
  // pass.
  void EndLocked(const std::shared_ptr<Resumable>& r, const char* reason);
  // Ends the away sessions whose window has passed or whose buffer overflowed, and passes the
  // master role of a room whose master has been away past the grace.
  void ArmSweep();
  void Sweep();
  void ReleaseBufferBytes(Resumable& r);
  // Ends a room on this node: its devices are closed with `reason` (they leave as departures).
  void EndRoom(const std::string& room, const std::string& reason);
  void AcceptFailed(const beast::error_code& ec);
  // Once the last device of a stopping relay has gone: the counters line, last of all.
  void Finish();
  // The next device's loop: the own loops in turn, or none when the devices run on the given
  // io_context (which may have several threads, so each device has a strand there).
  Loop* NextLoop();
  // Lets the own loops run out once their work is done.
  void ReleaseLoops();
  // Where device `self`, just entered into `room`, is best handled; null to stay. Under the
  // rules' lock.
  Loop* RoomLoopFor(ClientId self, const std::string& room);

  asio::io_context& io_;
  RelayServerOptions options_;
  LogSink log_;
  // The acceptor and the timers of the relay as a whole are used from this strand only.
  asio::strand<asio::io_context::executor_type> control_;
  tcp::acceptor acceptor_;
  asio::steady_timer countersTimer_;
  asio::steady_timer graceTimer_;
  // Sends the lobby what the rules held back to coalesce it, when no traffic comes to do so.
  asio::steady_timer lobbyTimer_;
  // Accept failures not yet logged, and when they were last logged; the control strand only.
  asio::steady_timer acceptTimer_;
  asio::steady_timer sweepTimer_;
  uint64_t acceptFailuresUnlogged_ = 0;
  std::optional<Clock::time_point> acceptLoggedAt_;
  // Keeps the given io_context running from Start until the counters line at the end.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running_;
  std::atomic<bool> finished_{false};
  std::optional<ssl::context> tls_;
  RoomCore core_;
  // Before the sessions, so that sessions still open at destruction go before their loops.
  std::vector<std::unique_ptr<Loop>> loops_;
  std::mutex loopsMutex_;
  size_t nextLoop_ = 0;  // the control strand only
  std::unordered_map<ClientId, std::shared_ptr<SessionBase>> sessions_;
  ClientId nextId_ = 1;
  uint16_t port_ = 0;
  bool stopping_ = false;
  std::string stopReason_;
  // Bumped from any thread.
  struct {
    std::atomic<uint64_t> accepted{0}, messagesIn{0}, messagesOut{0}, refusedFrameSize{0},
        refusedRate{0}, refusedByteRate{0}, refusedTooLarge{0}, refusedMalformed{0},
        refusedVersion{0}, droppedSlow{0}, droppedSilent{0}, droppedTooLarge{0}, acceptFailed{0},
        noticesHeld{0}, resumes{0}, resumeFailedUnknown{0}, resumeFailedWindow{0},
        resumeFailedOverflow{0}, resumeExpired{0}, replayed{0};
    // Cluster.
    std::atomic<uint64_t> redirected{0}, refusedDirectory{0}, roomsFenced{0};
    // Room affinity.
    std::atomic<uint64_t> movedToRoomLoop{0}, queuedAcrossLoops{0};
    // Session resume, continued.
    std::atomic<uint64_t> resumeFailedEnded{0};
  } counters_;
  servers::metrics::LatencyHistogram delivery_;
  std::atomic<int64_t> replayBytes_{0};
  std::atomic<bool> departures_{false};  // since the last trim
  Clock::time_point lastTrim_{};         // the control strand only
  // Under the rules' lock (written under the exclusive one): the live tokens, the sessions whose
  // device is away, and why recently ended tokens ended (so a late device is told why).
  std::unordered_map<std::string, std::shared_ptr<Resumable>> byToken_;
  std::unordered_map<ClientId, std::shared_ptr<Resumable>> parked_;
  std::unordered_map<std::string, const char*> endedReasons_;
  std::deque<std::string> endedOrder_;
  // Guards the room rules and everything they reach: the session map and the shutdown state.
  // Taken before any session's own lock, never after.
  RoomRulesLock coreMutex_;
  std::mutex logMutex_;

  struct Outgoing {
    std::shared_ptr<SessionBase> to;
    std::shared_ptr<const Bytes> encoded;
    std::shared_ptr<Resumable> away;  // instead of `to`: a session whose device is away
  };
  // What one pass over the room rules produced, kept by the thread that made the pass (several
  // may pass at once under the shared lock) and queued once it lets go of the lock.
  //
  // What the rules sent to devices other than the one being handled is queued after the lock:
  // queuing (a copy and a lock per receiver) is most of a fan-out, and outside the lock the
  // threads do it side by side. The handled device's own answers are queued at once, under the
  // lock, so that nothing another device sends it afterwards (a call in the room it has just
  // joined) can overtake them; what one sender sends stays in its order, since a sender is
  // handled on its own loop, one frame after the other.
  struct Dispatch {
    ClientId actor = 0;                   // the device being handled, 0 for none
    SessionBase* actorSession = nullptr;  // its session, when the pass runs on its strand
    // Messages the rules made too large to send: how many receivers missed one, the largest.
    uint64_t tooLarge = 0;
    size_t tooLargeBytes = 0;
    uint8_t tooLargeType = 0;
    std::vector<Outgoing> outgoing;
    // The room the device being handled has entered in this pass, if it has.
    std::string joinedRoom;
    // Receivers whose write must be started once the lock is released.
    std::vector<std::shared_ptr<SessionBase>> flushes;
    uint64_t queued = 0;
    // Last shared payload encoded, kept alive so its address cannot be reused by another.
    std::shared_ptr<const void> cachedPayload;
    uint8_t cachedType = 0;
    std::shared_ptr<const Bytes> cachedEncoded;
    // Queues what waits and starts the writes; call after the lock is released.
    void Run(Impl& impl);
  };
  // Deliver's way to the pass running on this thread.
  class DispatchScope {
   public:
    explicit DispatchScope(Dispatch& d) : previous_(current) { current = &d; }
    ~DispatchScope() { current = previous_; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
    static thread_local Dispatch* current;

   private:
    Dispatch* previous_;
  };
  // The encoding of `message`, shared by every receiver of one fan-out when its payload is.
  static std::shared_ptr<const Bytes> EncodeShared(Dispatch& d, const ServiceMessage& message);
};

// The session of a device that may resume: its token, what it was sent and has not yet
// acknowledged, and its connection now, if it has one. It outlives a connection: while its device
// is away the room keeps the device, and what the room sends it waits here under its numbers.
struct RelayServer::Impl::Resumable {
  Resumable(ClientId client, size_t maxMessages, size_t maxBytes)
      : id(client), buffer(maxMessages, maxBytes) {}
  const ClientId id;
  // Under the rules' exclusive lock.
  std::string token;
  // Tokens besides `token` the device may still hold, oldest first. A link can go before the
  // answer (with the new token) reaches the device, which then comes back with the one it
  // presented; and a resume the device gave up on can reach the relay after a newer one was
  // answered, taking the session over with the token the device no longer holds, while the
  // device holds the newer answer's. So every token presented or answered since the device was
  // last heard stays good until it is heard on the connection that holds the session.
  std::vector<std::string> stillGood;
  std::atomic<bool> heardSinceResume{false};
  Clock::time_point lastHeard{};  // while away: when its link dropped (the window counts from it)
  Clock::time_point awaySince{};
  bool masterPassed = false;
  uint16_t version = 0;  // what the device said in its hello
  // Under `mutex`, which is taken before its connection's own lock, never after.
  std::mutex mutex;
  ReplayBuffer buffer;
  std::shared_ptr<SessionBase> conn;
  uint64_t awayFrom = 0;  // while away: the first number sent after the link went
  bool overflowed = false;
  bool ended = false;
  // The last of the device's numbers the relay has taken; the current connection's strand.
  std::atomic<uint64_t> fromDevice{0};
  // Held by a connection for the whole of one frame from the device, and by a resume while it
  // takes the session over: what an old connection has taken is handled (and sent on) before
  // the new one takes anything, and once it is replaced it takes nothing more. Taken before
  // the rules' lock, never after.
  std::mutex handling;
};

// One device's connection. The relay's session map owns it; every pending operation holds it
// too, so it lives until its last completion handler has run.
//
// Threads: the reading side (hello, rate, decoding, the silence clock) runs only where the
// session's handlers run: its strand on the given io_context, or the one of the server's own
// loops it is on. The writing side (the queue, the write in flight, closing) is reached from
// any thread that delivers to this device, so it is guarded by the session's own lock.
//
// A device on the server's own loops moves, once it has entered a room, to the loop most of the
// room's other devices are on: their calls to each other are then queued and sent by that
// loop's thread alone. It moves between two reads, once no write is in flight; whatever was
// posted for it to the loop it left follows it to the new one.
class RelayServer::Impl::SessionBase : public std::enable_shared_from_this<SessionBase>,
                                       public NetworkLoop::Writer {
 public:
  SessionBase(Impl& server, ClientId id, asio::any_io_executor strand, Loop* loop)
      : server_(server), id_(id), strand_(strand), loop_(loop), silenceTimer_(strand) {
    static_assert(std::is_same_v<decltype(id_.load()), ClientId>);
    tokens_ = Burst();
    byteTokens_ = server_.options_.byteBurst;
    lowestByteTokens_ = byteTokens_;
    noticeTokens_ = kRelayNoticeBurst;
    lastRefill_ = Clock::now();
    lastHeard_ = lastRefill_.time_since_epoch().count();
  }
  virtual ~SessionBase() = default;

  ClientId Id() const { return id_.load(); }
  bool Joined() const { return joined_.load(); }
  // The session it carries, for devices that may resume; set under the rules' exclusive lock.
  const std::shared_ptr<Resumable>& Resumes() const { return resumable_; }
  // Bytes queued for the device and not yet written.
  size_t Backlog() {
    Lock lock(mutex_);
    return queued_;
  }

  // Queues one encoded room message behind whatever is waiting. With `flushes`, a write that
  // has to be started is added there for the caller to start once it has let go of the core
  // lock (appending under that lock keeps the room's order; starting writes outside keeps the
  // shared part short); without, it is started here.
  // True when the message was queued (for a session that may resume: kept for its device).
  bool Queue(const std::shared_ptr<const Bytes>& encoded,
             std::vector<std::shared_ptr<SessionBase>>* flushes = nullptr) {
    if (resumable_)
      return server_.Keep(*resumable_, encoded, flushes);
    return QueueNumbered(0, *encoded, flushes);
  }
  // Queue's work on this connection: `seq` is the message's number in a session that may
  // resume, 0 in one that may not.
  bool QueueNumbered(uint64_t seq, std::span<const uint8_t> encoded,
                     std::vector<std::shared_ptr<SessionBase>>* flushes) {
    Lock lock(mutex_);
    if (dead_ || gone_ || closing_)
      return false;
    if (encoded.size() > kRelayMaxMessage) {
      // Passes over the rules catch these before they get here; this is the last line.
      lock.unlock();
      ++server_.counters_.droppedTooLarge;
      server_.Log({{"event", "message_too_large"},
                   {"client", Id()},
                   {"bytes", encoded.size()},
                   {"limit", kRelayMaxMessage}});
      return false;
    }
    // Numbered messages share a frame only when they follow one another, since a frame
    // names its first number alone.
    if (frames_.empty() || !backOpen_ || backNext_ != seq ||
        frames_.back().size() + encoded.size() + 24 > kBatchTarget) {
      frames_.emplace_back();
      if (seq)
        RelayProtocol::BeginSequenced({seq, resumable_->fromDevice.load()}, frames_.back());
      else
        RelayProtocol::BeginMessages(frames_.back());
      queued_ += frames_.back().size();
      backOpen_ = true;
    }
    if (seq)
      backNext_ = seq + 1;
    const size_t before = frames_.back().size();
    RelayProtocol::AppendEncoded(encoded, frames_.back());
    queued_ += frames_.back().size() - before;
    if (queued_ > server_.options_.maxQueueBytes) {
      // A receiver that cannot keep up is let go; nobody else ever waits for it. Logged before
      // its departure can start, so a shutdown's counters line still comes after this one.
      ++server_.counters_.droppedSlow;
      server_.Log({{"event", "dropped_slow_receiver"}, {"client", Id()}, {"queued", queued_}});
      KillLocked();
      return false;
    }
    if (flushes) {
      if (!flushPosted_ && !writing_) {
        flushPosted_ = true;
        flushes->push_back(shared_from_this());
      }
      return true;
    }
    ScheduleFlushLocked();
    return true;
  }
  // Starts the write that Queue left to the caller.
  void PostFlush() {
    if (Loop* at = loop_.load())
      at->MarkDirty(shared_from_this());
    else
      asio::post(strand_, [self = shared_from_this()] { self->FlushImpl(); });
  }
  // Runs `f` where the session's handlers run. Any thread.
  template <typename F>
  void Post(F f) {
    if (Loop* at = loop_.load())
      asio::post(at->io, [self = shared_from_this(), f = std::move(f)]() mutable {
        self->OnLoop(std::move(f));
      });
    else
      asio::post(strand_, std::move(f));
  }
  // The loop the device is on now; null when it runs on the given io_context.
  Loop* CurrentLoop() const { return loop_.load(); }
  // After the pass that took the device into a room: the loop it moves to once this frame is
  // handled. Under the rules' lock, on the session's loop.
  void MoveAfterFrame(Loop* to) { moveTo_ = to; }
  void QueueFrame(Bytes frame) {
    Lock lock(mutex_);
    if (dead_ || gone_ || closing_)
      return;
    queued_ += frame.size();
    frames_.push_back(std::move(frame));
    backOpen_ = false;
    ScheduleFlushLocked();
  }

  // Sends what is queued, then closes with `reason`. Any thread.
  void CloseWith(std::string reason, websocket::close_code code) {
    Lock lock(mutex_);
    if (dead_ || gone_ || closing_)
      return;
    closing_ = true;
    closeReason_ = websocket::close_reason(code, reason);
    // The close itself goes from the strand, after the last queued frame.
    flushPosted_ = true;
    Post([self = shared_from_this()] { self->FlushImpl(); });
  }

  // Drops the connection at once, without waiting for anything queued. Never re-enters the room
  // rules from inside a call they made: the departure is handled from the session's strand.
  void Kill() {
    Lock lock(mutex_);
    KillLocked();
  }

  // The connection has ended, for whatever reason; the device leaves its room as a departure.
  // Called on the strand, never with a lock held.
  void Gone(const std::string& why) {
    size_t unsent = 0;
    bool closedHere = false;
    {
      Lock lock(mutex_);
      if (gone_)
        return;
      gone_ = true;
      closedHere = closing_;
      unsent = queued_;
      frames_.clear();
      queued_ = 0;
    }
    joined_ = false;
    silenceTimer_.cancel();
    server_.Log(
        {{"event", "disconnected"},
         {"client", Id()},
         {"reason", why},
         // What was still waiting for it, which it will never get.
         {"unsent_bytes", unsent},
         {"burst_bytes", static_cast<uint64_t>(server_.options_.byteBurst - lowestByteTokens_)}});
    // A device that closed on purpose has left, and so has one the relay closed (its room ended
    // here, say: the close reaches the device as a departure, however the socket then ends);
    // one whose link went may come back.
    if (resumable_ && !superseded_ && !noResume_ && !closedHere)
      server_.Park(shared_from_this());
    else
      server_.Forget(Id(), this);
  }
  // A resumed connection has taken this one's session over: its end is no departure.
  void Supersede() { superseded_ = true; }
  void TakeSession(ClientId id, std::shared_ptr<Resumable> r) {
    id_ = id;
    resumable_ = std::move(r);
    version_ = resumable_->version;
    helloDone_ = true;
    joined_ = true;
  }

  // Starts the session; on its strand.
  virtual void Run() = 0;
  // A loop's drain: starts the next write, or the close once everything queued has gone.
  void Flush() override;
  // Closes the socket; on the strand.
  virtual void CloseSocket() = 0;

 protected:
  void KillLocked() {
    if (dead_ || gone_)
      return;
    dead_ = true;
    frames_.clear();
    queued_ = 0;
    Post([self = shared_from_this()] {
      self->CloseSocket();
      self->Gone("dropped");
    });
  }

  // Runs `f` if the calling thread is the session's loop, or sends it on to that loop (the
  // device moved after `f` was posted).
  template <typename F>
  void OnLoop(F f) {
    Loop* at = loop_.load();
    if (Loop::Current() != at) {
      asio::post(at->io, [self = shared_from_this(), f = std::move(f)]() mutable {
        self->OnLoop(std::move(f));
      });
      return;
    }
    f();
  }

  // After a whole frame: the next read, or first the move to the room's loop. On the strand,
  // with no read pending.
  void ReadOrMove() {
    Loop* to = std::exchange(moveTo_, nullptr);
    if (!to || to == loop_.load())
      return Read();
    {
      Lock lock(mutex_);
      // A connection that is closing stays where it is: its close has begun there.
      if (dead_ || gone_ || closing_) {
        lock.unlock();
        return Read();
      }
      moving_ = true;
      if (writing_) {
        moveTarget_ = to;  // the write's completion moves it
        return;
      }
    }
    FinishMove(to);
  }

  // With no read and no write in flight: the connection is handled on `to` from now on. What
  // other threads queue for it meanwhile waits in its queue; what they post for it is sent on.
  void FinishMove(Loop* to) {
    {
      Lock lock(mutex_);
      moveTarget_ = nullptr;
      if (dead_ || gone_) {
        moving_ = false;
        return;  // its end is under way here
      }
    }
    ++silenceGen_;
    silenceTimer_.cancel();
    if (!Rehome(*to)) {
      // Nothing lost: it stays on this loop, which works as well, only at more cost.
      server_.Log({{"event", "move_failed"}, {"client", Id()}});
      {
        Lock lock(mutex_);
        moving_ = false;
      }
      GoOn();
      return;
    }
    silenceTimer_ = asio::steady_timer(to->io);
    loop_.store(to);
    ++server_.counters_.movedToRoomLoop;
    asio::post(to->io, [self = shared_from_this()] {
      {
        Lock lock(self->mutex_);
        self->moving_ = false;
      }
      self->GoOn();
    });
  }
  // What a moved session does on its new loop: the silence clock, the next read, and whatever
  // was queued for it during the move.
  void GoOn() {
    ArmSilence();
    Read();
    FlushImpl();
  }
  // Puts the connection's socket on `to`; false when it stays where it is. No operation of the
  // connection may be in flight.
  virtual bool Rehome(Loop& to) = 0;
  virtual void Read() = 0;

  double Burst() const { return std::max<double>(server_.options_.maxRate, kRelayMinBurst); }
  // Token buckets, refilled together: maxRate messages and maxByteRate bytes a second on
  // average, Burst() messages and byteBurst bytes at once; and the refusal notices.
  void Refill() {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - lastRefill_).count();
    lastRefill_ = now;
    const auto& o = server_.options_;
    tokens_ = std::min(Burst(), tokens_ + elapsed * o.maxRate);
    byteTokens_ = std::min<double>(o.byteBurst, byteTokens_ + elapsed * o.maxByteRate);
    noticeTokens_ = std::min<double>(kRelayNoticeBurst, noticeTokens_ + elapsed * kRelayNoticeRate);
  }

 public:
  // Tells the device that something it sent was refused, within the connection's notice
  // allowance; past it the refusal is only counted. On the strand.
  void Notice(const std::string& message) {
    Refill();
    if (noticeTokens_ < 1.0) {
      ++server_.counters_.noticesHeld;
      return;
    }
    noticeTokens_ -= 1.0;
    auto encoded = std::make_shared<Bytes>();
    RoomCodec::Encode(ServiceMessage{RequestRefused{message}}, *encoded);
    if (Queue(encoded))
      ++server_.counters_.messagesOut;
  }

 protected:
  // Handles one whole binary message from the device; on the strand.
  void OnFrame(std::span<const uint8_t> frame) {
    if (!helloDone_ && RelayProtocol::KindOf(frame) == uint8_t(RelayFrameKind::Resume))
      return OnResume(frame);
    if (!helloDone_) {
      RelayHello hello;
      std::string error;
      if (!RelayProtocol::Decode(frame, hello, &error)) {
        ++server_.counters_.refusedMalformed;
        RefuseConnection("The first frame must be a hello: " + error + ".",
                         websocket::close_code::policy_error);
        return;
      }
      const uint16_t newest = server_.options_.newestVersion;
      if (hello.version < kRelayOldestProtocolVersion || hello.version > newest) {
        ++server_.counters_.refusedVersion;
        RefuseConnection("Protocol version " + std::to_string(hello.version) +
                             " is not supported; this relay speaks versions " +
                             std::to_string(kRelayOldestProtocolVersion) + " to " +
                             std::to_string(newest) + ".",
                         websocket::close_code::policy_error);
        return;
      }
      helloDone_ = true;
      version_ = hello.version;
      std::shared_ptr<Resumable> resumable;
      if (hello.version >= kRelayResumeVersion) {
        resumable = std::make_shared<Resumable>(Id(), server_.options_.replayMessages,
                                                server_.options_.replayBytes);
        resumable->token = NewToken();
        resumable->version = hello.version;
      }
      QueueFrame(RelayProtocol::Encode(
          RelayWelcome{hello.version, resumable ? resumable->token : std::string()}));
      Dispatch d;
      d.actor = Id();
      d.actorSession = this;
      {
        RulesWrite core(server_.coreMutex_);
        if (server_.stopping_)
          return;
        if (resumable) {
          server_.byToken_[resumable->token] = resumable;
          resumable->conn = shared_from_this();
          resumable_ = std::move(resumable);
        }
        joined_ = true;
        DispatchScope scope(d);
        server_.core_.AddClient(
            Id(), hello.version >= 2 ? LobbyForm::Changes : LobbyForm::WholeList,
            hello.version >= kRelayPrivateVersion, hello.version >= kRelayHandProofVersion);
      }
      d.Run(server_);
      return;
    }
    const auto arrived = Clock::now();
    if (server_.options_.directory)
      server_.options_.directory->CheckFences();
    std::unique_lock<std::mutex> handling;
    if (resumable_) {
      handling = std::unique_lock(resumable_->handling);
      if (superseded_)
        return;  // the device has resumed elsewhere and sends this again there
      if (!TakeNumbered(frame))
        return;
    } else if (!RelayProtocol::SplitMessages(frame, parts_)) {
      ++server_.counters_.refusedMalformed;
      Notice("Malformed frame.");
      return;
    }
    // Decoded and rate-checked before the core lock, so the shared part stays short. One
    // notice per kind of refusal per frame.
    messages_.clear();
    bool rateNoticed = false, bytesNoticed = false, sizeNoticed = false, malformedNoticed = false;
    server_.counters_.messagesIn += parts_.size();
    Refill();
    for (auto part : parts_) {
      if (part.size() > kRelayMaxMessage) {
        ++server_.counters_.refusedTooLarge;
        if (!std::exchange(sizeNoticed, true))
          Notice("A message of " + std::to_string(part.size()) + " bytes is over the limit of " +
                 std::to_string(kRelayMaxMessage) + " bytes; nobody received it.");
        continue;
      }
      if (tokens_ < 1.0) {
        ++server_.counters_.refusedRate;
        if (!std::exchange(rateNoticed, true))
          Notice("Too many messages; slow down.");
        continue;
      }
      if (byteTokens_ < static_cast<double>(part.size())) {
        ++server_.counters_.refusedByteRate;
        if (!std::exchange(bytesNoticed, true))
          Notice("Too many bytes; slow down.");
        continue;
      }
      tokens_ -= 1.0;
      byteTokens_ -= static_cast<double>(part.size());
      lowestByteTokens_ = std::min(lowestByteTokens_, byteTokens_);
      ClientMessage message;
      std::string error;
      if (!RoomCodec::Decode(part, message, &error)) {
        ++server_.counters_.refusedMalformed;
        if (!std::exchange(malformedNoticed, true))
          Notice("Malformed message: " + error + ".");
        continue;
      }
      messages_.push_back(std::move(message));
    }
    if (server_.options_.directory)
      Route();
    if (messages_.empty())
      return;
    Dispatch d;
    d.actor = Id();
    d.actorSession = this;
    const bool callsOnly = std::all_of(messages_.begin(), messages_.end(), [](const auto& m) {
      return std::holds_alternative<RemoteCallRequest>(m);
    });
    if (callsOnly) {
      // Calls only read the rooms: other devices' calls are handled meanwhile.
      RulesRead core(server_.coreMutex_);
      if (!joined_)
        return;
      DispatchScope scope(d);
      for (auto& message : messages_)
        server_.core_.HandleRemoteCall(Id(), std::get<RemoteCallRequest>(message));
    } else {
      RulesWrite core(server_.coreMutex_);
      if (!joined_)
        return;
      DispatchScope scope(d);
      for (auto& message : messages_)
        server_.core_.Handle(Id(), std::move(message));
      server_.core_.FlushLobby(LobbyNow());
      if (!d.joinedRoom.empty())
        MoveAfterFrame(server_.RoomLoopFor(Id(), d.joinedRoom));
    }
    d.Run(server_);
    server_.delivery_.Observe(Clock::now() - arrived);
  }

  // With several nodes: a create goes ahead only once this node holds the room's name, and a
  // join of a room held elsewhere sends the device there. The device asks again on that node
  // itself, so what it sent after the redirected request is dropped with it. On the strand,
  // outside the rules' lock: the directory may wait for its servers.
  void Route() {
    using Kind = RoomDirectory::Placement::Kind;
    auto& directory = *server_.options_.directory;
    for (size_t i = 0; i < messages_.size(); ++i) {
      RoomDirectory::Placement placement;
      std::string room;
      if (auto* create = std::get_if<CreateRoomRequest>(&messages_[i])) {
        room = create->name;
        // A name the rules refuse anyway is not worth a claim (nor a key that long).
        if (room.empty() || room.size() > RoomCoreLimits{}.maxNameLength)
          continue;
        placement = directory.PlaceNewRoom(room);
      } else if (auto* join = std::get_if<JoinRoomRequest>(&messages_[i])) {
        room = join->name;
        if (room.empty() || room.size() > RoomCoreLimits{}.maxNameLength)
          continue;
        bool here = false;
        {
          RulesRead core(server_.coreMutex_);
          here = server_.core_.HasRoom(room);
        }
        if (here) {
          StampClaim(room);
          continue;
        }
        placement = directory.Locate(room);
        if (placement.kind != Kind::Elsewhere)
          continue;  // nobody holds it: the rules refuse the join as they always have
      } else {
        continue;
      }
      if (placement.kind == Kind::Here) {
        StampClaim(room);
        continue;
      }
      if (placement.kind == Kind::Elsewhere) {
        ++server_.counters_.redirected;
        server_.Log(
            {{"event", "redirected"}, {"client", Id()}, {"room", room}, {"to", placement.url}});
        QueueFrame(RelayProtocol::Encode(RelayRedirect{placement.url, room}));
        messages_.resize(i);
        return;
      }
      ++server_.counters_.refusedDirectory;
      auto encoded = std::make_shared<Bytes>();
      RoomCodec::Encode(ServiceMessage{CreateRoomFailed{placement.reason}}, *encoded);
      if (Queue(encoded))
        ++server_.counters_.messagesOut;
      messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
    }
  }

  // Ahead of the answer to a device entering `room`, the revision this node holds it at, for
  // devices that know the frame; none when the node holds no claim.
  void StampClaim(const std::string& room) {
    if (version_ < kRelayClaimVersion)
      return;
    if (const uint64_t token = server_.options_.directory->ClaimToken(room))
      QueueFrame(RelayProtocol::Encode(RelayClaim{room, token}));
  }

  // A numbered frame from a device that may resume: its acknowledgement frees what the relay
  // kept, and messages the relay already took (sent again after a resume) are left out, so none
  // is handled twice. False when the frame is no such frame.
  bool TakeNumbered(std::span<const uint8_t> frame) {
    RelaySequence head;
    if (!RelayProtocol::SplitSequenced(frame, head, parts_)) {
      ++server_.counters_.refusedMalformed;
      Notice("Malformed frame.");
      return false;
    }
    server_.Acked(*resumable_, head.ack);
    resumable_->heardSinceResume.store(true);
    if (parts_.empty())
      return true;
    const uint64_t last = resumable_->fromDevice.load();
    const uint64_t end = head.first + parts_.size() - 1;
    if (head.first <= last)
      parts_.erase(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(
                                                        parts_.size(), last + 1 - head.first)));
    resumable_->fromDevice = std::max(last, end);
    return true;
  }

  // The first frame of a connection that takes an away session up again.
  void OnResume(std::span<const uint8_t> frame) {
    RelayResume request;
    std::string error;
    if (!RelayProtocol::Decode(frame, request, &error)) {
      ++server_.counters_.refusedMalformed;
      RefuseConnection("The first frame must be a hello: " + error + ".",
                       websocket::close_code::policy_error);
      return;
    }
    helloDone_ = true;
    std::shared_ptr<Resumable> taking;
    {
      RulesRead core(server_.coreMutex_);
      auto it = server_.byToken_.find(request.token);
      if (it != server_.byToken_.end())
        taking = it->second;
    }
    std::unique_lock<std::mutex> handling;
    if (taking)
      handling = std::unique_lock(taking->handling);
    Dispatch d;
    std::optional<std::string> failure;
    {
      RulesWrite core(server_.coreMutex_);
      if (server_.stopping_)
        return;
      DispatchScope scope(d);
      failure = server_.ResumeLocked(shared_from_this(), request);
      server_.core_.FlushLobby(LobbyNow());
    }
    d.Run(server_);
    if (failure) {
      // The token is not logged: it would let a reader of the log take the seat.
      server_.Log({{"event", "not_resumed"}, {"client", Id()}, {"reason", *failure}});
      QueueFrame(RelayProtocol::Encode(RelayNotResumed{*failure}));
      CloseWith("Not resumed: " + *failure, websocket::close_code::normal);
    }
  }

  void RefuseConnection(const std::string& reason, websocket::close_code code) {
    noResume_ = true;
    server_.Log({{"event", "refused"}, {"client", Id()}, {"reason", reason}});
    QueueFrame(RelayProtocol::Encode(RelayRefusal{reason}));
    CloseWith(reason, code);
  }

  void ScheduleFlushLocked() {
    if (flushPosted_ || writing_)
      return;
    flushPosted_ = true;
    // Posted, so every message produced meanwhile goes out in the same write.
    Post([self = shared_from_this()] { self->FlushImpl(); });
  }

  void FlushImpl() {
    Lock lock(mutex_);
    flushPosted_ = false;
    // A moving connection is flushed once it is on its new loop.
    if (writing_ || dead_ || gone_ || moving_)
      return;
    if (frames_.empty()) {
      if (closing_ && !closeSent_) {
        closeSent_ = true;
        lock.unlock();
        DoClose();
      }
      return;
    }
    current_ = std::move(frames_.front());
    frames_.erase(frames_.begin());
    queued_ -= std::min(queued_, current_.size());
    writing_ = true;
    lock.unlock();
    AsyncWrite();
  }

  void OnWritten(beast::error_code ec) {
    Bytes().swap(current_);  // an idle connection keeps no copy of what it last sent
    Loop* moveTo = nullptr;
    {
      Lock lock(mutex_);
      writing_ = false;
      Loop* at = loop_.load();
      if (!ec && moving_) {
        moveTo = moveTarget_;
      } else if (!ec && at && !frames_.empty() && !flushPosted_ && !dead_ && !gone_) {
        // What came in meanwhile goes with the loop's next drain, with whatever else comes by
        // then; a close still goes from here.
        flushPosted_ = true;
        lock.unlock();
        at->MarkDirty(shared_from_this());
        return;
      }
    }
    if (ec) {
      Gone(ec.message());
      return;
    }
    if (moveTo)
      return FinishMove(moveTo);
    FlushImpl();
  }

  void Heard() { lastHeard_ = Clock::now().time_since_epoch().count(); }

 public:
  Clock::time_point LastHeard() const {
    return Clock::time_point(Clock::duration(lastHeard_.load()));
  }

 protected:
  // Any frame counts as a sign of life, pings included (the stream's own idle time-out does not
  // see pings that arrive while a read is pending, so the relay keeps its own clock).
  void ArmSilence() {
    silenceTimer_.expires_at(LastHeard() + server_.options_.silence);
    silenceTimer_.async_wait(
        [self = shared_from_this(), generation = silenceGen_.load()](beast::error_code ec) {
          // A wait of the loop the device has left (its expiry can beat the cancel) is over.
          if (ec || generation != self->silenceGen_.load())
            return;
          if (Clock::now() - self->LastHeard() < self->server_.options_.silence)
            return self->ArmSilence();
          ++self->server_.counters_.droppedSilent;
          self->CloseSocket();
          self->Gone("silent for too long");
        });
  }

  void OnRead(beast::error_code ec, bool binary, std::span<const uint8_t> data) {
    if (ec) {
      if (ec == websocket::error::closed)
        noResume_ = true;
      if (ec == websocket::error::message_too_big) {
        noResume_ = true;
        ++server_.counters_.refusedFrameSize;
        Gone("frame over the size limit");
      } else {
        Gone(ec.message());
      }
      return;
    }
    Heard();
    if (!binary) {
      ++server_.counters_.refusedMalformed;
      RefuseConnection("Only binary frames are accepted.", websocket::close_code::bad_payload);
    } else {
      OnFrame(data);
    }
  }

  virtual void AsyncWrite() = 0;
  virtual void DoClose() = 0;

  Impl& server_;
  // Changes once at most, when the connection takes an away session up (before it is joined).
  std::atomic<ClientId> id_;
  asio::any_io_executor strand_;  // the given io_context's strand, when loop_ is null
  std::atomic<Loop*> loop_;       // null when the device runs on the given io_context
  std::atomic<bool> joined_{false};
  std::shared_ptr<Resumable> resumable_;
  std::atomic<bool> superseded_{false};
  // The device left on purpose or broke the protocol: its end is a departure. The strand only.
  bool noResume_ = false;

  // Reading side: the strand only.
  bool helloDone_ = false;
  uint16_t version_ = 0;  // the hello's
  double tokens_ = 0;
  double byteTokens_ = 0;
  double noticeTokens_ = 0;
  // The most of the byte burst the device has used at once, logged when it leaves.
  double lowestByteTokens_ = 0;
  Clock::time_point lastRefill_;
  std::vector<std::span<const uint8_t>> parts_;
  std::vector<ClientMessage> messages_;
  Loop* moveTo_ = nullptr;
  asio::steady_timer silenceTimer_;
  // Bumped by each move, so a wait armed before it does nothing.
  std::atomic<uint32_t> silenceGen_{0};
  std::atomic<Clock::rep> lastHeard_{0};

  // Writing side: under mutex_.
  AdaptiveMutex mutex_;
  bool closing_ = false;
  bool dead_ = false;
  bool gone_ = false;
  bool writing_ = false;
  bool flushPosted_ = false;
  bool closeSent_ = false;
  // Between the frame that took the device into a room and its first handler on the room's
  // loop; with the write that has to end before it goes.
  bool moving_ = false;
  Loop* moveTarget_ = nullptr;
  // Not a deque: an empty one still holds a block of its own, and a connection seldom has more
  // than a few frames queued (the slow limit bounds them), so taking the first moves little.
  std::vector<Bytes> frames_;
  // The last queued frame takes more room messages (numbered from backNext_ in a session that
  // may resume).
  bool backOpen_ = false;
  uint64_t backNext_ = 0;
  size_t queued_ = 0;
  Bytes current_;  // the frame being written; only the strand touches it while writing_
  std::optional<websocket::close_reason> closeReason_;
};

void RelayServer::Impl::SessionBase::Flush() {
  Loop* at = loop_.load();
  if (at && Loop::Current() != at) {
    at->MarkDirty(shared_from_this());  // marked on the loop it has left
    return;
  }
  FlushImpl();
}

template <bool Tls>
class RelayServer::Impl::Session final : public RelayServer::Impl::SessionBase {
  using Stream = std::conditional_t<Tls, websocket::stream<beast::ssl_stream<beast::tcp_stream>>,
                                    websocket::stream<beast::tcp_stream>>;

 public:
  Session(Impl& server, ClientId id, tcp::socket socket, Loop* loop)
      : SessionBase(server, id, socket.get_executor(), loop),
        ws_(MakeStream(server, std::move(socket))) {}

  void Run() override {
    beast::get_lowest_layer(ws_).expires_after(server_.options_.handshakeTimeout);
    if constexpr (Tls) {
      ws_.next_layer().async_handshake(
          ssl::stream_base::server, [self = Self()](beast::error_code ec) {
            if (ec)
              return self->Gone("TLS handshake failed: " + ec.message());
            self->AcceptWebSocket();
          });
    } else {
      AcceptWebSocket();
    }
  }

  void CloseSocket() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  static Stream MakeStream(Impl& server, tcp::socket socket) {
    if constexpr (Tls)
      return Stream(std::move(socket), *server.tls_);
    else
      return Stream(std::move(socket));
  }
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  void AcceptWebSocket() {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = server_.options_.handshakeTimeout;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.read_message_max(server_.options_.maxFrame);
    ws_.binary(true);
    // A batch goes out as one frame in as few sends as the socket takes, not cut into pieces of
    // the stream's write buffer, each a send of its own.
    ws_.auto_fragment(false);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
    ws_.async_accept([self = Self()](beast::error_code ec) {
      if (ec)
        return self->Gone("WebSocket handshake failed: " + ec.message());
      self->Heard();
      self->ArmSilence();
      self->Read();
    });
  }

  void Read() override {
    ws_.async_read(buffer_, [self = Self()](beast::error_code ec, size_t) {
      const auto data = self->buffer_.cdata();
      self->OnRead(ec, self->ws_.got_binary(),
                   std::span<const uint8_t>(static_cast<const uint8_t*>(data.data()), data.size()));
      self->buffer_.consume(self->buffer_.size());
      if (!ec)
        self->ReadOrMove();
    });
  }

  // The stream keeps its state (what it has read ahead, TLS included); only the socket under it
  // changes loops, and with it every operation started from now on.
  bool Rehome(Loop& to) override {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec)
      return false;
    tcp::socket moved(to.io);
    const auto fd = socket.release(ec);
    if (ec)
      return false;
    moved.assign(protocol, fd, ec);
    if (ec) {
      // Registered nowhere now: back where it was, or the connection ends.
      beast::error_code back;
      socket.assign(protocol, fd, back);
      if (back)
        ::close(fd);
      return false;
    }
    socket = std::move(moved);
    return true;
  }

  void AsyncWrite() override {
    ws_.async_write(asio::buffer(current_),
                    [self = Self()](beast::error_code ec, size_t) { self->OnWritten(ec); });
  }

  void DoClose() override {
    // The pending read sees the device's answering close and ends the session; the stream's
    // handshake time-out bounds how long a device that never answers can hold it.
    ws_.async_close(closeReason_.value_or(websocket::close_reason(websocket::close_code::normal)),
                    [self = Self()](beast::error_code ec) {
                      if (ec)
                        self->Gone(ec.message());
                    });
  }

  Stream ws_;
  beast::flat_buffer buffer_;
};

bool RelayServer::Impl::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = why;
    return false;
  };
  if (options_.tlsCert.empty() != options_.tlsKey.empty())
    return fail("a TLS certificate needs its key, and a key its certificate");
  if (!options_.tlsCert.empty()) {
    tls_.emplace(ssl::context::tls_server);
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    tls_->use_certificate_chain_file(options_.tlsCert, ec);
    if (ec)
      return fail("cannot load the TLS certificate " + options_.tlsCert + ": " + ec.message());
    tls_->use_private_key_file(options_.tlsKey, ssl::context::pem, ec);
    if (ec)
      return fail("cannot load the TLS key " + options_.tlsKey + ": " + ec.message());
  }
  beast::error_code ec;
  const auto address = asio::ip::make_address(options_.host, ec);
  if (ec)
    return fail("not an IP address: " + options_.host);
  const tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec)
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec)
    acceptor_.bind(endpoint, ec);
  if (!ec)
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return fail("cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                ec.message());
  port_ = acceptor_.local_endpoint().port();
  if (options_.directory) {
    std::weak_ptr<Impl> weak = shared_from_this();
    RoomDirectory::Host host;
    host.endRoom = [weak](const std::string& room, const std::string& reason) {
      if (auto self = weak.lock())
        self->EndRoom(room, reason);
    };
    host.rooms = [weak] {
      std::vector<std::string> names;
      if (auto self = weak.lock()) {
        RulesRead core(self->coreMutex_);
        names = self->core_.RoomNames();
      }
      return names;
    };
    host.mergeListings = [weak](std::vector<RoomInfo> entries) {
      if (auto self = weak.lock())
        self->MergeListings(std::move(entries));
    };
    host.ownListings = [weak] {
      std::vector<RoomInfo> own;
      if (auto self = weak.lock()) {
        RulesRead core(self->coreMutex_);
        own = self->core_.LocalListings();
      }
      return own;
    };
    options_.directory->Attach(std::move(host));
  }
  running_.emplace(asio::make_work_guard(io_));
  for (unsigned i = 1; i < std::max(1u, options_.threads); ++i) {
    loops_.push_back(std::make_unique<Loop>(options_.gather));
    loops_.back()->Start();
  }
  asio::post(control_, [self = shared_from_this()] { self->Accept(); });
  asio::post(control_, [self = shared_from_this()] {
    self->ArmCounters();
    self->ArmLobby();
    self->ArmSweep();
  });
  return true;
}

// The acceptor and the counters timer live on their own strand.
void RelayServer::Impl::Accept() {
  Loop* loop = NextLoop();
  // On an own loop, the loop's single thread keeps a device's handlers in order; on the given
  // io_context a strand does.
  auto executor = loop ? asio::any_io_executor(loop->io.get_executor())
                       : asio::any_io_executor(asio::make_strand(io_));
  acceptor_.async_accept(
      executor, [self = shared_from_this(), loop](beast::error_code ec, tcp::socket s) {
        if (ec == asio::error::operation_aborted)
          return;
        if (ec) {
          // Out of descriptors and the like: keep serving those already connected, and try
          // again a little later, since retrying at once only fails again.
          self->AcceptFailed(ec);
          return;
        } else {
          beast::error_code ignored;
          s.set_option(tcp::no_delay(true), ignored);
          std::shared_ptr<SessionBase> session;
          {
            RulesWrite core(self->coreMutex_);
            if (self->stopping_)
              return;
            const ClientId id = self->nextId_++;
            if (self->nextId_ == 0)
              self->nextId_ = 1;
            if (self->tls_)
              session = std::make_shared<Session<true>>(*self, id, std::move(s), loop);
            else
              session = std::make_shared<Session<false>>(*self, id, std::move(s), loop);
            self->sessions_[id] = session;
          }
          ++self->counters_.accepted;
          session->Post([session] { session->Run(); });
        }
        self->Accept();
      });
}

void RelayServer::Impl::AcceptFailed(const beast::error_code& ec) {
  ++counters_.acceptFailed;
  ++acceptFailuresUnlogged_;
  const auto now = Clock::now();
  if (!acceptLoggedAt_ || now - *acceptLoggedAt_ >= options_.acceptLogEvery) {
    Log({{"event", "accept_failed"},
         {"reason", ec.message()},
         {"count", acceptFailuresUnlogged_},
         {"retry_ms", options_.acceptRetry.count()}});
    acceptFailuresUnlogged_ = 0;
    acceptLoggedAt_ = now;
  }
  acceptTimer_.expires_after(options_.acceptRetry);
  acceptTimer_.async_wait([self = shared_from_this()](beast::error_code e) {
    if (e)
      return;
    {
      RulesRead core(self->coreMutex_);
      if (self->stopping_)
        return;
    }
    self->Accept();
  });
}

auto RelayServer::Impl::NextLoop() -> Loop* {
  if (loops_.empty())
    return nullptr;
  return loops_[nextLoop_++ % loops_.size()].get();
}

auto RelayServer::Impl::RoomLoopFor(ClientId self, const std::string& room) -> Loop* {
  if (!options_.roomAffinity || loops_.size() < 2)
    return nullptr;
  auto me = sessions_.find(self);
  if (me == sessions_.end())
    return nullptr;
  std::vector<Loop*> others;
  for (ClientId id : core_.ClientsIn(room))
    if (id != self)
      if (auto it = sessions_.find(id); it != sessions_.end())
        others.push_back(it->second->CurrentLoop());
  return RoomAffinity::Target(me->second->CurrentLoop(), others);
}

void RelayServer::Impl::ReleaseLoops() {
  std::lock_guard lock(loopsMutex_);
  for (auto& loop : loops_)
    loop->Release();
}

void RelayServer::Impl::EndLoops() {
  ReleaseLoops();
  {
    std::lock_guard lock(loopsMutex_);
    running_.reset();
  }
  if (loops_.empty())
    return;  // everything is on the caller's io_context, which the caller ends
  // A server destroyed while devices are still connected stops their loops where they are.
  for (auto& loop : loops_)
    loop->Stop();
  std::unordered_map<ClientId, std::shared_ptr<SessionBase>> open;
  {
    RulesWrite core(coreMutex_);
    open.swap(sessions_);
  }
  open.clear();
  {
    // A session and its connection hold each other until one of them ends; none will now.
    RulesWrite core(coreMutex_);
    for (auto& [token, r] : byToken_) {
      std::lock_guard lock(r->mutex);
      r->conn.reset();
    }
    byToken_.clear();
    parked_.clear();
  }
  // What is still queued on the loops holds this server and its devices. Every loop lets go of
  // them before any loop is destroyed: a device moved between loops closes timers of both.
  for (auto& loop : loops_)
    loop->Abandon();
  loops_.clear();
}

void RelayServer::Impl::ArmCounters() {
  countersTimer_.expires_after(options_.countersEvery);
  countersTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec)
      return;
    {
      RulesRead core(self->coreMutex_);
      if (self->stopping_)
        return;
    }
    self->Emit(CountersJson(self->Counters()));
    self->ArmCounters();
  });
}

void RelayServer::Impl::ArmLobby() {
  lobbyTimer_.expires_after(std::chrono::milliseconds(50));
  lobbyTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec)
      return;
    Dispatch d;
    {
      RulesWrite core(self->coreMutex_);
      if (self->stopping_)
        return;
      DispatchScope scope(d);
      self->core_.FlushLobby(LobbyNow());
    }
    d.Run(*self);
    self->ArmLobby();
  });
}

thread_local RelayServer::Impl::Dispatch* RelayServer::Impl::DispatchScope::current = nullptr;

// Runs inside a pass over the rules, under their lock (shared for remote calls, so several
// threads may be here at once: everything it changes is the calling thread's own pass).
void RelayServer::Impl::Deliver(ClientId to, ServiceMessage message) {
  Dispatch* d = DispatchScope::current;
  if (!d)
    return;  // every call into the rules is made inside a pass
  auto it = sessions_.find(to);
  std::shared_ptr<Resumable> away;
  if (it == sessions_.end()) {
    // A device that is away still hears everything its room says, once it is back.
    auto p = parked_.find(to);
    if (p == parked_.end())
      return;
    away = p->second;
  } else if (!it->second->Joined() && !it->second->Resumes()) {
    return;
  }
  if (to == d->actor)
    if (const auto* joined = std::get_if<JoinedRoom>(&message))
      d->joinedRoom = joined->name;
  auto encoded = EncodeShared(*d, message);
  if (encoded->size() > kRelayMaxMessage) {
    // Reported once the pass is over: to the operator, and to the sender when there is one.
    ++d->tooLarge;
    if (encoded->size() > d->tooLargeBytes) {
      d->tooLargeBytes = encoded->size();
      d->tooLargeType = static_cast<uint8_t>(message.index());
    }
    return;
  }
  if (away) {
    d->outgoing.push_back({nullptr, std::move(encoded), std::move(away)});
  } else if (to == d->actor) {
    if (it->second->Queue(encoded, &d->flushes))
      ++d->queued;
  } else {
    d->outgoing.push_back({it->second, std::move(encoded), nullptr});
  }
}

// Under the rules' lock, which is taken before any session's own.
size_t RelayServer::Impl::Backlog(ClientId id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? 0 : it->second->Backlog();
}

void RelayServer::Impl::Dispatch::Run(Impl& impl) {
  if (tooLarge) {
    impl.counters_.droppedTooLarge += tooLarge;
    impl.Log({{"event", "message_too_large"},
              {"sender", actor},
              {"type", tooLargeType},
              {"bytes", tooLargeBytes},
              {"limit", kRelayMaxMessage},
              {"receivers", tooLarge}});
    if (actorSession)
      actorSession->Notice("A message of " + std::to_string(tooLargeBytes) +
                           " bytes would be over the limit of " + std::to_string(kRelayMaxMessage) +
                           " bytes; it was not sent.");
    tooLarge = 0;
    tooLargeBytes = 0;
  }
  Loop* const here = Loop::Current();
  uint64_t across = 0;
  for (auto& o : outgoing)
    if (o.to ? o.to->Queue(o.encoded, &flushes) : impl.Keep(*o.away, o.encoded, &flushes)) {
      ++queued;
      if (o.to && o.to->CurrentLoop() != here)
        ++across;
    }
  outgoing.clear();
  if (across)
    impl.counters_.queuedAcrossLoops += across;
  for (auto& s : flushes)
    s->PostFlush();
  flushes.clear();
  if (queued)
    impl.counters_.messagesOut += queued;
  queued = 0;
}

std::shared_ptr<const Bytes> RelayServer::Impl::EncodeShared(Dispatch& d,
                                                             const ServiceMessage& message) {
  std::shared_ptr<const void> payload;
  if (const auto* m = std::get_if<RemoteCallArrived>(&message))
    payload = m->call;
  else if (const auto* m = std::get_if<RoomListUpdate>(&message))
    payload = m->rooms;
  else if (const auto* m = std::get_if<RoomListChanges>(&message))
    payload = m->rooms;
  else if (const auto* m = std::get_if<ObjectCreated>(&message))
    payload = m->creation;
  const auto type = static_cast<uint8_t>(message.index());
  if (payload && payload == d.cachedPayload && type == d.cachedType)
    return d.cachedEncoded;
  auto out = std::make_shared<Bytes>();
  RoomCodec::Encode(message, *out);
  if (payload) {
    d.cachedPayload = std::move(payload);
    d.cachedType = type;
    d.cachedEncoded = out;
  }
  return out;
}

void RelayServer::Impl::Forget(ClientId id, const SessionBase* gone) {
  std::shared_ptr<SessionBase> session;  // released after the lock
  std::shared_ptr<Resumable> resumable;
  Dispatch d;
  bool last = false;
  {
    RulesWrite core(coreMutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second.get() != gone)
      return;
    session = std::move(it->second);
    sessions_.erase(it);
    departures_ = true;
    if ((resumable = session->Resumes())) {
      byToken_.erase(resumable->token);
      for (const auto& token : resumable->stillGood)
        byToken_.erase(token);
      std::lock_guard lock(resumable->mutex);
      resumable->ended = true;
      resumable->conn.reset();
      ReleaseBufferBytes(*resumable);
    }
    DispatchScope scope(d);
    core_.RemoveClient(id);
    core_.FlushLobby(LobbyNow());
    last = stopping_ && sessions_.empty();
  }
  d.Run(*this);
  if (last)
    Finish();
}

// ---- sessions that outlive their connection ----

std::string RelayServer::Impl::NewToken() {
  std::string token(kRelayResumeTokenBytes, '\0');
  randombytes_buf(token.data(), token.size());
  return token;
}

void RelayServer::Impl::ReleaseBufferBytes(Resumable& r) {
  replayBytes_ -= static_cast<int64_t>(r.buffer.Bytes());
  r.buffer = ReplayBuffer(0, 0);
}

bool RelayServer::Impl::Keep(Resumable& r, const std::shared_ptr<const Bytes>& encoded,
                             std::vector<std::shared_ptr<SessionBase>>* flushes) {
  std::lock_guard lock(r.mutex);
  if (r.ended)
    return false;
  const auto before = static_cast<int64_t>(r.buffer.Bytes());
  const uint64_t seq = r.buffer.Push(encoded);
  replayBytes_ += static_cast<int64_t>(r.buffer.Bytes()) - before;
  if (!r.conn) {
    // Something sent while the device was away is gone before it could have it: the next sweep
    // ends the session rather than letting it wait for a resume that cannot be whole.
    if (r.buffer.DroppedUpTo() >= r.awayFrom)
      r.overflowed = true;
    return true;
  }
  // Sent under the session's lock, so a resume's replay and live traffic never interleave.
  r.conn->QueueNumbered(seq, *encoded, flushes);
  return true;
}

void RelayServer::Impl::Acked(Resumable& r, uint64_t upTo) {
  std::lock_guard lock(r.mutex);
  const auto before = static_cast<int64_t>(r.buffer.Bytes());
  r.buffer.Ack(upTo);
  replayBytes_ += static_cast<int64_t>(r.buffer.Bytes()) - before;
}

// When a device's link dropped, as near as the relay can tell: a live device is heard at least
// once a ping interval, so its link went no later than that after the last thing heard (and no
// later than the moment the relay saw it go). The resume window counts from here, so a device
// that happened to be quiet just before a drop gets the whole window, as the device itself
// counts it.
static Clock::time_point DropMoment(Clock::time_point lastHeard, Clock::time_point now) {
  const auto ping = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kRelayPingInterval));
  return std::min(now, lastHeard + ping);
}

void RelayServer::Impl::Park(const std::shared_ptr<SessionBase>& session) {
  const auto& r = session->Resumes();
  {
    RulesWrite core(coreMutex_);
    auto it = sessions_.find(r->id);
    if (it == sessions_.end() || it->second != session)
      return;  // a resumed connection holds the session now
    // A link the relay let go for silence counts from the same drop moment as one it saw close:
    // the device cannot tell which of the two the relay saw first, and a resume sent while the
    // old link was still open is judged from that moment too.
    const auto now = Clock::now();
    const auto dropped = DropMoment(session->LastHeard(), now);
    if (options_.resume && !stopping_ && now - dropped < options_.resumeWindow) {
      sessions_.erase(it);
      {
        std::lock_guard lock(r->mutex);
        r->conn.reset();
        r->awayFrom = r->buffer.NextSeq();
        r->overflowed = false;
      }
      r->lastHeard = dropped;
      r->awaySince = now;
      r->masterPassed = false;
      parked_[r->id] = r;
      Log({{"event", "away"}, {"client", r->id}});
      return;
    }
  }
  Forget(r->id, session.get());
}

std::optional<std::string> RelayServer::Impl::ResumeLocked(const std::shared_ptr<SessionBase>& b,
                                                           const RelayResume& request) {
  auto it = byToken_.find(request.token);
  if (it == byToken_.end()) {
    auto ended = endedReasons_.find(request.token);
    if (ended != endedReasons_.end()) {
      const std::string reason(ended->second);
      if (reason == kReasonWindow)
        ++counters_.resumeFailedWindow;
      else if (reason == kReasonOverflow)
        ++counters_.resumeFailedOverflow;
      else
        ++counters_.resumeFailedEnded;
      return reason;
    }
    ++counters_.resumeFailedUnknown;
    return std::string(kReasonUnknown);
  }
  auto r = it->second;
  if (!options_.resume) {
    // Tokens still go out (the numbering needs the session), but with resume turned off a device
    // whose old link the relay never saw go comes back as a newcomer, and the old seat leaves.
    ++counters_.resumeFailedEnded;
    EndLocked(r, kReasonResumeOff);
    return std::string(kReasonResumeOff);
  }
  if (r->heardSinceResume.load() && !r->stillGood.empty()) {
    // The device has been heard on the connection that holds the session: it holds that
    // connection's token, and no older one is good any more.
    for (const auto& token : r->stillGood)
      byToken_.erase(token);
    r->stillGood.clear();
    if (request.token != r->token) {
      ++counters_.resumeFailedUnknown;
      return std::string(kReasonUnknown);
    }
  }
  std::shared_ptr<SessionBase> old;
  bool whole = false;
  {
    std::lock_guard lock(r->mutex);
    old = r->conn;
    whole = !r->overflowed && r->buffer.Holds(request.lastReceived);
  }
  const auto now = Clock::now();
  const auto heard = old ? DropMoment(old->LastHeard(), now) : r->lastHeard;
  if (now - heard > options_.resumeWindow) {
    ++counters_.resumeFailedWindow;
    EndLocked(r, kReasonWindow);
    return std::string(kReasonWindow);
  }
  if (!whole) {
    ++counters_.resumeFailedOverflow;
    EndLocked(r, kReasonOverflow);
    return std::string(kReasonOverflow);
  }
  parked_.erase(r->id);
  if (old) {
    // The relay had not yet seen the old link go (its traffic was held, not cut).
    old->Supersede();
    old->Post([old] {
      old->CloseSocket();
      old->Gone("replaced by a resumed connection");
    });
  }
  sessions_.erase(b->Id());
  b->TakeSession(r->id, r);
  sessions_[r->id] = b;
  // The token presented stays good until the device is heard here (it may never get the answer),
  // and so does the one the replaced connection was answered with (this resume may be one the
  // device gave up on, arriving late); the presented one is dropped last when there are too many.
  constexpr size_t kStillGoodMax = 8;
  auto& good = r->stillGood;
  std::erase(good, request.token);
  if (r->token != request.token)
    good.push_back(r->token);
  good.push_back(request.token);
  while (good.size() > kStillGoodMax) {
    byToken_.erase(good.front());
    good.erase(good.begin());
  }
  r->heardSinceResume = false;
  r->token = NewToken();
  byToken_[r->token] = r;
  std::string claimRoom;
  uint64_t claimToken = 0;
  if (options_.directory && r->version >= kRelayClaimVersion)
    if (!(claimRoom = core_.RoomOf(r->id)).empty())
      claimToken = options_.directory->ClaimToken(claimRoom);
  uint64_t replayed = 0;
  {
    std::lock_guard lock(r->mutex);
    // Counted before anything goes, so nobody hears of the resume before the counters do.
    replayed = r->buffer.LastSeq() - request.lastReceived;
    ++counters_.resumes;
    counters_.replayed += replayed;
    b->QueueFrame(RelayProtocol::Encode(RelayResumed{r->token, r->fromDevice.load(), replayed}));
    // The revision told on entering may have been lost with the old link: told again ahead of
    // the replay, so a device never takes a room's messages from a node that lost it unchecked.
    if (claimToken)
      b->QueueFrame(RelayProtocol::Encode(RelayClaim{claimRoom, claimToken}));
    r->conn = b;
    r->awayFrom = 0;
    r->buffer.ForEachAfter(request.lastReceived, [&](uint64_t seq, const auto& message) {
      b->QueueNumbered(seq, *message, nullptr);
    });
  }
  Log({{"event", "resumed"}, {"client", r->id}, {"replayed", replayed}});
  return std::nullopt;
}

void RelayServer::Impl::EndLocked(const std::shared_ptr<Resumable>& r, const char* reason) {
  parked_.erase(r->id);
  std::vector<std::string> tokens = std::move(r->stillGood);
  r->stillGood.clear();
  tokens.push_back(r->token);
  for (const std::string& token : tokens) {
    if (token.empty() || !byToken_.erase(token))
      continue;
    constexpr size_t kEndedKept = 1u << 16;
    if (endedReasons_.emplace(token, reason).second)
      endedOrder_.push_back(token);
    while (endedOrder_.size() > kEndedKept) {
      endedReasons_.erase(endedOrder_.front());
      endedOrder_.pop_front();
    }
  }
  std::shared_ptr<SessionBase> conn;
  {
    std::lock_guard lock(r->mutex);
    r->ended = true;
    conn = std::move(r->conn);
    ReleaseBufferBytes(*r);
  }
  if (conn) {
    // Its connection may still be open, unaware: it ends now, and is no second departure.
    conn->Supersede();
    auto it = sessions_.find(r->id);
    if (it != sessions_.end() && it->second == conn)
      sessions_.erase(it);
    conn->Post([conn] {
      conn->CloseSocket();
      conn->Gone("its session ended");
    });
  }
  Log({{"event", "session_ended"}, {"client", r->id}, {"reason", reason}});
  core_.RemoveClient(r->id);
}

void RelayServer::Impl::ArmSweep() {
  sweepTimer_.expires_after(std::chrono::milliseconds(50));
  sweepTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec)
      return;
    self->Sweep();
    {
      // A wait that ended just before a stop's cancel must not start another: the process would
      // never run out of work and exit.
      RulesRead core(self->coreMutex_);
      if (self->stopping_)
        return;
    }
    self->ArmSweep();
  });
}

void RelayServer::Impl::Sweep() {
  // What departed sessions held (their buffers, their streams' read buffers) is handed back to
  // the system, at most once a second: the network threads' allocators keep freed memory
  // otherwise, and a relay whose devices come and go would look as if it never let any go.
  const auto now = Clock::now();
  if (now - lastTrim_ >= std::chrono::seconds(1) && departures_.exchange(false)) {
    lastTrim_ = now;
    malloc_trim(0);
  }
  {
    RulesRead core(coreMutex_);
    if (stopping_ || parked_.empty())
      return;
  }
  Dispatch d;
  {
    RulesWrite core(coreMutex_);
    if (stopping_)
      return;
    DispatchScope scope(d);
    const auto now = Clock::now();
    std::vector<std::pair<std::shared_ptr<Resumable>, const char*>> ending;
    for (auto& [id, r] : parked_) {
      bool overflowed = false;
      {
        std::lock_guard lock(r->mutex);
        overflowed = r->overflowed;
      }
      if (overflowed)
        ending.emplace_back(r, kReasonOverflow);
      else if (now - r->lastHeard > options_.resumeWindow)
        ending.emplace_back(r, kReasonWindow);
      else if (!r->masterPassed && now - r->awaySince >= options_.masterGrace) {
        r->masterPassed = true;
        core_.PassMaster(id, [this](ClientId c) { return sessions_.count(c) != 0; });
      }
    }
    for (auto& [r, reason] : ending) {
      ++counters_.resumeExpired;
      EndLocked(r, reason);
    }
    if (!ending.empty())
      core_.FlushLobby(LobbyNow());
  }
  d.Run(*this);
}

void RelayServer::Impl::MergeListings(std::vector<RoomInfo> entries) {
  Dispatch d;
  {
    RulesWrite core(coreMutex_);
    if (stopping_)
      return;
    DispatchScope scope(d);
    for (auto& entry : entries)
      core_.SetRemoteRoom(std::move(entry));
    core_.FlushLobby(LobbyNow());
  }
  d.Run(*this);
}

void RelayServer::Impl::EndRoom(const std::string& room, const std::string& reason) {
  std::vector<std::shared_ptr<SessionBase>> members;
  Dispatch d;
  {
    RulesWrite core(coreMutex_);
    DispatchScope scope(d);
    std::vector<std::shared_ptr<Resumable>> away;
    for (ClientId id : core_.ClientsIn(room)) {
      if (auto it = sessions_.find(id); it != sessions_.end())
        members.push_back(it->second);
      else if (auto p = parked_.find(id); p != parked_.end())
        away.push_back(p->second);
    }
    // A device away from a room that ends here could otherwise come back to it and play on
    // alone, while the table goes on at the node that holds it now.
    for (auto& r : away)
      EndLocked(r, kReasonRoomEnded);
  }
  d.Run(*this);
  ++counters_.roomsFenced;
  Log({{"event", "room_ended"}, {"room", room}, {"reason", reason}, {"devices", members.size()}});
  for (auto& s : members)
    s->CloseWith(reason, websocket::close_code::going_away);
}

void RelayServer::Impl::Finish() {
  if (finished_.exchange(true))
    return;
  if (options_.directory)
    options_.directory->Detach();
  ReleaseLoops();
  Emit(CountersJson(Counters()));
  asio::post(control_, [self = shared_from_this()] {
    self->graceTimer_.cancel();
    std::lock_guard lock(self->loopsMutex_);
    self->running_.reset();
  });
}

void RelayServer::Impl::Stop(const std::string& reason) {
  std::vector<std::shared_ptr<SessionBase>> open;
  {
    RulesWrite core(coreMutex_);
    if (stopping_)
      return;
    stopping_ = true;
    stopReason_ = reason;
    for (auto& [id, s] : sessions_)
      open.push_back(s);
    // Nobody can come back to a relay that is going: away sessions end here.
    std::vector<std::shared_ptr<Resumable>> away;
    for (auto& [id, r] : parked_)
      away.push_back(r);
    Dispatch ignored;
    DispatchScope scope(ignored);
    for (auto& r : away)
      EndLocked(r, "the relay is shutting down");
    // Under the lock, so no departure's counters line can come before it.
    Log({{"event", "stopping"}, {"reason", reason}, {"sessions", open.size()}});
  }
  if (options_.directory)
    options_.directory->Leaving();
  const bool none = open.empty();
  asio::post(control_, [self = shared_from_this(), none] {
    beast::error_code ec;
    self->acceptor_.close(ec);
    self->countersTimer_.cancel();
    self->lobbyTimer_.cancel();
    self->acceptTimer_.cancel();
    self->sweepTimer_.cancel();
    if (!none)
      self->ArmGrace();
  });
  if (none) {
    Finish();
    return;
  }
  for (auto& s : open)
    s->CloseWith(reason, websocket::close_code::going_away);
}

void RelayServer::Impl::ArmGrace() {
  {
    RulesRead core(coreMutex_);
    if (sessions_.empty())
      return;  // everyone left before the timer was set
  }
  graceTimer_.expires_after(options_.closeGrace);
  graceTimer_.async_wait([self = shared_from_this()](beast::error_code e) {
    if (e)
      return;
    std::vector<std::shared_ptr<SessionBase>> left;
    {
      RulesRead core(self->coreMutex_);
      for (auto& [id, s] : self->sessions_)
        left.push_back(s);
    }
    for (auto& s : left)
      s->Post([s] {
        s->CloseSocket();
        s->Gone("did not answer the close in time");
      });
  });
}

RelayServer::RelayServer(asio::io_context& io, RelayServerOptions options, LogSink log)
    : impl_(std::make_shared<Impl>(io, std::move(options), std::move(log))) {}

RelayServer::~RelayServer() {
  impl_->EndLoops();
}

bool RelayServer::Start(std::string* error) {
  return impl_->Start(error);
}
std::string RelayServer::Url() const {
  return impl_->Url();
}
uint16_t RelayServer::Port() const {
  return impl_->Port();
}
void RelayServer::Stop(const std::string& reason) {
  impl_->Stop(reason);
}
RelayCounters RelayServer::Counters() const {
  return impl_->Counters();
}

}  // namespace servers::relay
