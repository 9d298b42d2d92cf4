// The equivalent circuit of the pack over a whole log, V = OCV(q) - R * I, fitted by least
// squares: the open-circuit voltage piecewise linear in the charge drawn q, and one resistance.
// The load steps take the fall of the open-circuit voltage between their windows from it.
#pragma once

#include <vector>

#include "battery/health_numerics.h"
#include "battery/paired_series.h"

namespace zelvana::health_estimate {

// The open-circuit voltage over the charge drawn: piecewise linear through its nodes, straight
// on beyond the ends.
struct OcvCurve {
  std::vector<double> knots;   // charge drawn, Ah
  std::vector<double> values;  // volts
  double At(double drawnAh) const;
};

struct CircuitFit {
  bool solved = false;
  OcvCurve ocv;
  double resistanceOhm = kNaN;
};

// Least squares of V = OCV(q) - R * I over the paired samples (each weighed by the samples it
// stands for), OCV piecewise linear with nodes at quantiles of q; a second pass leaves out
// entries more than four robust deviations off.
CircuitFit FitCircuit(const std::vector<PairedSample>& paired);

}  // namespace zelvana::health_estimate
