// When a network loop gathers its sends: only while it is falling behind, and at once otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "servers/relay/NetworkLoop.h"

namespace servers::relay {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(GatherGauge, GathersOnlyBetweenBusyAndIdle) {
  const microseconds gather{5000};
  const microseconds busy = GatherGauge::kBusyLag, idle = GatherGauge::kIdleLag;
  const microseconds between = (busy + idle) / 2;
  // One gauge through a sequence of lags: the wait it gives after each.
  struct Step {
    microseconds lag;
    microseconds wait;
  };
  const Step steps[] = {
      {microseconds{0}, microseconds{0}},         // idle loop: at once
      {between, microseconds{0}},                 // not yet busy
      {busy, gather},                             // fell behind
      {between, gather},                          // still behind: no switching at the edge
      {idle - microseconds{1}, microseconds{0}},  // caught up
      {between, microseconds{0}},
      {busy * 20, gather},
  };
  GatherGauge gauge(gather);
  for (const Step& s : steps) {
    EXPECT_EQ(gauge.Next(s.lag), s.wait) << "lag " << s.lag.count() << " us";
    EXPECT_EQ(gauge.Busy(), s.wait != microseconds{0});
  }
  // Without a window there is nothing to wait for, however busy.
  GatherGauge none(microseconds{0});
  EXPECT_EQ(none.Next(busy * 20), microseconds{0});
}

// Counts its flushes and lets a test wait for the next.
class GatherCountingWriter final : public NetworkLoop::Writer {
 public:
  void Flush() override {
    std::lock_guard lock(mutex_);
    ++flushes_;
    changed_.notify_all();
  }
  bool WaitFor(int flushes, milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return flushes_ >= flushes; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int flushes_ = 0;
};

// With a window far longer than any test waits, a drain right after another shows whether the
// loop gathered: an idle loop sends at once, a busy one holds the send back.
TEST(GatherGauge, IdleLoopSendsAtOnceBusyLoopHoldsBack) {
  NetworkLoop loop(std::chrono::seconds(60));
  loop.Start();
  auto writer = std::make_shared<GatherCountingWriter>();
  loop.MarkDirty(writer);
  ASSERT_TRUE(writer->WaitFor(1, milliseconds(2000)));
  loop.MarkDirty(writer);
  EXPECT_TRUE(writer->WaitFor(2, milliseconds(2000))) << "an idle loop held a send back";

  // The loop's thread stands still long enough for the next drain's request to wait past the
  // busy mark: that drain then follows the last one by the window.
  boost::asio::post(loop.io, [] { std::this_thread::sleep_for(milliseconds(5)); });
  loop.MarkDirty(writer);
  EXPECT_FALSE(writer->WaitFor(3, milliseconds(50))) << "a busy loop sent without gathering";
  loop.Stop();
  loop.Abandon();
}

}  // namespace
}  // namespace servers::relay
