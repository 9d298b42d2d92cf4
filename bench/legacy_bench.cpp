// Throughput of the legacy telemetry analyser on a large generated log (about 100 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analyse_file.h"
#include "formats/analysers.h"
#include "tools/loggen_legacy.h"

namespace {

constexpr std::size_t kLargeLogBytes = 100u << 20;

const std::string& LargeLegacyLog() {
  static const std::string log = zelvana::loggen::GenerateLargeLegacyLog(kLargeLogBytes);
  return log;
}

// The analyser alone, on the log already in memory, with the conversion rule of the argument
// (-1: none, which shows the reader's own cost without the capacity curve).
void BM_AnalyseLegacyInMemory(benchmark::State& state) {
  zelvana::LogBuffer buffer(LargeLegacyLog());
  for (auto _ : state) {
    zelvana::AnalysisWindow window;
    window.rgBattItemIndex = static_cast<int>(state.range(0));
    zelvana::AnalyseLegacy(window, buffer, zelvana::kFormatLegacy);
    benchmark::DoNotOptimize(window.Chart1.VoltSerie.points.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Size()));
}
BENCHMARK(BM_AnalyseLegacyInMemory)
    ->Arg(zelvana::kRuleYuneec)
    ->Arg(zelvana::kRuleRcGroups)
    ->Arg(zelvana::kRuleNone)
    ->Unit(benchmark::kMillisecond);  // CPU time: steadier on a shared machine

// The whole run: size test, loading the (cached) file, detection and analysis.
void BM_AnalyseFileLegacy(benchmark::State& state) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zelvana-bench-legacy-" + std::to_string(::getpid()) + ".csv"))
                               .string();
  std::ofstream(file, std::ios::binary) << LargeLegacyLog();
  for (auto _ : state) {
    zelvana::AnalysisWindow window;
    benchmark::DoNotOptimize(zelvana::AnalyseFile(window, file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeLegacyLog().size()));
  std::remove(file.c_str());
}
BENCHMARK(BM_AnalyseFileLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
