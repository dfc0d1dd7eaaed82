/*
 * Answers requests by calling a handler and delivering the result later. Send runs the handler at
 * once and queues the classified answer with its due time; Poll completes the exchanges whose time
 * has come. Even with zero latency, an answer waits for the next Poll.
 */
#include "platform/http/InProcessHttpClient.h"

#include <algorithm>

#include "platform/engine/Clock.h"

namespace platform::http {

InProcessHttpClient::InProcessHttpClient(const Clock& clock, Handler handler, double latencySeconds)
    : clock_(clock), handler_(std::move(handler)), latency_(latencySeconds) {}

InProcessHttpClient::~InProcessHttpClient() {
  // Nobody will poll any more: waiting routines see an aborted transfer, not an endless wait.
  for (auto& q : queue_) {
    q.exchange->onDone = nullptr;
    q.exchange->Complete({HttpResult::ConnectionError, 0, {}, "Request aborted"});
  }
}

HttpRequestHandle InProcessHttpClient::Send(HttpRequest request) {
  auto exchange = std::make_shared<HttpExchange>();
  exchange->id = ++nextId_;
  HttpResponse answer;
  if (handler_) {
    answer = Classify(handler_(request));
  } else {
    answer = {HttpResult::ConnectionError, 0, {}, "Cannot connect to destination host"};
  }
  // The due time is fixed here, so a later SetLatency does not move requests already queued.
  queue_.push_back({exchange, clock_.Time() + latency_, std::move(answer)});
  return HttpRequestHandle(std::move(exchange));
}

void InProcessHttpClient::Poll() {
  // The small slack absorbs rounding: 0.1 + 0.2 comes out just above 0.3 and would otherwise miss
  // a poll at 0.3.
  const double now = clock_.Time() + 1e-9;
  std::vector<Queued> due, waiting;
  for (auto& q : queue_) {
    if (q.exchange->cancelled)
      continue;
    (q.dueTime <= now ? due : waiting).push_back(std::move(q));
  }
  // The queue is settled before Complete runs below, so a callback that calls Send adds to the new
  // queue and not to a list being walked.
  queue_ = std::move(waiting);
  // Answers arrive in the order they fall due; requests sent together keep their sending order.
  std::stable_sort(due.begin(), due.end(),
                   [](const Queued& a, const Queued& b) { return a.dueTime < b.dueTime; });
  for (auto& q : due)
    q.exchange->Complete(std::move(q.answer));
}

size_t InProcessHttpClient::Pending() const {
  return static_cast<size_t>(std::count_if(queue_.begin(), queue_.end(),
                                           [](const Queued& q) { return !q.exchange->cancelled; }));
}

}  // namespace platform::http
