// Throughput of the MAVLink telemetry-log analyser on a large generated log (about 100 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analyse_file.h"
#include "formats/analysers.h"
#include "tools/loggen_mavlink.h"

namespace {

constexpr std::size_t kLargeLogBytes = 100u << 20;

const std::string& LargeMavlinkLog() {
  static const std::string log = zelvana::loggen::GenerateLargeMavlinkLog(kLargeLogBytes);
  return log;
}

// The analyser alone, on the log already in memory.
void BM_AnalyseMavlinkInMemory(benchmark::State& state) {
  zelvana::LogBuffer buffer(LargeMavlinkLog());
  for (auto _ : state) {
    zelvana::AnalysisWindow window;
    buffer.SetPosition(0);
    zelvana::AnalyseMavlink(window, buffer);
    benchmark::DoNotOptimize(window.Chart1.VoltSerie.points.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Size()));
}
BENCHMARK(BM_AnalyseMavlinkInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole run: size test, loading the (cached) file, detection and analysis.
void BM_AnalyseFileMavlink(benchmark::State& state) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zelvana-bench-mavlink-" + std::to_string(::getpid()) + ".tlog"))
                               .string();
  std::ofstream(file, std::ios::binary) << LargeMavlinkLog();
  for (auto _ : state) {
    zelvana::AnalysisWindow window;
    benchmark::DoNotOptimize(zelvana::AnalyseFile(window, file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeMavlinkLog().size()));
  std::remove(file.c_str());
}
BENCHMARK(BM_AnalyseFileMavlink)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
