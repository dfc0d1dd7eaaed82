#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servers/metrics/LatencyHistogram.h"

namespace servers::metrics {

// Builds a scrape in the Prometheus text exposition format (version 0.0.4): each family once,
// with its help and type lines before its samples.
class PrometheusText {
 public:
  using Labels = std::vector<std::pair<std::string, std::string>>;

  void Counter(std::string_view name, std::string_view help, uint64_t value);
  void Gauge(std::string_view name, std::string_view help, double value);
  // A family of samples told apart by labels (one type and help line for all of them).
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, const Labels& labels, double value);
  void Histogram(std::string_view name, std::string_view help,
                 const LatencyHistogram::Snapshot& snapshot);

  const std::string& Text() const { return out_; }

  // A label value with backslash, quote and line feed escaped as the format requires.
  static std::string EscapeLabel(std::string_view value);

 private:
  void Number(double value);
  std::string out_;
};

}  // namespace servers::metrics
