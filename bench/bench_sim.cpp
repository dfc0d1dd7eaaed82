// One six-seat deal, played by bots through the phones' own buttons on the in-process room
// service: every device's every frame, the messages, the backend reports and the checks.
#include <benchmark/benchmark.h>

#include "sim/TableSim.h"

namespace {

void BM_SixSeatDeal(benchmark::State& state) {
  sim::SimOptions options;
  options.seats = 6;
  options.seed = 11;
  sim::TableSim sim(options);
  sim.RunDeals(1, 600);  // seated and warmed up
  int64_t deals = 0;
  double virtualSeconds = 0;
  for (auto _ : state) {
    const double before = sim.Time();
    if (!sim.RunDeals(1, 600)) {
      state.SkipWithError("a deal did not end");
      break;
    }
    virtualSeconds += sim.Time() - before;
    ++deals;
  }
  state.SetItemsProcessed(deals);
  state.counters["virtual_s_per_deal"] = deals ? virtualSeconds / static_cast<double>(deals) : 0;
  state.counters["divergences"] = sim.Totals().divergences;
}
BENCHMARK(BM_SixSeatDeal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
