// Pack health from a log's voltage and current: the load resistance of the pack (DC internal
// resistance from load steps, dV/dI, corrected for the open-circuit voltage falling with the
// charge drawn), the charge and energy used, and the largest cell spread under load.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "model/pack_health.h"

namespace zelvana {

// One sample of a log, as far as pack health goes. Values the sample does not carry are NaN.
struct PackHealthSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  double time = kNoValue;     // seconds, on any fixed origin
  double voltage = kNoValue;  // pack volts
  double current = kNoValue;  // amperes drawn from the pack
  // Counters as the log keeps them (drawn since some start; a counter that falls was reset).
  double usedMah = kNoValue;
  double usedWh = kNoValue;
  double loggedResistanceOhm = kNoValue;  // the autopilot's own estimate, whole pack
};

// Gathers the samples of one pack (one segment of a log) and estimates its health at the end.
// Samples should come in time order; those that do not are put in order before estimating.
class PackHealthEstimator {
 public:
  // `cellVoltages`: the sample's per-cell voltages where logged; values that are not finite or
  // not between 0.5 and 6 V are cells that were not measured.
  void Add(const PackHealthSample& sample, std::span<const double> cellVoltages = {});
  // Starts over for another pack.
  void Clear();
  // Room for this many samples, so that long logs do not grow the store step by step.
  void Reserve(std::size_t samples);
  std::size_t Size() const { return samples_.size(); }

  // The figures over everything added; `cells` in series (0: unknown, no per-cell figure).
  PackHealth Estimate(std::int32_t cells) const;

 private:
  // One stored sample: floats keep long logs small (a millivolt and a milliampere are far
  // above their resolution).
  struct Stored {
    double time;
    float voltage;
    float current;
    float cellSpread;
  };
  // A logged counter: the sum of its rises, so that a reset does not count as drawn charge.
  struct Counter {
    double last = std::numeric_limits<double>::quiet_NaN();
    double total = 0;
    int values = 0;
    void Add(double value);
  };

  std::vector<Stored> samples_;
  Counter usedMah_;
  Counter usedWh_;
  double loggedResistanceOhm_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace zelvana
