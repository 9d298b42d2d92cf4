// Throughput of the blackbox decoder and reader on a large generated log (about 64 MB: the
// generator packs frames tighter than it reckons).
#include "bench/bench_support.h"
#include "formats/blackbox_decoder.h"
#include "tools/loggen/blackbox.h"

namespace zelvana::bench {
namespace {

const std::string& LargeBlackboxLog() {
  static const std::string log = loggen::GenerateLargeBlackboxLog(kLargeLogBytes);
  return log;
}

// Reads every field of every frame and does nothing with them.
class NothingVisitor final : public BlackboxVisitor {};

void BM_DecodeBlackboxAllFields(benchmark::State& state) {
  const std::string& log = LargeBlackboxLog();
  for (auto _ : state) {
    NothingVisitor visitor;
    benchmark::DoNotOptimize(DecodeBlackbox(log, visitor));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.counters["log_MB"] = static_cast<double>(log.size()) / 1e6;
}
BENCHMARK(BM_DecodeBlackboxAllFields)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBlackboxInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeBlackboxLog(), LogFormat::kBlackbox);
}
BENCHMARK(BM_ReadBlackboxInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvana::bench
