// Throughput of the legacy telemetry reader on a large generated log (about 100 MB).
#include "bench/bench_support.h"
#include "tools/loggen/legacy.h"

namespace zelvana::bench {
namespace {

const std::string& LargeLegacyLog() {
  static const std::string log = loggen::GenerateLargeLegacyLog(kLargeLogBytes);
  return log;
}

// The reader alone with the conversion rule of the argument (none shows the reader's own cost
// without the capacity curve).
void BM_ReadLegacyInMemory(benchmark::State& state) {
  AnalysisOptions options;
  options.conversionRule = static_cast<ConversionRule>(state.range(0));
  ReadInMemory(state, LargeLegacyLog(), LogFormat::kLegacyCsv, options);
}
BENCHMARK(BM_ReadLegacyInMemory)
    ->Arg(static_cast<int>(ConversionRule::kYuneec))
    ->Arg(static_cast<int>(ConversionRule::kRcGroups))
    ->Arg(static_cast<int>(ConversionRule::kNone))
    ->Unit(benchmark::kMillisecond);  // CPU time: steadier on a shared machine

void BM_AnalyseFileLegacy(benchmark::State& state) {
  AnalyseAsFile(state, LargeLegacyLog(), ".csv");
}
BENCHMARK(BM_AnalyseFileLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvana::bench
