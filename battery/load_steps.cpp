#include "battery/load_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "battery/health_numerics.h"

namespace zelvana::health_estimate {
namespace {

// A current within this of the sensor's ceiling counts as at the ceiling (a reading's step).
constexpr double kCeilingToleranceAmps = 0.05;
// A load step changes the current by at least this, and by this share of the flight current.
constexpr double kMinStepAmps = 0.3;
constexpr double kStepShare = 0.2;
// The gap between a step and its windows (at least; longer for slowly sampled logs).
constexpr double kSettleSeconds = 1.0;
constexpr std::size_t kMinWindowSamples = 3;
// A current held longer than this is steady, not renewed slowly.
constexpr double kMaxHeldSeconds = 2.0;
// A window is steady when its current scatters by at most this share of the step.
constexpr double kSteadyShare = 0.2;
constexpr std::int32_t kMinSteps = 6;
// The standard error of the median step may be at most this share of it.
constexpr double kMaxRelativeError = 0.15;

// Running sums over the paired samples, for the mean and scatter of any run of them (each entry
// weighed by the samples it stands for).
class WindowSums {
 public:
  // `ceilingAmps`: samples at or above it are counted apart (NaN: none are).
  WindowSums(const std::vector<PairedSample>& paired, double ceilingAmps) {
    sums_ = Room<Sum>(paired.size() + 1);
    sums_.resize(paired.size() + 1);
    for (std::size_t k = 0; k < paired.size(); ++k) {
      const PairedSample& s = paired[k];
      Sum sum = sums_[k];
      const double w = s.weight;
      sum.count += w;
      sum.amps += w * s.amps;
      sum.squaredAmps += w * s.meanSquareAmps;
      sum.volts += w * s.volts;
      sum.drawnAh += w * s.drawnAh;
      if (s.amps >= ceilingAmps - kCeilingToleranceAmps) sum.atCeiling += w;
      sums_[k + 1] = sum;
    }
    times_ = Room<double>(paired.size());
    for (const PairedSample& s : paired) times_.push_back(s.time);
  }

  struct Window {
    double count = 0;  // samples
    double meanAmps = 0, ampsDeviation = 0, meanVolts = 0, meanDrawnAh = 0;
    double atCeiling = 0;  // samples at the current sensor's ceiling
  };
  // Samples with from <= t < to (closedEnd: from < t <= to).
  Window Over(double from, double to, bool closedEnd) const {
    const auto first = closedEnd ? std::upper_bound(times_.begin(), times_.end(), from)
                                 : std::lower_bound(times_.begin(), times_.end(), from);
    const auto last = closedEnd ? std::upper_bound(times_.begin(), times_.end(), to)
                                : std::lower_bound(times_.begin(), times_.end(), to);
    if (last <= first) return {};
    return Between(static_cast<std::size_t>(first - times_.begin()),
                   static_cast<std::size_t>(last - times_.begin()));
  }

  // Samples first to end - 1 (none when end <= first).
  Window Between(std::size_t first, std::size_t end) const {
    Window w;
    if (end <= first) return w;
    const Sum& a = sums_[first];
    const Sum& b = sums_[end];
    w.count = b.count - a.count;
    const double n = w.count;
    w.meanAmps = (b.amps - a.amps) / n;
    w.meanVolts = (b.volts - a.volts) / n;
    w.meanDrawnAh = (b.drawnAh - a.drawnAh) / n;
    w.atCeiling = b.atCeiling - a.atCeiling;
    w.ampsDeviation =
        std::sqrt(std::max(0.0, (b.squaredAmps - a.squaredAmps) / n - w.meanAmps * w.meanAmps));
    return w;
  }

  const std::vector<double>& Times() const { return times_; }

 private:
  struct Sum {
    double count = 0, amps = 0, squaredAmps = 0, volts = 0, drawnAh = 0, atCeiling = 0;
  };
  std::vector<Sum> sums_;
  std::vector<double> times_;
};

// The change of the mean current across each sample's time: the mean of the window after it
// less the mean of the window before it (0 where either window is short of samples).
std::vector<double> StepResponses(const WindowSums& sums, const StepGeometry& geometry) {
  const std::vector<double>& times = sums.Times();
  const std::size_t n = times.size();
  std::vector<double> response = Room<double>(n);
  response.assign(n, 0.0);
  // The times rise, so the windows' bounds only move on: four cursors find what Over() finds by
  // bisection.
  std::size_t beforeFirst = 0, beforeLast = 0, afterFirst = 0, afterLast = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double at = times[k];
    const double beforeFrom = at - geometry.gap - geometry.window, beforeTo = at - geometry.gap;
    const double afterFrom = at + geometry.gap, afterTo = at + geometry.gap + geometry.window;
    while (beforeFirst < n && times[beforeFirst] < beforeFrom) ++beforeFirst;  // lower bound
    while (beforeLast < n && times[beforeLast] < beforeTo) ++beforeLast;
    while (afterFirst < n && !(afterFrom < times[afterFirst])) ++afterFirst;  // upper bound
    while (afterLast < n && !(afterTo < times[afterLast])) ++afterLast;
    const WindowSums::Window before = sums.Between(beforeFirst, beforeLast);
    const WindowSums::Window after = sums.Between(afterFirst, afterLast);
    if (before.count >= static_cast<double>(geometry.minSamples) &&
        after.count >= static_cast<double>(geometry.minSamples))
      response[k] = after.meanAmps - before.meanAmps;
  }
  return response;
}

}  // namespace

StepGeometry StepGeometryFor(const SamplingDensity& density, double flightAmps) {
  const double voltageInterval = density.voltageInterval;
  double currentInterval = density.currentInterval;
  // Noise changes a measured current from one reading to the next, so values held longer than
  // a couple of seconds are a steady load, not a slow sensor.
  if (!std::isnan(density.currentHold))
    currentInterval = std::max(currentInterval, std::min(kMaxHeldSeconds, density.currentHold));
  const double voltageSeconds = std::isnan(voltageInterval) ? 0.0 : voltageInterval;
  const double interval =
      std::max(voltageSeconds, std::isnan(currentInterval) ? 0.0 : currentInterval);
  StepGeometry geometry;
  geometry.gap = std::max(kSettleSeconds, 1.5 * interval);
  geometry.window = std::max({kStepWindowSeconds, 4 * voltageSeconds, 3 * interval});
  geometry.minSamples = std::max<std::size_t>(
      kMinWindowSamples, std::isnan(voltageInterval) || voltageInterval <= 0
                             ? 0
                             : static_cast<std::size_t>(0.5 * geometry.window / voltageInterval));
  geometry.threshold = std::max(kMinStepAmps, kStepShare * flightAmps);
  return geometry;
}

std::vector<LoadStep> FindLoadSteps(const std::vector<PairedSample>& paired,
                                    const StepGeometry& geometry, const CircuitFit& fit,
                                    double ceilingAmps) {
  const WindowSums sums(paired, ceilingAmps);
  const auto windowBefore = [&](double at) {
    return sums.Over(at - geometry.gap - geometry.window, at - geometry.gap, false);
  };
  const auto windowAfter = [&](double at) {
    return sums.Over(at + geometry.gap, at + geometry.gap + geometry.window, true);
  };
  const auto complete = [&](const WindowSums::Window& w) {
    return w.count >= static_cast<double>(geometry.minSamples);
  };
  const std::vector<double> response = StepResponses(sums, geometry);
  const double threshold = geometry.threshold;
  std::vector<LoadStep> steps;
  std::size_t k = 0;
  while (k < paired.size()) {
    if (std::fabs(response[k]) < threshold) {
      ++k;
      continue;
    }
    // A run of samples across one change: its centre is the middle of the samples within 90 %
    // of the run's largest response.
    const bool up = response[k] > 0;
    std::size_t end = k;
    double largest = 0;
    while (end < paired.size() && std::fabs(response[end]) >= threshold &&
           (response[end] > 0) == up) {
      largest = std::max(largest, std::fabs(response[end]));
      ++end;
    }
    std::size_t first = end, last = k;
    for (std::size_t j = k; j < end; ++j)
      if (std::fabs(response[j]) >= 0.9 * largest) {
        first = std::min(first, j);
        last = j;
      }
    k = end;
    const double centre = 0.5 * (paired[first].time + paired[last].time);
    const WindowSums::Window before = windowBefore(centre), after = windowAfter(centre);
    if (!complete(before) || !complete(after)) continue;
    const double stepAmps = after.meanAmps - before.meanAmps;
    if (std::fabs(stepAmps) < threshold) continue;
    if (before.ampsDeviation > kSteadyShare * std::fabs(stepAmps) ||
        after.ampsDeviation > kSteadyShare * std::fabs(stepAmps))
      continue;
    // A clipped current understates the step: the voltage change would be put on too few amperes.
    if (before.atCeiling > 0 || after.atCeiling > 0) continue;
    const double ocvFall =
        fit.solved ? fit.ocv.At(after.meanDrawnAh) - fit.ocv.At(before.meanDrawnAh) : 0.0;
    steps.push_back(
        {-((after.meanVolts - before.meanVolts) - ocvFall) / stepAmps, std::fabs(stepAmps)});
  }
  return steps;
}

void RateLoadSteps(const std::vector<LoadStep>& steps, PackHealth& health) {
  ResistanceEvidence& evidence = health.resistanceEvidence;
  evidence.loadSteps = static_cast<std::int32_t>(steps.size());
  if (steps.empty()) {
    evidence.noFigure = NoResistanceReason::kFewLoadSteps;
    return;
  }
  std::vector<double> milliohms, amps;
  for (const LoadStep& s : steps) {
    milliohms.push_back(s.resistanceOhm * 1000);
    amps.push_back(s.amps);
  }
  std::sort(milliohms.begin(), milliohms.end());
  const double median = Quantile(milliohms, 0.5);
  evidence.lowerQuartileMilliohm = Quantile(milliohms, 0.25);
  evidence.upperQuartileMilliohm = Quantile(milliohms, 0.75);
  evidence.medianStepAmps = Median(amps);
  if (evidence.loadSteps < kMinSteps) {
    evidence.noFigure = NoResistanceReason::kFewLoadSteps;
    return;
  }
  // Standard error of the median: 1.2533 sigma / sqrt(n), sigma from the interquartile range.
  const double sigma = (evidence.upperQuartileMilliohm - evidence.lowerQuartileMilliohm) / 1.349;
  const double error = 1.2533 * sigma / std::sqrt(static_cast<double>(milliohms.size()));
  if (!(median > 0) || error > kMaxRelativeError * median) {
    evidence.noFigure = NoResistanceReason::kStepsDisagree;
    return;
  }
  evidence.noFigure = NoResistanceReason::kNone;
  health.resistanceMilliohm = median;
}

}  // namespace zelvana::health_estimate
