// Throughput of the PX4 ULog and ArduPilot dataflash readers on large generated logs (about
// 100 MB each).
#include "bench/bench_support.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/ulog.h"

namespace zelvana::bench {
namespace {

// Built on the first call and kept until exit, so both ULog benchmarks get the same bytes. The
// call is evaluated as an argument, before the timed loop can start, so generation is not
// measured.
const std::string& LargeUlog() {
  static const std::string log = loggen::UlogLargeFlight(kLargeLogBytes);
  return log;
}

const std::string& LargeDataflash() {
  static const std::string log = loggen::DataflashLargeFlight(kLargeLogBytes);
  return log;
}

void BM_ReadUlogInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeUlog(), LogFormat::kUlog);
}
// Wall-clock time, because the default CPU time counts the main thread alone and would miss waits
// and work on other threads.
BENCHMARK(BM_ReadUlogInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyseFileUlog(benchmark::State& state) { AnalyseAsFile(state, LargeUlog(), ".ulg"); }
BENCHMARK(BM_AnalyseFileUlog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadDataflashInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeDataflash(), LogFormat::kDataflash);
}
BENCHMARK(BM_ReadDataflashInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Same bytes as the in-memory run, so the two timings can be compared.
void BM_AnalyseFileDataflash(benchmark::State& state) {
  AnalyseAsFile(state, LargeDataflash(), ".bin");
}
BENCHMARK(BM_AnalyseFileDataflash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvana::bench
