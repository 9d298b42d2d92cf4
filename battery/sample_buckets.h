// The pack-health estimate's store of samples: samples kept as they came, and the time buckets
// they are merged into once a log grows long, each keeping the sums the estimate needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zelvana::health_estimate {

// A sample as it came: floats keep the store small (a millivolt and a milliampere are far above
// their resolution).
struct RawSample {
  double time;
  float voltage;     // NaN: none
  float current;     // NaN: none
  float cellSpread;  // NaN: none measured
};

// One sample, or the samples of one time bucket merged: means of the voltage and current
// samples, the largest cell spread, and the charge drawn between its first and last current
// sample, so that the charge over merged buckets is the charge over their samples.
struct BucketEntry {
  double time;  // mean time of the samples
  double firstCurrentTime;
  double lastCurrentTime;
  double chargeAh;        // drawn between the first and the last current sample
  float voltage;          // mean; NaN: no voltage sample
  float current;          // mean; NaN: no current sample
  float currentVariance;  // of the current samples about their mean
  float cellSpread;       // largest; NaN: none measured
  float firstCurrent;
  float lastCurrent;
  std::uint32_t samples;
  std::uint32_t voltages;
  std::uint32_t currents;
  bool chargeCounted;  // some interval inside was short enough to integrate
};

// How densely the raw samples came (medians), measured on each run of samples before it is
// merged: the estimate's windows are sized from these, not from the buckets.
struct SamplingDensity {
  double voltageInterval;
  double currentInterval;
  double currentHold;  // NaN: the current never changed
};

// Samples that do not come in time order are put in it; equal times keep their order.
bool EarlierSample(const RawSample& a, const RawSample& b);
void SortByTime(std::vector<RawSample>& samples);

// The time buckets of a log: entries in time order, each the samples of one interval of
// `seconds` counted from `origin`, and the density of each run of samples taken in.
struct TimeBuckets {
  std::vector<BucketEntry> entries;
  std::vector<SamplingDensity> sampling;
  double origin = 0;
  double seconds = 0;  // 0: nothing merged yet

  bool Started() const { return seconds > 0; }
  // Starts over for another pack, keeping the room.
  void Clear();

  // Takes a run of raw samples in time order into the buckets, widening them as needed to stay
  // within `maxEntries`. `scratch` is room for a run that goes back into earlier buckets.
  void Take(std::span<const RawSample> run, std::size_t maxEntries,
            std::vector<BucketEntry>& scratch);

  // The median density over the runs taken in.
  SamplingDensity MedianDensity() const;

 private:
  double Key(double time) const;
  // Adds an entry that does not come before the last one of `to`: folded into the last one
  // where both fall into one bucket.
  void Append(std::vector<BucketEntry>& to, const BucketEntry& entry) const;
  // Appends samples in time order that do not come before the last entry, a bucket at a time.
  void AppendInOrder(std::span<const RawSample> run);
  // Entries in time order with the same key become one.
  void FoldSameKeys();
};

}  // namespace zelvana::health_estimate
