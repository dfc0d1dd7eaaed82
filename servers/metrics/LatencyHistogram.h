#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace servers::metrics {

// Counts of durations in fixed buckets, bumped from any thread without a lock. The bounds run
// from 50 microseconds to 1 second: a room delivery on a healthy node is well under a
// millisecond, and anything past a second is an outage, not a latency.
class LatencyHistogram {
 public:
  static constexpr std::array<double, 12> kBoundsSeconds{
      0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.1, 0.25, 1.0};
  static constexpr size_t kBuckets = kBoundsSeconds.size() + 1;  // the last one is +Inf

  // A copy at one moment; the buckets are not cumulative here.
  struct Snapshot {
    std::array<uint64_t, kBuckets> counts{};
    uint64_t count = 0;
    double sumSeconds = 0;
  };

  void Observe(std::chrono::nanoseconds d);
  Snapshot Read() const;

 private:
  std::array<std::atomic<uint64_t>, kBuckets> counts_{};
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> sumNanos_{0};
};

}  // namespace servers::metrics
