// Throughput of the Breeze, Hubsan and user-described readers on large generated logs (about
// 100 MB each), in memory and as whole runs on a cached file.
#include "analysis/log_run.h"
#include "bench/bench_support.h"
#include "formats/format_definition.h"
#include "tools/loggen/text.h"

namespace zelvana::bench {
namespace {

// Seconds of flight that give about 100 MB of each log (lines of about 120, 70 and 50 bytes).
loggen::TextFlightOptions Flight(int seconds) {
  loggen::TextFlightOptions options;
  options.flightSeconds = seconds;
  return options;
}

const std::string& LargeBreeze() {
  static const std::string log = loggen::BreezeLog(Flight(890'000));
  return log;
}

const std::string& LargeHubsan() {
  static const std::string log = loggen::HubsanLog(Flight(1'530'000));
  return log;
}

const std::string& LargeCustom() {
  static const std::string log = loggen::CustomLog(Flight(2'220'000));
  return log;
}

void BM_ReadBreezeInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeBreeze(), LogFormat::kBreeze);
}
BENCHMARK(BM_ReadBreezeInMemory)
    ->Unit(benchmark::kMillisecond);  // CPU time: steadier on a shared machine

void BM_AnalyseFileBreeze(benchmark::State& state) { AnalyseAsFile(state, LargeBreeze(), ".csv"); }
BENCHMARK(BM_AnalyseFileBreeze)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadHubsanInMemory(benchmark::State& state) {
  ReadInMemory(state, LargeHubsan(), LogFormat::kHubsanSemicolon);
}
BENCHMARK(BM_ReadHubsanInMemory)->Unit(benchmark::kMillisecond);

void BM_AnalyseFileHubsan(benchmark::State& state) { AnalyseAsFile(state, LargeHubsan(), ".csv"); }
BENCHMARK(BM_AnalyseFileHubsan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The user-described reader with the definition of the generated log, already parsed.
void BM_ReadUserDescribedInMemory(benchmark::State& state) {
  const FormatDefinition definition = ParseFormatDefinition(loggen::CustomFormatDefs());
  const std::string& log = LargeCustom();
  for (auto _ : state) {
    AnalysisResult result;
    ReadWithSink({}, AnalysisOptions{}, result, [&](LogSink& sink) {
      ReadUserDescribedLog(log, definition, AnalysisOptions{}, sink);
    });
    benchmark::DoNotOptimize(result.chart.voltage.points.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ReadUserDescribedInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvana::bench
