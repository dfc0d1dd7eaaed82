/*
 * Numbers and queues messages, trimming from the front through PopFront, which keeps bytes_ and
 * floor_ in step.
 */
#include "servers/relay/ReplayBuffer.h"

#include <algorithm>

namespace servers::relay {

uint64_t ReplayBuffer::Push(std::shared_ptr<const platform::net::Bytes> message) {
  const uint64_t seq = next_++;
  bytes_ += message->size() + kRelayReplayOverhead;
  entries_.push_back({seq, std::move(message)});
  // A message that alone exceeds maxBytes_ is dropped at once, its number still used.
  while (!entries_.empty() && (entries_.size() > maxMessages_ || bytes_ > maxBytes_)) {
    dropped_ = entries_.front().seq;
    PopFront();
  }
  return seq;
}

void ReplayBuffer::Ack(uint64_t upTo) {
  // Unclamped, an ack of 9 after 5 sent would lift floor_ to 9 and make Holds(5) false.
  upTo = std::min(upTo, LastSeq());
  while (!entries_.empty() && entries_.front().seq <= upTo)
    PopFront();
  floor_ = std::max(floor_, upTo);
}

void ReplayBuffer::PopFront() {
  bytes_ -= entries_.front().message->size() + kRelayReplayOverhead;
  floor_ = std::max(floor_, entries_.front().seq);
  entries_.pop_front();
}

}  // namespace servers::relay
