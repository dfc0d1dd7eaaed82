// Rich-text parsing of banner-sized and hostile texts: a label parses its text once per change,
// in time linear in the text's length.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/Device.h"
#include "platform/engine/RichText.h"
#include "ui/LinkMarkup.h"

namespace {

// Unterminated link openers, the worst case of a parser that rescans for a closing mark.
void BM_ParseUnterminatedLinks(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0)))
    text += "<link=\"";
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::RichText::Parse(text, platform::Color32::Black()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseUnterminatedLinks)->Arg(24 << 10)->Arg(240 << 10)->Unit(benchmark::kMillisecond);

// Lone '<' characters: every one is a tag opener with no closing '>'.
void BM_ParseUnclosedTags(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), '<');
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::RichText::Parse(text, platform::Color32::Black()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseUnclosedTags)->Arg(240 << 10)->Unit(benchmark::kMillisecond);

// A banner message as the screens show it, read the way a frame does: spans, plain text and a
// tap lookup against the same text.
void BM_BannerReadsPerFrame(benchmark::State& state) {
  platform::Device device;
  auto& label = device.CreateObject("Label").AddComponent<platform::RichText>();
  label.text = ui::LinkMarkup::Apply(
      "Deposit received. Details at https://example.com/deposits?id=42 or call support.");
  for (auto _ : state) {
    benchmark::DoNotOptimize(label.Spans().size());
    benchmark::DoNotOptimize(label.PlainText());
    benchmark::DoNotOptimize(label.LinkAtCharacter(40));
  }
}
BENCHMARK(BM_BannerReadsPerFrame);

}  // namespace

BENCHMARK_MAIN();
