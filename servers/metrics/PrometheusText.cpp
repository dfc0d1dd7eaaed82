/*
 * Appends metric families to one growing string. Counter, Gauge and Histogram write a whole
 * family, header lines included. For a family with several labelled samples the caller writes
 * Family once and then its Sample lines directly after it; nothing here checks that order or
 * catches a repeated name.
 */
#include "servers/metrics/PrometheusText.h"

#include <cmath>
#include <cstdio>

namespace servers::metrics {

void PrometheusText::Family(std::string_view name, std::string_view type, std::string_view help) {
  out_ += "# HELP ";
  out_ += name;
  out_ += ' ';
  // Help text escapes backslash and line feed but leaves quotes alone, unlike label values.
  for (char c : help) {
    if (c == '\\')
      out_ += "\\\\";
    else if (c == '\n')
      out_ += "\\n";
    else
      out_ += c;
  }
  out_ += "\n# TYPE ";
  out_ += name;
  out_ += ' ';
  out_ += type;
  out_ += '\n';
}

void PrometheusText::Number(double value) {
  if (std::isnan(value)) {
    out_ += "NaN";
  } else if (std::isinf(value)) {
    out_ += value > 0 ? "+Inf" : "-Inf";
  } else if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
    // Whole numbers are written in full, since %.9g would turn 12345678901 into 1.23456789e+10.
    // The limit keeps them within what a double holds exactly and the cast can take.
    out_ += std::to_string(static_cast<int64_t>(value));
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", value);
    out_ += buf;
  }
}

void PrometheusText::Sample(std::string_view name, const Labels& labels, double value) {
  out_ += name;
  if (!labels.empty()) {
    out_ += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i)
        out_ += ',';
      out_ += labels[i].first;
      out_ += "=\"";
      out_ += EscapeLabel(labels[i].second);
      out_ += '"';
    }
    out_ += '}';
  }
  out_ += ' ';
  Number(value);
  out_ += '\n';
}

void PrometheusText::Counter(std::string_view name, std::string_view help, uint64_t value) {
  Family(name, "counter", help);
  out_ += name;
  out_ += ' ';
  // Written straight from the integer, as a double would lose digits above 2^53.
  out_ += std::to_string(value);
  out_ += '\n';
}

void PrometheusText::Gauge(std::string_view name, std::string_view help, double value) {
  Family(name, "gauge", help);
  Sample(name, {}, value);
}

void PrometheusText::Histogram(std::string_view name, std::string_view help,
                               const LatencyHistogram::Snapshot& snapshot) {
  Family(name, "histogram", help);
  const std::string bucket = std::string(name) + "_bucket";
  uint64_t cumulative = 0;
  for (size_t i = 0; i < LatencyHistogram::kBuckets; ++i) {
    // The snapshot counts buckets separately but the format wants running totals: 3, 2, 0 is
    // written as 3, 5, 5. The +Inf bucket thus equals _count.
    cumulative += snapshot.counts[i];
    std::string le;
    if (i < LatencyHistogram::kBoundsSeconds.size()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", LatencyHistogram::kBoundsSeconds[i]);
      le = buf;
    } else {
      le = "+Inf";
    }
    Sample(bucket, {{"le", le}}, static_cast<double>(cumulative));
  }
  Sample(std::string(name) + "_sum", {}, snapshot.sumSeconds);
  Sample(std::string(name) + "_count", {}, static_cast<double>(snapshot.count));
}

std::string PrometheusText::EscapeLabel(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace servers::metrics
