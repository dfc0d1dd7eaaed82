#include <benchmark/benchmark.h>

#include <vector>

#include "cards/CardDatabase.h"
#include "cards/HandEvaluator.h"
#include "cards/cardPlayer.h"
#include "platform/engine/Device.h"

namespace {

std::vector<std::array<cards::CardFace, 3>> AllHands() {
  std::vector<cards::CardFace> pack;
  for (int s = 0; s < 4; ++s)
    for (int r = 2; r <= 14; ++r)
      pack.push_back({static_cast<cards::CardRank>(r), static_cast<cards::CardSuit>(s)});
  std::vector<std::array<cards::CardFace, 3>> hands;
  for (size_t i = 0; i < pack.size(); ++i)
    for (size_t j = i + 1; j < pack.size(); ++j)
      for (size_t k = j + 1; k < pack.size(); ++k)
        hands.push_back({pack[i], pack[k], pack[j]});
  return hands;
}

// Every hand of the pack in turn: evaluation plus the rank record each seat publishes.
void BM_EvaluateHand(benchmark::State& state) {
  const auto hands = AllHands();
  size_t i = 0;
  for (auto _ : state) {
    const cards::HandValue value = cards::HandEvaluator::Evaluate(hands[i]);
    std::string record = cards::HandEvaluator::FormatRankRecord(value);
    benchmark::DoNotOptimize(record);
    if (++i == hands.size())
      i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EvaluateHand);

// The same through a seat's card holder, as every device runs it for every seat: the hand's
// cards are the database's shared card objects, sorted in place.
void BM_DetermineHandType(benchmark::State& state) {
  platform::Device device;
  const cards::CardDatabase db = cards::CardDatabase::Standard();
  auto& holder = device.CreateObject("Seat").AddComponent<cards::cardPlayer>();
  std::vector<std::array<cards::CardPtr, 3>> hands;
  for (size_t i = 0; i < db.cards.size(); ++i)
    for (size_t j = i + 1; j < db.cards.size(); ++j)
      for (size_t k = j + 1; k < db.cards.size(); ++k)
        hands.push_back({db.cards[k], db.cards[i], db.cards[j]});
  size_t i = 0;
  for (auto _ : state) {
    holder.hand.assign(hands[i].begin(), hands[i].end());
    auto record = holder.DetermineHandType();
    benchmark::DoNotOptimize(record);
    if (++i == hands.size())
      i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DetermineHandType);

class Ticker : public platform::Component {
 public:
  int ticks = 0;

 protected:
  void Update() override { ++ticks; }
};

// One virtual-clock frame of a device holding a table's worth of objects: per seat a card
// holder and updating components, several hundred components in all.
void BM_DeviceFrame(benchmark::State& state) {
  platform::Device device;
  const int objects = static_cast<int>(state.range(0));
  for (int i = 0; i < objects; ++i) {
    auto& object = device.CreateObject("Object" + std::to_string(i));
    object.AddComponent<Ticker>();
    object.AddComponent<Ticker>();
    object.AddComponent<cards::cardPlayer>();
  }
  device.Step();  // Start pass
  for (auto _ : state)
    device.Step();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["components"] = static_cast<double>(device.ComponentCount());
}
BENCHMARK(BM_DeviceFrame)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
