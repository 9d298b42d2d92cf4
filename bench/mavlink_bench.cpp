// Throughput of the MAVLink telemetry-log reader on a large generated log (about 100 MB).
#include "bench/bench_support.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::bench {
namespace {

const std::string& LargeMavlinkLog() {
  static const std::string log = loggen::GenerateLargeMavlinkLog(kLargeLogBytes);
  return log;
}

void BM_ReadMavlinkInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeMavlinkLog(), LogFormat::kMavlink);
}
BENCHMARK(BM_ReadMavlinkInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyseFileMavlink(benchmark::State& state) {
  AnalyseAsFile(state, LargeMavlinkLog(), ".tlog");
}
BENCHMARK(BM_AnalyseFileMavlink)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvana::bench
