// Pack health from a log's voltage and current: the load resistance of the pack (DC internal
// resistance from load steps, dV/dI, corrected for the open-circuit voltage falling with the
// charge drawn), the charge and energy used, and the largest cell spread under load.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "battery/pack_capacity.h"
#include "battery/sample_buckets.h"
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
//
// Memory stays bounded: up to kExactSamples samples are kept as they are and give exactly the
// figures of the whole log; beyond that, the samples are merged into time buckets (at most
// half as many), each keeping the sums the estimate needs, so that a log of hours costs a few
// megabytes and the figures move by far less than their own uncertainty.
class PackHealthEstimator {
 public:
  static constexpr std::size_t kExactSamples = std::size_t{1} << 17;

  // Up to `exactSamples` samples kept as they are, then at most half as many buckets.
  explicit PackHealthEstimator(std::size_t exactSamples = kExactSamples)
      : exactSamples_(std::max<std::size_t>(exactSamples, 2)) {}

  // `cellVoltages`: the sample's per-cell voltages where logged; values that are not finite or
  // not between 0.5 and 6 V are cells that were not measured.
  void Add(const PackHealthSample& sample, std::span<const double> cellVoltages = {});
  // Starts over for another pack.
  void Clear();
  // The current sensor saturates at `amps` for `share` of the samples (NaN: it does not): load
  // changes that reach the ceiling give no resistance figure, and the charge drawn is only a
  // lower bound, so no capacity either. Kept across Clear(); set it for each pack.
  void SetCurrentCeiling(double amps, double share) {
    currentCeilingAmps_ = amps;
    currentCeilingShare_ = share;
  }
  // Room for this many samples (up to what is kept as it is), so that the store does not grow
  // step by step.
  void Reserve(std::size_t samples);
  // Samples taken since the last Clear().
  std::size_t Size() const { return taken_; }

  // The figures over everything added; `cells` in series (0: unknown, no per-cell figure and
  // no capacity).
  PackHealth Estimate(std::int32_t cells, const CapacitySettings& capacity = {}) const;

 private:
  // A logged counter: the sum of its rises, so that a reset does not count as drawn charge.
  struct Counter {
    double last = std::numeric_limits<double>::quiet_NaN();
    double total = 0;
    int values = 0;
    void Add(double value);
    // The counter's total where it has two values or more and either rose or `integrated`
    // (the same figure from the samples) gives no charge either; else `integrated`.
    double TotalOr(double integrated) const;
  };

  // Merges the samples kept as they are into the buckets.
  void MergeSamples();

  std::size_t exactSamples_;
  std::vector<health_estimate::RawSample> samples_;    // as they came, not yet merged
  health_estimate::TimeBuckets buckets_;               // empty until the first merge
  std::vector<health_estimate::BucketEntry> scratch_;  // room for merging a run back in time
  std::size_t taken_ = 0;
  std::size_t currentSamples_ = 0;
  double highestAmps_ = 0;
  Counter usedMah_;
  Counter usedWh_;
  double loggedResistanceOhm_ = std::numeric_limits<double>::quiet_NaN();
  double currentCeilingAmps_ = std::numeric_limits<double>::quiet_NaN();
  double currentCeilingShare_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace zelvana
