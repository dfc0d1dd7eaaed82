#pragma once

#include <string>

#include "servers/relay/RelayServer.h"

namespace servers::metrics {
class PrometheusText;
}

namespace servers::relay {

// The relay's counters as a scrape in the Prometheus text format, added to `out`.
void WriteRelayMetrics(const RelayCounters& c, servers::metrics::PrometheusText& out);

}  // namespace servers::relay
