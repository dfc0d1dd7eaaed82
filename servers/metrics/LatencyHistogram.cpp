/*
 * Sorts durations into buckets with relaxed atomic adds, and copies the totals out for a reader.
 */
#include "servers/metrics/LatencyHistogram.h"

#include <algorithm>

namespace servers::metrics {

void LatencyHistogram::Observe(std::chrono::nanoseconds d) {
  const auto nanos = static_cast<uint64_t>(std::max<int64_t>(0, d.count()));
  const double seconds = static_cast<double>(nanos) / 1e9;
  // Finds the first bound not below the value: 3 ms goes under 0.005 (index 6), and 2 s passes the
  // last bound into index 12, the +Inf bucket.
  const auto bound = std::lower_bound(kBoundsSeconds.begin(), kBoundsSeconds.end(), seconds);
  counts_[static_cast<size_t>(bound - kBoundsSeconds.begin())].fetch_add(1,
                                                                         std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  sumNanos_.fetch_add(nanos, std::memory_order_relaxed);
}

LatencyHistogram::Snapshot LatencyHistogram::Read() const {
  Snapshot s;
  for (size_t i = 0; i < kBuckets; ++i)
    s.counts[i] = counts_[i].load(std::memory_order_relaxed);
  s.count = 0;
  for (auto c : s.counts)
    s.count += c;  // from the buckets, so the total always matches them
  // Loaded apart from the buckets, so it may differ by observations still being recorded.
  s.sumSeconds = static_cast<double>(sumNanos_.load(std::memory_order_relaxed)) / 1e9;
  return s;
}

}  // namespace servers::metrics
