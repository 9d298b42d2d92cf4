// The load resistance from load steps: R = -dV / dI across each clean change of the current
// between two steady windows, the fall of the open-circuit voltage between them taken out, and
// the median over the steps where enough of them agree.
#pragma once

#include <cstddef>
#include <vector>

#include "battery/circuit_fit.h"
#include "battery/paired_series.h"
#include "battery/sample_buckets.h"
#include "model/pack_health.h"

namespace zelvana::health_estimate {

// The length of a step's windows (at least; longer for slowly sampled logs).
inline constexpr double kStepWindowSeconds = 2.0;

// Where a step's windows lie and what counts as a step.
struct StepGeometry {
  double gap;     // from the step to each window
  double window;  // length of each window
  std::size_t minSamples;
  double threshold;  // amperes
};

// The windows for a log sampled as densely as `density` says, whose flight current (what the
// pack gives most of the time in the air) is `flightAmps`.
StepGeometry StepGeometryFor(const SamplingDensity& density, double flightAmps);

struct LoadStep {
  double resistanceOhm;
  double amps;
};

// The load steps of the paired samples and the resistance each gives. Steps whose windows
// reach `ceilingAmps`, the current sensor's ceiling (NaN: none), are left out.
std::vector<LoadStep> FindLoadSteps(const std::vector<PairedSample>& paired,
                                    const StepGeometry& geometry, const CircuitFit& fit,
                                    double ceilingAmps);

// The resistance figure from the steps, with its evidence.
void RateLoadSteps(const std::vector<LoadStep>& steps, PackHealth& health);

}  // namespace zelvana::health_estimate
