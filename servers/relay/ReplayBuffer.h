#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/net/RoomMessages.h"

namespace servers::relay {

// What a device's session may hold for it while its link is down: at most this many messages and
// this many bytes. A six-seat deal start sends each device about 6 x 36 = 216 messages of well
// under 200 bytes (about 40 KiB), and a turn about 5 x 6 more; a 15 s window of play holds at
// most two deal starts and a dozen turns, about 800 messages and 150 KiB. The defaults leave
// more than twice that. A device acknowledges what it has about every second, so a connected
// session holds much less.
inline constexpr size_t kRelayReplayMessages = 2048;
inline constexpr size_t kRelayReplayBytes = 384u << 10;
// Bytes counted for each held message beyond its own: its number, its shared pointer and its
// place in the queue, so the byte limit bounds memory and not only payload.
inline constexpr size_t kRelayReplayOverhead = 48;

// The messages the relay has sent one session and the device has not yet acknowledged, each
// under its sequence number (from 1, one after the other). Bounded in messages and bytes: the
// oldest go first, and once one the device never acknowledged has gone, a resume from before it
// can no longer be served whole. Not thread-safe; its owner guards it.
class ReplayBuffer {
 public:
  ReplayBuffer(size_t maxMessages, size_t maxBytes)
      : maxMessages_(maxMessages), maxBytes_(maxBytes) {}

  // Keeps `message` under the next number and returns that number.
  uint64_t Push(std::shared_ptr<const platform::net::Bytes> message);
  // The device has every message up to `upTo`: they need not be kept. Numbers not yet sent
  // acknowledge only what was sent.
  void Ack(uint64_t upTo);
  // True when every message after `last` can be sent again: `last` was sent, and nothing after
  // it has been dropped unacknowledged.
  bool Holds(uint64_t last) const { return last >= floor_ && last < next_; }
  // The highest number dropped without an acknowledgement (0 for none).
  uint64_t DroppedUpTo() const { return dropped_; }
  uint64_t LastSeq() const { return next_ - 1; }
  uint64_t NextSeq() const { return next_; }
  size_t Count() const { return entries_.size(); }
  size_t Bytes() const { return bytes_; }

  // Calls f(seq, message) for every message after `last`, in order.
  template <class F>
  void ForEachAfter(uint64_t last, F&& f) const {
    for (const auto& e : entries_)
      if (e.seq > last)
        f(e.seq, e.message);
  }

 private:
  struct Entry {
    uint64_t seq;
    std::shared_ptr<const platform::net::Bytes> message;
  };
  void PopFront();

  size_t maxMessages_;
  size_t maxBytes_;
  std::deque<Entry> entries_;
  size_t bytes_ = 0;
  uint64_t next_ = 1;
  // Everything up to floor_ is gone (acknowledged or dropped); dropped_ <= floor_.
  uint64_t floor_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace servers::relay
