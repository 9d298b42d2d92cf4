/*
 * Builds the charge drawn along a log and gives voltage entries the current and charge at their
 * time. Small overloads let one template, Pair, read raw samples and buckets alike. Its first pass
 * sums charge over the entries with a current; its second walks the voltage entries and looks up
 * or interpolates in the first pass's lists. Entries must be in time order, because both passes
 * move forward without searching back.
 */
#include "battery/paired_series.h"

#include <cmath>

#include "battery/health_numerics.h"

namespace zelvana::health_estimate {
namespace {

// What the series read of a sample kept as it is, and of a bucket.
std::uint32_t Voltages(const RawSample& s) { return std::isnan(s.voltage) ? 0 : 1; }
std::uint32_t Voltages(const BucketEntry& e) { return e.voltages; }
std::uint32_t Currents(const RawSample& s) { return std::isnan(s.current) ? 0 : 1; }
std::uint32_t Currents(const BucketEntry& e) { return e.currents; }
double FirstCurrentTime(const RawSample& s) { return s.time; }
double FirstCurrentTime(const BucketEntry& e) { return e.firstCurrentTime; }
double LastCurrentTime(const RawSample& s) { return s.time; }
double LastCurrentTime(const BucketEntry& e) { return e.lastCurrentTime; }
float FirstCurrent(const RawSample& s) { return s.current; }
float FirstCurrent(const BucketEntry& e) { return e.firstCurrent; }
float LastCurrent(const RawSample& s) { return s.current; }
float LastCurrent(const BucketEntry& e) { return e.lastCurrent; }
// A raw sample is an instant and holds no charge of its own; its charge comes from the intervals
// between samples.
double ChargeAh(const RawSample&) { return 0; }
double ChargeAh(const BucketEntry& e) { return e.chargeAh; }
bool ChargeCounted(const RawSample&) { return false; }
bool ChargeCounted(const BucketEntry& e) { return e.chargeCounted; }
double CurrentVariance(const RawSample&) { return 0; }
double CurrentVariance(const BucketEntry& e) { return e.currentVariance; }

template <typename Stored>
PairedSeries Pair(const std::vector<Stored>& entries) {
  PairedSeries series;
  std::vector<double>& currentTimes = series.currentTimes;
  std::vector<double>& currents = series.currents;
  currentTimes = Room<double>(entries.size());
  currents = Room<double>(entries.size());
  std::vector<double> drawnAtCurrent = Room<double>(entries.size());
  const Stored* previous = nullptr;
  for (const Stored& e : entries) {
    // `previous` stays at the last entry with a current, so the interval below spans entries that
    // lack one.
    if (!Currents(e)) continue;
    double start = series.drawnAh;
    if (previous) {
      const double dt = FirstCurrentTime(e) - LastCurrentTime(*previous);
      const bool bridged = Bridged(dt);
      series.chargeCounted = series.chargeCounted || bridged;
      // Where the gap is not bridged, the total carries on unchanged and nothing is guessed for
      // it.
      if (bridged)
        start += TrapezoidHours(double(FirstCurrent(e)), double(LastCurrent(*previous)), dt);
    }
    series.chargeCounted = series.chargeCounted || ChargeCounted(e);
    series.drawnAh = start + ChargeAh(e);
    currentTimes.push_back(e.time);
    currents.push_back(e.current);
    // An entry's time stands for its middle, so half its charge counts: 1.0 Ah before a bucket of
    // 0.2 Ah stores 1.1, while the running total goes to 1.2.
    drawnAtCurrent.push_back(start + 0.5 * ChargeAh(e));
    previous = &e;
  }

  series.paired = Room<PairedSample>(entries.size());
  std::size_t next = 0;  // the first current entry at or after e.time; the times rise
  for (const Stored& e : entries) {
    if (!Voltages(e)) continue;
    while (next < currentTimes.size() && currentTimes[next] < e.time) ++next;
    double amps = kNaN, meanSquareAmps = kNaN, drawnAh = kNaN;
    // Exact equality works because an entry with its own current put this same time in the list.
    if (next < currentTimes.size() && currentTimes[next] == e.time) {
      amps = currents[next];
      drawnAh = drawnAtCurrent[next];
      // The mean of squares is the squared mean plus the variance: mean 10 A with variance 4 gives
      // 104, not 100.
      meanSquareAmps = amps * amps + (Currents(e) ? CurrentVariance(e) : 0.0);
    } else if (next > 0 && next < currentTimes.size() &&
               currentTimes[next] - currentTimes[next - 1] <= kMaxGapSeconds) {
      // The neighbours lie strictly either side of e.time, so the divisor is above zero. A voltage
      // at 4.5 s between 10 A at 4 s and 20 A at 6 s has share 0.25 and gets 12.5 A.
      const double share =
          (e.time - currentTimes[next - 1]) / (currentTimes[next] - currentTimes[next - 1]);
      amps = currents[next - 1] + (currents[next] - currents[next - 1]) * share;
      drawnAh =
          drawnAtCurrent[next - 1] + (drawnAtCurrent[next] - drawnAtCurrent[next - 1]) * share;
      meanSquareAmps = amps * amps;
    }
    // Voltages before the first current, after the last or inside too long a gap are dropped, not
    // extrapolated.
    if (std::isnan(amps)) continue;
    series.paired.push_back(
        {e.time, e.voltage, amps, meanSquareAmps, drawnAh, e.cellSpread, double(Voltages(e))});
  }
  return series;
}

}  // namespace

PairedSeries PairSamples(const std::vector<RawSample>& samples) { return Pair(samples); }
PairedSeries PairSamples(const std::vector<BucketEntry>& buckets) { return Pair(buckets); }

}  // namespace zelvana::health_estimate
