// Samples per second of the pack health estimate alone (gathering and estimating), on a
// simulated flight with load changes at 50 Hz: below the count kept as it is, and far above it,
// where the samples are merged into time buckets as they come.
#include <benchmark/benchmark.h>

#include <vector>

#include "battery/pack_health_estimator.h"
#include "tools/loggen/pack_model.h"

namespace zelvana::bench {
namespace {

// `count` samples: a ten-minute mixed flight at 50 Hz, flown again and again end to end.
std::vector<PackHealthSample> FlightSamples(std::size_t count) {
  loggen::PackModelOptions o;
  o.sampleHz = 50;
  o.flightSeconds = 600;
  const loggen::PackFlight flight = loggen::SimulatePackFlight(o);
  const double length = flight.readings.back().time + 1 / o.sampleHz;
  std::vector<PackHealthSample> samples;
  samples.reserve(count);
  for (std::size_t k = 0; samples.size() < count; ++k) {
    const loggen::PackReading& r = flight.readings[k % flight.readings.size()];
    const double lap = static_cast<double>(k / flight.readings.size());
    samples.push_back({.time = r.time + lap * length, .voltage = r.voltage, .current = r.current});
  }
  return samples;
}

void BM_PackHealthEstimate(benchmark::State& state) {
  const std::vector<PackHealthSample> samples =
      FlightSamples(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PackHealthEstimator estimator;
    estimator.Reserve(samples.size());
    for (const PackHealthSample& s : samples) estimator.Add(s);
    benchmark::DoNotOptimize(estimator.Estimate(4));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(BM_PackHealthEstimate)
    ->Arg(100'000)     // every sample kept
    ->Arg(1'000'000)   // merged: a 5.5-hour log
    ->Arg(10'000'000)  // merged: 55 hours
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvana::bench
