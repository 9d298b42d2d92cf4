#include "battery/sample_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battery/health_numerics.h"

namespace zelvana::health_estimate {
namespace {

// The density of a run of samples is measured on this many of its first samples.
constexpr std::size_t kSamplingSamples = 16384;

// The density of a run of raw samples in time order.
SamplingDensity MeasureSampling(std::span<const RawSample> run) {
  std::vector<double> voltageTimes, currentTimes, currents;
  voltageTimes.reserve(run.size());
  currentTimes.reserve(run.size());
  currents.reserve(run.size());
  for (const RawSample& s : run) {
    if (!std::isnan(s.voltage)) voltageTimes.push_back(s.time);
    if (std::isnan(s.current)) continue;
    currentTimes.push_back(s.time);
    currents.push_back(s.current);
  }
  return {MedianInterval(voltageTimes), MedianInterval(currentTimes),
          MedianHold(currentTimes, currents)};
}

// An entry that is one sample.
BucketEntry OneSample(const RawSample& s) {
  return {.time = s.time,
          .firstCurrentTime = s.time,
          .lastCurrentTime = s.time,
          .chargeAh = 0,
          .voltage = s.voltage,
          .current = s.current,
          .currentVariance = 0,
          .cellSpread = s.cellSpread,
          .firstCurrent = s.current,
          .lastCurrent = s.current,
          .samples = 1,
          .voltages = std::isnan(s.voltage) ? 0u : 1u,
          .currents = std::isnan(s.current) ? 0u : 1u,
          .chargeCounted = false};
}

// Weighted mean of two means; NaN where neither has a value.
float MergedMean(float a, std::uint32_t na, float b, std::uint32_t nb) {
  if (nb == 0) return a;
  if (na == 0) return b;
  const double n = double(na) + double(nb);
  return static_cast<float>(double(a) + (double(b) - double(a)) * double(nb) / n);
}

// One bucket of the samples of two: `b` does not come before `a` in time.
void Fold(BucketEntry& a, const BucketEntry& b) {
  const double n = double(a.samples) + double(b.samples);
  a.time += (b.time - a.time) * double(b.samples) / n;
  a.voltage = MergedMean(a.voltage, a.voltages, b.voltage, b.voltages);
  if (!(b.cellSpread <= a.cellSpread))
    a.cellSpread = std::isnan(b.cellSpread) ? a.cellSpread : b.cellSpread;
  if (b.currents > 0 && a.currents == 0) {
    a.current = b.current;
    a.currentVariance = b.currentVariance;
    a.firstCurrentTime = b.firstCurrentTime;
    a.lastCurrentTime = b.lastCurrentTime;
    a.firstCurrent = b.firstCurrent;
    a.lastCurrent = b.lastCurrent;
    a.chargeAh = b.chargeAh;
    a.chargeCounted = b.chargeCounted;
  } else if (b.currents > 0) {
    // The variance of the union (the parallel form: no cancellation of large squares).
    const double na = a.currents, nb = b.currents, nab = na + nb;
    const double delta = double(b.current) - double(a.current);
    const double m2 = double(a.currentVariance) * na + double(b.currentVariance) * nb +
                      delta * delta * na * nb / nab;
    a.current = MergedMean(a.current, a.currents, b.current, b.currents);
    a.currentVariance = static_cast<float>(m2 / nab);
    if (a.lastCurrentTime <= b.firstCurrentTime) {
      // In order: the charge of both and of the interval between them.
      const double dt = b.firstCurrentTime - a.lastCurrentTime;
      const bool bridged = Bridged(dt);
      a.chargeAh +=
          b.chargeAh +
          (bridged ? TrapezoidHours(double(b.firstCurrent), double(a.lastCurrent), dt) : 0.0);
      a.chargeCounted = a.chargeCounted || b.chargeCounted || bridged;
      a.lastCurrentTime = b.lastCurrentTime;
      a.lastCurrent = b.lastCurrent;
    } else {
      // Overlapping samples (a log that repeats its times): the charge of the longer span and
      // of the other's part outside it, as the samples in time order give it; copies of a
      // flight count once.
      const double spanA = a.lastCurrentTime - a.firstCurrentTime;
      const double spanB = b.lastCurrentTime - b.firstCurrentTime;
      const double shared = std::max(0.0, std::min(a.lastCurrentTime, b.lastCurrentTime) -
                                              std::max(a.firstCurrentTime, b.firstCurrentTime));
      const bool aLonger = spanA >= spanB;
      const double otherSpan = aLonger ? spanB : spanA;
      const double otherCharge = aLonger ? b.chargeAh : a.chargeAh;
      a.chargeAh = (aLonger ? a.chargeAh : b.chargeAh) +
                   (otherSpan > 0 ? otherCharge * (otherSpan - shared) / otherSpan : 0.0);
      a.chargeCounted = a.chargeCounted || b.chargeCounted;
      if (b.firstCurrentTime < a.firstCurrentTime) {
        a.firstCurrentTime = b.firstCurrentTime;
        a.firstCurrent = b.firstCurrent;
      }
      if (b.lastCurrentTime > a.lastCurrentTime) {
        a.lastCurrentTime = b.lastCurrentTime;
        a.lastCurrent = b.lastCurrent;
      }
    }
  }
  a.samples += b.samples;
  a.voltages += b.voltages;
  a.currents += b.currents;
}

}  // namespace

bool EarlierSample(const RawSample& a, const RawSample& b) { return a.time < b.time; }

void SortByTime(std::vector<RawSample>& samples) {
  if (!std::is_sorted(samples.begin(), samples.end(), EarlierSample))
    std::stable_sort(samples.begin(), samples.end(), EarlierSample);
}

void TimeBuckets::Clear() {
  entries.clear();
  sampling.clear();
  origin = 0;
  seconds = 0;
}

double TimeBuckets::Key(double time) const { return std::floor((time - origin) / seconds); }

void TimeBuckets::Append(std::vector<BucketEntry>& to, const BucketEntry& entry) const {
  if (!to.empty() && Key(entry.time) == Key(to.back().time))
    Fold(to.back(), entry);
  else
    to.push_back(entry);
}

void TimeBuckets::AppendInOrder(std::span<const RawSample> run) {
  std::size_t k = 0;
  while (k < run.size()) {
    // The samples of one bucket: sums about the first current, so that the variance keeps
    // its digits.
    const std::size_t begin = k;
    const double key = Key(run[k].time);
    const double end = origin + (key + 1) * seconds;
    double timeSum = 0, voltSum = 0, ampDeviationSum = 0, squareSum = 0, chargeAh = 0;
    std::uint32_t samples = 0, voltages = 0, currents = 0;
    float spread = kNoFloat;
    const RawSample* firstCurrent = nullptr;
    const RawSample* lastCurrent = nullptr;
    bool chargeCounted = false;
    for (; k < run.size() && (samples == 0 || run[k].time < end); ++k) {
      const RawSample& s = run[k];
      ++samples;
      timeSum += s.time - run[begin].time;
      if (!std::isnan(s.voltage)) {
        ++voltages;
        voltSum += s.voltage;
      }
      if (!(s.cellSpread <= spread) && !std::isnan(s.cellSpread)) spread = s.cellSpread;
      if (std::isnan(s.current)) continue;
      if (!firstCurrent) firstCurrent = &s;
      const double deviation = double(s.current) - double(firstCurrent->current);
      ++currents;
      ampDeviationSum += deviation;
      squareSum += deviation * deviation;
      if (lastCurrent) {
        const double dt = s.time - lastCurrent->time;
        const bool bridged = Bridged(dt);
        chargeCounted = chargeCounted || bridged;
        if (bridged)
          chargeAh += TrapezoidHours(double(s.current), double(lastCurrent->current), dt);
      }
      lastCurrent = &s;
    }
    BucketEntry e{};
    e.time = run[begin].time + timeSum / samples;
    e.voltage = voltages ? static_cast<float>(voltSum / voltages) : kNoFloat;
    e.cellSpread = spread;
    e.samples = samples;
    e.voltages = voltages;
    e.currents = currents;
    if (currents) {
      const double meanDeviation = ampDeviationSum / currents;
      e.current = static_cast<float>(double(firstCurrent->current) + meanDeviation);
      e.currentVariance =
          static_cast<float>(std::max(0.0, squareSum / currents - meanDeviation * meanDeviation));
      e.firstCurrentTime = firstCurrent->time;
      e.lastCurrentTime = lastCurrent->time;
      e.firstCurrent = firstCurrent->current;
      e.lastCurrent = lastCurrent->current;
      e.chargeAh = chargeAh;
      e.chargeCounted = chargeCounted;
    } else {
      e.current = kNoFloat;
    }
    Append(entries, e);
  }
}

void TimeBuckets::FoldSameKeys() {
  std::size_t out = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (out > 0 && Key(entries[k].time) == Key(entries[out - 1].time))
      Fold(entries[out - 1], entries[k]);
    else
      entries[out++] = entries[k];
  }
  entries.resize(out);
}

void TimeBuckets::Take(std::span<const RawSample> run, std::size_t maxEntries,
                       std::vector<BucketEntry>& scratch) {
  if (run.empty()) return;
  // The density from the run's first samples: the rate of a log does not change often, and
  // the medians of every sample would cost more than all the rest.
  const SamplingDensity density =
      MeasureSampling(run.first(std::min(run.size(), kSamplingSamples)));
  sampling.push_back(density);
  if (seconds == 0) {
    // A few samples to a bucket at the log's own rate; the widening below does the rest.
    origin = run.front().time;
    const double voltageInterval = density.voltageInterval;
    const double currentInterval = density.currentInterval;
    const double interval = std::isnan(voltageInterval) ? currentInterval
                            : std::isnan(currentInterval)
                                ? voltageInterval
                                : std::min(voltageInterval, currentInterval);
    const double span = run.back().time - run.front().time;
    seconds = interval > 0 ? 4 * interval : span > 0 ? span / double(maxEntries) : 1.0;
  }
  if (entries.empty() || run.front().time >= entries.back().time) {
    AppendInOrder(run);
  } else {
    // Both in time order, as one.
    scratch.clear();
    scratch.reserve(entries.size() + run.size());
    std::size_t k = 0;
    for (const RawSample& s : run) {
      for (; k < entries.size() && !(s.time < entries[k].time); ++k) Append(scratch, entries[k]);
      Append(scratch, OneSample(s));
    }
    for (; k < entries.size(); ++k) Append(scratch, entries[k]);
    entries.swap(scratch);
  }
  while (entries.size() > maxEntries && std::isfinite(2 * seconds)) {
    seconds *= 2;
    FoldSameKeys();
  }
}

SamplingDensity TimeBuckets::MedianDensity() const {
  const auto median = [&](double SamplingDensity::*field) {
    std::vector<double> values;
    for (const SamplingDensity& run : sampling)
      if (!std::isnan(run.*field)) values.push_back(run.*field);
    return values.empty() ? kNaN : Median(std::move(values));
  };
  return {median(&SamplingDensity::voltageInterval), median(&SamplingDensity::currentInterval),
          median(&SamplingDensity::currentHold)};
}

}  // namespace zelvana::health_estimate
