// The pack-health estimate's view of a log: the current samples with the charge drawn up to
// each, and every voltage sample paired with the current at its time.
#pragma once

#include <vector>

#include "battery/sample_buckets.h"

namespace zelvana::health_estimate {

// One voltage entry with the current at its time and the charge drawn up to it.
struct PairedSample {
  double time;
  double volts;
  double amps;
  double meanSquareAmps;  // mean of the squared currents
  double drawnAh;         // since the first sample
  double cellSpread;
  double weight;  // voltage samples the entry stands for
};

struct PairedSeries {
  std::vector<double> currentTimes;
  std::vector<double> currents;
  std::vector<PairedSample> paired;
  double drawnAh = 0;
  bool chargeCounted = false;  // some interval was short enough to integrate
};

// The series of samples or buckets in time order: the charge up to each current entry (to the
// middle of a bucket), gaps not bridged, and each voltage entry with the current at its time.
PairedSeries PairSamples(const std::vector<RawSample>& samples);
PairedSeries PairSamples(const std::vector<BucketEntry>& buckets);

}  // namespace zelvana::health_estimate
