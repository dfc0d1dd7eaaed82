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

TEST(GatherGauge, GathersOnlyWhileTheLoopWorksMostOfTheTime) {
  const microseconds gather{5000};
  const auto window = GatherGauge::kWindow;
  // One window after another: the share of it the loop worked, and the wait the gauge gives at
  // its end.
  struct Step {
    int workedPercent;
    microseconds wait;
  };
  const int between = (GatherGauge::kBusyPercent + GatherGauge::kIdlePercent) / 2;
  const Step steps[] = {
      {5, microseconds{0}},                              // time to spare: at once
      {between, microseconds{0}},                        // not yet busy
      {GatherGauge::kBusyPercent, gather},               // working nearly all the time
      {between, gather},                                 // no switching at the edge
      {GatherGauge::kIdlePercent - 1, microseconds{0}},  // caught up
      {between, microseconds{0}},
      {100, gather},
  };
  GatherGauge gauge(gather);
  GatherGauge::Clock::time_point now{};
  GatherGauge::Clock::duration idle{};
  EXPECT_EQ(gauge.Next(now, idle), microseconds{0});  // nothing known yet
  microseconds previous{0};
  for (const Step& s : steps) {
    // Inside a window the answer stays what the last full one said.
    const auto before = gauge.Next(now + window / 2, idle);
    now += window;
    idle += window * (100 - s.workedPercent) / 100;
    EXPECT_EQ(gauge.Next(now, idle), s.wait) << s.workedPercent << "% worked";
    EXPECT_EQ(gauge.Busy(), s.wait != microseconds{0});
    EXPECT_EQ(before, previous) << "mid-window before " << s.workedPercent << "%";
    previous = s.wait;
  }
  // Without a window there is nothing to wait for, however busy.
  GatherGauge none(microseconds{0});
  none.Next(now, idle);
  EXPECT_EQ(none.Next(now + window, idle), microseconds{0});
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

  // The loop's thread works through a long handler (run as ready work, not as the end of a
  // wait): the drain asked for meanwhile follows the last one by the window.
  std::atomic<bool> working{false};
  boost::asio::post(loop.io, [&] {
    boost::asio::post(loop.io, [&] {
      working = true;
      std::this_thread::sleep_for(milliseconds(40));
    });
  });
  while (!working)
    std::this_thread::yield();
  loop.MarkDirty(writer);
  EXPECT_FALSE(writer->WaitFor(3, milliseconds(100))) << "a busy loop sent without gathering";
  loop.Stop();
  loop.Abandon();
}

}  // namespace
}  // namespace servers::relay
