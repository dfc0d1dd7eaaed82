#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace servers::relay {

// Whether a loop's drains wait out the gather window or go at once, from how much of its time
// the loop spends working. A loop with time to spare sends at once: waiting would only add
// latency. One that is working nearly all the time (its own traffic, or a machine with fewer
// cores than loops) gathers, since fewer, fuller sends are what lets it catch up. How long work
// stood in the queue would not tell: on a starved machine the queue stays short while the
// thread waits for a core. The busy share is well above the idle one so that a loop near the
// edge does not switch at every window. Not thread-safe: the loop's thread only.
class GatherGauge {
 public:
  using Clock = std::chrono::steady_clock;
  // The share of a window the loop worked, in percent, that makes it busy...
  static constexpr int kBusyPercent = 70;
  // ...and below which it is idle again.
  static constexpr int kIdlePercent = 40;
  // Shortest span a share is taken over.
  static constexpr std::chrono::microseconds kWindow{10000};

  explicit GatherGauge(std::chrono::microseconds gather) : gather_(gather) {}

  // At `now` the loop has waited `idle` in all (a running total) for work: how long a drain
  // should still follow the previous one by (zero: at once).
  std::chrono::microseconds Next(Clock::time_point now, Clock::duration idle);
  bool Busy() const { return busy_; }

 private:
  const std::chrono::microseconds gather_;
  bool busy_ = false;
  bool started_ = false;
  Clock::time_point windowFrom_{};
  Clock::duration idleFrom_{};
};

// One of the relay's own event loops, on its own thread. One thread per io_context keeps the
// loops from contending for a shared queue; a device's handlers all run on the loop it is on.
//
// Writes are gathered per loop: a receiver that has something new is marked, and one drain per
// loop, queued behind the reads that loop already has in hand, starts the writes of every marked
// receiver. So what several senders have for one device in the meantime leaves in one write.
// While the loop is busy (GatherGauge) a drain also follows the last one by the gather window,
// so a saturated relay makes fewer, larger writes instead of one per message; an idle one sends
// at once.
class NetworkLoop {
 public:
  // What a drain starts: the writes of one connection.
  class Writer {
   public:
    virtual ~Writer() = default;
    virtual void Flush() = 0;
  };

  explicit NetworkLoop(std::chrono::microseconds gather);
  ~NetworkLoop();
  NetworkLoop(const NetworkLoop&) = delete;
  NetworkLoop& operator=(const NetworkLoop&) = delete;

  // Starts the thread; the loop runs until Release and the end of its work, or Stop.
  void Start();
  // Lets the loop run out once its work is done.
  void Release();
  // Stops the loop where it is and waits for its thread.
  void Stop();

  // Any thread: `writer` is flushed in the loop's next drain.
  void MarkDirty(std::shared_ptr<Writer> writer);

  // The loop whose thread is calling, or null on any other thread.
  static NetworkLoop* Current();

  // Once every loop has stopped, and before any is destroyed: lets go of the devices this loop
  // still holds (queued handlers, marked writers). A device that moved here from another loop
  // keeps timers of that loop's, which must still be there when it closes.
  void Abandon();

  // An io_context whose queued work can be let go of before it is destroyed.
  class Context : public boost::asio::io_context {
   public:
    using boost::asio::io_context::io_context;
    void DropWork() { shutdown(); }
  };
  Context io{1};

 private:
  // io.run(), keeping count of the time spent waiting for work.
  void Run();
  void ScheduleDrain();
  void Drain();

  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::mutex dirtyMutex_;
  std::vector<std::shared_ptr<Writer>> dirty_;
  bool drainPosted_ = false;
  // The loop's thread only: while the loop is busy a drain follows the last one by at least the
  // gather window, so that a busy receiver gets fewer, fuller sends; otherwise it goes at once.
  boost::asio::steady_timer gatherTimer_{io};
  std::chrono::steady_clock::time_point lastDrain_{};
  GatherGauge gauge_;
  std::chrono::steady_clock::duration idle_{};
};

}  // namespace servers::relay
