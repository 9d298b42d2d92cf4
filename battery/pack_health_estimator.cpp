// Pack health from voltage and current.
//
// Load resistance: the DC internal resistance from current steps, R = -dV / dI (the pulse
// method of IEC 61960-3 and of the HPPC test, applied to the load changes of a flight). A step is
// a change of the mean current between two steady windows of about two seconds, one before and
// one after it, with a gap of a second or more on either side of the change, so that the
// voltage has settled and sensor lag, filtering and a current logged at another rate than the
// voltage drop out. The voltage of each window is the mean of its samples, each paired with the
// current interpolated at its time. The open-circuit voltage falls while the pack is drained;
// its fall between the two windows is taken from a least-squares fit of the equivalent circuit
// V = OCV(q) - R * I over the whole flight (OCV piecewise linear in the charge drawn q) and
// removed from dV. The figure is the median over the steps; it is given only where at least six
// steps agree (the standard error of their median within 15 %).
//
// Long logs are merged into time buckets as they come (see the header); every step below then
// weighs an entry by the samples it stands for, so that windows count samples, not entries.
#include "battery/pack_health_estimator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "common/huge_pages.h"

namespace zelvana {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSecondsPerHour = 3600.0;
// Samples further apart than this are not bridged: no charge is counted across the gap and no
// current is interpolated over it.
constexpr double kMaxGapSeconds = 5.0;
// A log whose current never reaches this measures none (a voltage-only monitor writes zeros).
constexpr double kMeasuredAmps = 0.1;
// A current within this of the sensor's ceiling counts as at the ceiling (a reading's step).
constexpr double kCeilingToleranceAmps = 0.05;
// A load step changes the current by at least this, and by this share of the flight current.
constexpr double kMinStepAmps = 0.3;
constexpr double kStepShare = 0.2;
// Under load: at least this, and this share of the flight current.
constexpr double kMinLoadAmps = 0.5;
constexpr double kLoadShare = 0.3;
// The gap between a step and its windows (at least; longer for slowly sampled logs), and the
// windows' length.
constexpr double kSettleSeconds = 1.0;
constexpr double kWindowSeconds = 2.0;
constexpr std::size_t kMinWindowSamples = 3;
// A current held longer than this is steady, not renewed slowly.
constexpr double kMaxHeldSeconds = 2.0;
// A window is steady when its current scatters by at most this share of the step.
constexpr double kSteadyShare = 0.2;
constexpr std::int32_t kMinSteps = 6;
// The standard error of the median step may be at most this share of it.
constexpr double kMaxRelativeError = 0.15;
constexpr int kMaxFitSegments = 8;
constexpr std::size_t kFitSamplesPerSegment = 100;
// Volts and amperes beyond this are damage, not readings.
constexpr double kMaxReading = 1e6;
// The density of a run of samples is measured on this many of its first samples.
constexpr std::size_t kSamplingSamples = 16384;
// Cells that read the same to this are copies of the mean, not measured cells.
constexpr double kMeasuredSpread = 1e-4;
// At rest: the current at most this share of the flight current (and kMinLoadAmps), over the
// last seconds of the quiet stretch, from at least this many voltage samples.
constexpr double kQuietShare = 0.15;
constexpr double kRestSeconds = 10.0;
constexpr double kMinRestSamples = 3;
// A log that starts or ends in the air: its steady current is sought this close to the end.
constexpr double kSteadySearchSeconds = 30.0;
constexpr double kSteadyLoadShare = 0.1;  // the current's deviation in such a window, at most

using Entry = PackHealthEstimator::Entry;
using Sampling = PackHealthEstimator::Sampling;
using RawSample = PackHealthEstimator::RawSample;
constexpr float kNoFloat = std::numeric_limits<float>::quiet_NaN();

// One voltage entry with the current at its time and the charge drawn up to it.
struct Paired {
  double t;
  double v;
  double i;
  double i2;  // mean of the squared currents
  double q;   // ampere-hours since the first sample
  double spread;
  double weight;  // voltage samples the entry stands for
};

// An empty vector with room for `n` values. Every buffer here is filled once, on fresh pages:
// huge pages make that one page fault instead of 512.
template <typename T>
std::vector<T> Room(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  AdviseHugePages(v);
  return v;
}

// Value at share p (0..1) of sorted values, linear between neighbours.
double Quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

// Quantile(values sorted, p), with the two neighbours selected instead of sorting everything
// (the same value: only the order of equal values differs). Reorders `values`.
double SelectQuantile(std::vector<double>& values, double p) {
  if (values.empty()) return kNaN;
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
    std::sort(values.begin(), values.end());  // no strict order: do exactly as sorting does
    return Quantile(values, p);
  }
  const double at = p * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  const auto loAt = values.begin() + static_cast<std::ptrdiff_t>(lo);
  std::nth_element(values.begin(), loAt, values.end());
  const double low = *loAt;
  const double high = hi == lo ? low : *std::min_element(loAt + 1, values.end());
  return low + (high - low) * (at - static_cast<double>(lo));
}

double Median(std::vector<double> values) { return SelectQuantile(values, 0.5); }

// Quantile of values each counted `weight` times (whole numbers): the quantile of the values
// repeated, as Quantile gives it. Reorders `weighted`.
double WeightedQuantile(std::vector<std::pair<double, double>>& weighted, double p) {
  if (weighted.empty()) return kNaN;
  std::sort(weighted.begin(), weighted.end());
  double total = 0;
  for (const auto& [value, weight] : weighted) total += weight;
  const double at = p * (total - 1);
  const double lo = std::floor(at);
  // The values at repeated positions lo and lo + 1.
  double low = weighted.back().first, high = low, seen = 0;
  bool lowFound = false;
  for (const auto& [value, weight] : weighted) {
    seen += weight;
    if (!lowFound && seen > lo) {
      low = value;
      lowFound = true;
    }
    if (seen > lo + 1) {
      high = value;
      break;
    }
  }
  return low + (high - low) * (at - lo);
}

// The median spacing of rising times; NaN for fewer than two.
double MedianInterval(const std::vector<double>& times) {
  std::vector<double> gaps = Room<double>(times.size());
  for (std::size_t k = 1; k < times.size(); ++k)
    if (times[k] > times[k - 1]) gaps.push_back(times[k] - times[k - 1]);
  return gaps.empty() ? kNaN : Median(std::move(gaps));
}

// The open-circuit voltage over the charge drawn: piecewise linear through its nodes, straight
// on beyond the ends.
struct OcvCurve {
  std::vector<double> knots;
  std::vector<double> values;
  double At(double q) const {
    if (knots.size() == 1) return values[0];
    std::size_t s =
        static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), q) - knots.begin());
    s = std::clamp<std::size_t>(s, 1, knots.size() - 1) - 1;
    const double f = (q - knots[s]) / (knots[s + 1] - knots[s]);
    return values[s] + (values[s + 1] - values[s]) * f;
  }
};

struct CircuitFit {
  bool solved = false;
  OcvCurve ocv;
  double resistanceOhm = kNaN;
};

// Solves a * x = b (a square, row-major) by elimination with partial pivoting; false when a is
// singular for the purpose.
bool Solve(std::vector<double> a, std::vector<double> b, std::size_t n, std::vector<double>& x) {
  double scale = 0;
  for (std::size_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(a[k * n + k]));
  if (!(scale > 0)) return false;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    if (!(std::fabs(a[pivot * n + col]) > 1e-12 * scale)) return false;
    if (pivot != col) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (std::size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
      b[r] -= f * b[col];
    }
  }
  x.assign(n, 0);
  for (std::size_t r = n; r-- > 0;) {
    double sum = b[r];
    for (std::size_t c = r + 1; c < n; ++c) sum -= a[r * n + c] * x[c];
    x[r] = sum / a[r * n + r];
  }
  return true;
}

// Least squares of V = OCV(q) - R * I over the paired samples (each weighed by the samples it
// stands for), OCV piecewise linear with nodes at quantiles of q; a second pass leaves out
// entries more than four robust deviations off.
CircuitFit FitCircuit(const std::vector<Paired>& p) {
  CircuitFit fit;
  if (p.size() < 10) return fit;
  std::vector<double> qs = Room<double>(p.size());
  for (const Paired& s : p) qs.push_back(s.q);
  if (!std::is_sorted(qs.begin(), qs.end())) std::sort(qs.begin(), qs.end());
  const double range = qs.back() - qs.front();
  std::vector<double>& knots = fit.ocv.knots;
  knots.push_back(qs.front());
  if (range > 1e-9) {
    const int segments = static_cast<int>(std::clamp<std::size_t>(
        p.size() / kFitSamplesPerSegment, 1, static_cast<std::size_t>(kMaxFitSegments)));
    for (int j = 1; j <= segments; ++j) {
      const double knot = j == segments ? qs.back() : Quantile(qs, double(j) / segments);
      if (knot - knots.back() >= 0.02 * range)
        knots.push_back(knot);
      else if (j == segments)
        knots.back() = knot;
    }
    if (knots.size() < 2) knots = {qs.front(), qs.back()};
  }
  const std::size_t nodes = knots.size();
  const std::size_t n = nodes + 1;  // the nodes' voltages and R
  std::vector<char> used = Room<char>(p.size());
  used.assign(p.size(), 1);
  std::vector<double> x;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> ata(n * n, 0);
    std::vector<double> atb(n, 0);
    std::size_t rows = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (!used[k]) continue;
      ++rows;
      std::size_t idx[3];
      double val[3];
      std::size_t count = 0;
      if (nodes == 1) {
        idx[count] = 0;
        val[count++] = 1;
      } else {
        std::size_t s = static_cast<std::size_t>(
            std::upper_bound(knots.begin(), knots.end(), p[k].q) - knots.begin());
        s = std::clamp<std::size_t>(s, 1, nodes - 1) - 1;
        const double f = (p[k].q - knots[s]) / (knots[s + 1] - knots[s]);
        idx[count] = s;
        val[count++] = 1 - f;
        idx[count] = s + 1;
        val[count++] = f;
      }
      idx[count] = nodes;
      val[count++] = -p[k].i;
      for (std::size_t a = 0; a < count; ++a) {
        const double weighted = p[k].weight * val[a];
        atb[idx[a]] += weighted * p[k].v;
        for (std::size_t b = 0; b < count; ++b) ata[idx[a] * n + idx[b]] += weighted * val[b];
      }
    }
    if (rows < n + 5 || !Solve(ata, atb, n, x)) {
      if (pass == 0) return fit;
      break;  // the first pass stands
    }
    fit.ocv.values.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(nodes));
    fit.resistanceOhm = x[nodes];
    if (pass == 1) break;
    std::vector<double> residuals = Room<double>(p.size());
    residuals.resize(p.size());
    for (std::size_t k = 0; k < p.size(); ++k)
      residuals[k] = std::fabs(p[k].v - (fit.ocv.At(p[k].q) - fit.resistanceOhm * p[k].i));
    const double sigma = 1.4826 * Median(residuals);
    if (!(sigma > 0)) break;
    for (std::size_t k = 0; k < p.size(); ++k) used[k] = residuals[k] <= 4 * sigma;
  }
  fit.solved = true;
  return fit;
}

// Running sums over the paired samples, for the mean and scatter of any run of them (each entry
// weighed by the samples it stands for).
class WindowSums {
 public:
  // `ceilingAmps`: samples at or above it are counted apart (NaN: none are).
  WindowSums(const std::vector<Paired>& p, double ceilingAmps) {
    sums_ = Room<Sum>(p.size() + 1);
    sums_.resize(p.size() + 1);
    for (std::size_t k = 0; k < p.size(); ++k) {
      Sum s = sums_[k];
      const double w = p[k].weight;
      s.count += w;
      s.i += w * p[k].i;
      s.i2 += w * p[k].i2;
      s.v += w * p[k].v;
      s.q += w * p[k].q;
      if (p[k].i >= ceilingAmps - kCeilingToleranceAmps) s.atCeiling += w;
      sums_[k + 1] = s;
    }
    times_ = Room<double>(p.size());
    for (const Paired& s : p) times_.push_back(s.t);
  }

  struct Window {
    double count = 0;  // samples
    double i = 0, iDeviation = 0, v = 0, q = 0;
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

  // Samples a to b - 1 (none when b <= a).
  Window Between(std::size_t a, std::size_t b) const {
    Window w;
    if (b <= a) return w;
    w.count = sums_[b].count - sums_[a].count;
    const double n = w.count;
    w.i = (sums_[b].i - sums_[a].i) / n;
    w.v = (sums_[b].v - sums_[a].v) / n;
    w.q = (sums_[b].q - sums_[a].q) / n;
    w.atCeiling = sums_[b].atCeiling - sums_[a].atCeiling;
    w.iDeviation = std::sqrt(std::max(0.0, (sums_[b].i2 - sums_[a].i2) / n - w.i * w.i));
    return w;
  }

  const std::vector<double>& Times() const { return times_; }

 private:
  struct Sum {
    double count = 0, i = 0, i2 = 0, v = 0, q = 0, atCeiling = 0;
  };
  std::vector<Sum> sums_;
  std::vector<double> times_;
};

struct StepGeometry {
  double gap;     // from the step to each window
  double window;  // length of each window
  std::size_t minSamples;
  double threshold;  // amperes
};

struct Step {
  double resistanceOhm;
  double amps;
};

// The load steps of the paired samples and the resistance each gives.
std::vector<Step> FindSteps(const std::vector<Paired>& p, const StepGeometry& g,
                            const CircuitFit& fit, double ceilingAmps) {
  const WindowSums sums(p, ceilingAmps);
  const auto before = [&](double c) { return sums.Over(c - g.gap - g.window, c - g.gap, false); };
  const auto after = [&](double c) { return sums.Over(c + g.gap, c + g.gap + g.window, true); };
  const auto complete = [&](const WindowSums::Window& w) {
    return w.count >= static_cast<double>(g.minSamples);
  };
  // The change of the mean current across each sample's time. The times rise, so the windows'
  // bounds only move on: four cursors find what before() and after() find by bisection.
  std::vector<double> response = Room<double>(p.size());
  response.assign(p.size(), 0.0);
  const std::vector<double>& t = sums.Times();
  const std::size_t n = t.size();
  std::size_t beforeFirst = 0, beforeLast = 0, afterFirst = 0, afterLast = 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double c = p[k].t;
    const double beforeFrom = c - g.gap - g.window, beforeTo = c - g.gap;
    const double afterFrom = c + g.gap, afterTo = c + g.gap + g.window;
    while (beforeFirst < n && t[beforeFirst] < beforeFrom) ++beforeFirst;  // lower bound
    while (beforeLast < n && t[beforeLast] < beforeTo) ++beforeLast;
    while (afterFirst < n && !(afterFrom < t[afterFirst])) ++afterFirst;  // upper bound
    while (afterLast < n && !(afterTo < t[afterLast])) ++afterLast;
    const WindowSums::Window b = sums.Between(beforeFirst, beforeLast);
    const WindowSums::Window a = sums.Between(afterFirst, afterLast);
    if (complete(b) && complete(a)) response[k] = a.i - b.i;
  }
  std::vector<Step> steps;
  std::size_t k = 0;
  while (k < p.size()) {
    if (std::fabs(response[k]) < g.threshold) {
      ++k;
      continue;
    }
    // A run of samples across one change: its centre is the middle of the samples within 90 %
    // of the run's largest response.
    const bool up = response[k] > 0;
    std::size_t end = k;
    double largest = 0;
    while (end < p.size() && std::fabs(response[end]) >= g.threshold && (response[end] > 0) == up) {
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
    const double centre = 0.5 * (p[first].t + p[last].t);
    const WindowSums::Window b = before(centre), a = after(centre);
    if (!complete(b) || !complete(a)) continue;
    const double di = a.i - b.i;
    if (std::fabs(di) < g.threshold) continue;
    if (b.iDeviation > kSteadyShare * std::fabs(di) || a.iDeviation > kSteadyShare * std::fabs(di))
      continue;
    // A clipped current understates the step: the voltage change would be put on too few amperes.
    if (b.atCeiling > 0 || a.atCeiling > 0) continue;
    const double ocvFall = fit.solved ? fit.ocv.At(a.q) - fit.ocv.At(b.q) : 0.0;
    steps.push_back({-((a.v - b.v) - ocvFall) / di, std::fabs(di)});
  }
  return steps;
}

// The resistance figure from the steps, with its evidence.
void RateSteps(const std::vector<Step>& steps, PackHealth& health) {
  ResistanceEvidence& e = health.resistanceEvidence;
  e.loadSteps = static_cast<std::int32_t>(steps.size());
  if (steps.empty()) {
    e.noFigure = NoResistanceReason::kFewLoadSteps;
    return;
  }
  std::vector<double> r, amps;
  for (const Step& s : steps) {
    r.push_back(s.resistanceOhm * 1000);
    amps.push_back(s.amps);
  }
  std::sort(r.begin(), r.end());
  const double median = Quantile(r, 0.5);
  e.lowerQuartileMilliohm = Quantile(r, 0.25);
  e.upperQuartileMilliohm = Quantile(r, 0.75);
  e.medianStepAmps = Median(amps);
  if (e.loadSteps < kMinSteps) {
    e.noFigure = NoResistanceReason::kFewLoadSteps;
    return;
  }
  // Standard error of the median: 1.2533 sigma / sqrt(n), sigma from the interquartile range.
  const double sigma = (e.upperQuartileMilliohm - e.lowerQuartileMilliohm) / 1.349;
  const double error = 1.2533 * sigma / std::sqrt(static_cast<double>(r.size()));
  if (!(median > 0) || error > kMaxRelativeError * median) {
    e.noFigure = NoResistanceReason::kStepsDisagree;
    return;
  }
  e.noFigure = NoResistanceReason::kNone;
  health.resistanceMilliohm = median;
}

// The typical time a current value is held, from current samples in time order; NaN where it
// never changes. A current renewed slower than it is logged repeats its value.
double MedianHold(const std::vector<double>& times, const std::vector<double>& currents) {
  std::vector<double> holds;
  for (std::size_t k = 1, start = 0; k < currents.size(); ++k)
    if (currents[k] != currents[k - 1]) {
      holds.push_back(times[k] - times[start]);
      start = k;
    }
  return holds.empty() ? kNaN : Median(std::move(holds));
}

// The density of a run of raw samples in time order.
Sampling MeasureSampling(std::span<const RawSample> run) {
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

// Samples that do not come in time order are put in it; equal times keep their order.
bool EarlierSample(const RawSample& a, const RawSample& b) { return a.time < b.time; }
void SortByTime(std::vector<RawSample>& samples) {
  if (!std::is_sorted(samples.begin(), samples.end(), EarlierSample))
    std::stable_sort(samples.begin(), samples.end(), EarlierSample);
}

// An entry that is one sample.
Entry OneSample(const RawSample& s) {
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
void Fold(Entry& a, const Entry& b) {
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
      const bool bridged = dt > 0 && dt <= kMaxGapSeconds;
      a.chargeAh += b.chargeAh + (bridged ? 0.5 * (double(b.firstCurrent) + double(a.lastCurrent)) *
                                                dt / kSecondsPerHour
                                          : 0.0);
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

// The time buckets of a log: entries in time order, each the samples of one interval of
// `seconds` counted from `origin`.
struct Buckets {
  std::vector<Entry> entries;
  std::vector<Sampling> sampling;
  double origin = 0;
  double seconds = 0;

  double Key(double time) const { return std::floor((time - origin) / seconds); }

  // Adds an entry that does not come before the last one of `to`: folded into the last one
  // where both fall into one bucket.
  void Append(std::vector<Entry>& to, const Entry& e) const {
    if (!to.empty() && Key(e.time) == Key(to.back().time))
      Fold(to.back(), e);
    else
      to.push_back(e);
  }

  // Appends samples in time order that do not come before the last entry, a bucket at a time.
  void AppendInOrder(std::span<const RawSample> run) {
    std::size_t k = 0;
    while (k < run.size()) {
      // The samples of one bucket: sums about the first current, so that the variance keeps
      // its digits.
      const std::size_t begin = k;
      const double key = Key(run[k].time);
      const double end = origin + (key + 1) * seconds;
      double times = 0, volts = 0, amps = 0, squares = 0, charge = 0;
      std::uint32_t samples = 0, voltages = 0, currents = 0;
      float spread = kNoFloat;
      const RawSample* first = nullptr;
      const RawSample* last = nullptr;
      bool counted = false;
      for (; k < run.size() && (samples == 0 || run[k].time < end); ++k) {
        const RawSample& s = run[k];
        ++samples;
        times += s.time - run[begin].time;
        if (!std::isnan(s.voltage)) {
          ++voltages;
          volts += s.voltage;
        }
        if (!(s.cellSpread <= spread) && !std::isnan(s.cellSpread)) spread = s.cellSpread;
        if (std::isnan(s.current)) continue;
        if (!first) first = &s;
        const double d = double(s.current) - double(first->current);
        ++currents;
        amps += d;
        squares += d * d;
        if (last) {
          const double dt = s.time - last->time;
          const bool bridged = dt > 0 && dt <= kMaxGapSeconds;
          counted = counted || bridged;
          if (bridged)
            charge += 0.5 * (double(s.current) + double(last->current)) * dt / kSecondsPerHour;
        }
        last = &s;
      }
      Entry e{};
      e.time = run[begin].time + times / samples;
      e.voltage = voltages ? static_cast<float>(volts / voltages) : kNoFloat;
      e.cellSpread = spread;
      e.samples = samples;
      e.voltages = voltages;
      e.currents = currents;
      if (currents) {
        const double mean = amps / currents;
        e.current = static_cast<float>(double(first->current) + mean);
        e.currentVariance = static_cast<float>(std::max(0.0, squares / currents - mean * mean));
        e.firstCurrentTime = first->time;
        e.lastCurrentTime = last->time;
        e.firstCurrent = first->current;
        e.lastCurrent = last->current;
        e.chargeAh = charge;
        e.chargeCounted = counted;
      } else {
        e.current = kNoFloat;
      }
      Append(entries, e);
    }
  }

  // Entries in time order with the same key become one.
  void FoldSameKeys() {
    std::size_t out = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (out > 0 && Key(entries[k].time) == Key(entries[out - 1].time))
        Fold(entries[out - 1], entries[k]);
      else
        entries[out++] = entries[k];
    }
    entries.resize(out);
  }

  // Takes a run of raw samples in time order into the buckets, widening them as needed to stay
  // within `maxEntries`. `scratch` is room for a run that goes back into earlier buckets.
  void Take(std::span<const RawSample> run, std::size_t maxEntries, std::vector<Entry>& scratch) {
    if (run.empty()) return;
    // The density from the run's first samples: the rate of a log does not change often, and
    // the medians of every sample would cost more than all the rest.
    const Sampling density = MeasureSampling(run.first(std::min(run.size(), kSamplingSamples)));
    sampling.push_back(density);
    if (seconds == 0) {
      // A few samples to a bucket at the log's own rate; the widening below does the rest.
      origin = run.front().time;
      const double v = density.voltageInterval, i = density.currentInterval;
      const double interval = std::isnan(v) ? i : std::isnan(i) ? v : std::min(v, i);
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
};

// What the series read of a sample kept as it is, and of a bucket.
std::uint32_t Voltages(const RawSample& s) { return std::isnan(s.voltage) ? 0 : 1; }
std::uint32_t Voltages(const Entry& e) { return e.voltages; }
std::uint32_t Currents(const RawSample& s) { return std::isnan(s.current) ? 0 : 1; }
std::uint32_t Currents(const Entry& e) { return e.currents; }
double FirstCurrentTime(const RawSample& s) { return s.time; }
double FirstCurrentTime(const Entry& e) { return e.firstCurrentTime; }
double LastCurrentTime(const RawSample& s) { return s.time; }
double LastCurrentTime(const Entry& e) { return e.lastCurrentTime; }
float FirstCurrent(const RawSample& s) { return s.current; }
float FirstCurrent(const Entry& e) { return e.firstCurrent; }
float LastCurrent(const RawSample& s) { return s.current; }
float LastCurrent(const Entry& e) { return e.lastCurrent; }
double ChargeAh(const RawSample&) { return 0; }
double ChargeAh(const Entry& e) { return e.chargeAh; }
bool ChargeCounted(const RawSample&) { return false; }
bool ChargeCounted(const Entry& e) { return e.chargeCounted; }
double CurrentVariance(const RawSample&) { return 0; }
double CurrentVariance(const Entry& e) { return e.currentVariance; }

// The current samples with the charge drawn up to each, and the voltage samples paired with
// the current at their time.
struct Series {
  std::vector<double> ct, ci, cq;
  std::vector<Paired> p;
  double drawnAh = 0;
  bool chargeCounted = false;  // some interval was short enough to integrate
};

// The series of samples or buckets in time order: the charge up to each current entry (to the
// middle of a bucket), gaps not bridged, and each voltage entry with the current at its time.
template <typename Stored>
Series BuildSeries(const std::vector<Stored>& entries) {
  Series series;
  std::vector<double>& ct = series.ct;
  std::vector<double>& ci = series.ci;
  std::vector<double>& cq = series.cq;
  ct = Room<double>(entries.size());
  ci = Room<double>(entries.size());
  cq = Room<double>(entries.size());
  const Stored* previous = nullptr;
  for (const Stored& e : entries) {
    if (!Currents(e)) continue;
    double start = series.drawnAh;
    if (previous) {
      const double dt = FirstCurrentTime(e) - LastCurrentTime(*previous);
      const bool bridged = dt > 0 && dt <= kMaxGapSeconds;
      series.chargeCounted = series.chargeCounted || bridged;
      if (bridged)
        start +=
            0.5 * (double(FirstCurrent(e)) + double(LastCurrent(*previous))) * dt / kSecondsPerHour;
    }
    series.chargeCounted = series.chargeCounted || ChargeCounted(e);
    series.drawnAh = start + ChargeAh(e);
    ct.push_back(e.time);
    ci.push_back(e.current);
    cq.push_back(start + 0.5 * ChargeAh(e));
    previous = &e;
  }

  series.p = Room<Paired>(entries.size());
  std::size_t j = 0;  // the first current entry at or after e.time; the times rise
  for (const Stored& e : entries) {
    if (!Voltages(e)) continue;
    while (j < ct.size() && ct[j] < e.time) ++j;
    double i = kNaN, i2 = kNaN, q = kNaN;
    if (j < ct.size() && ct[j] == e.time) {
      i = ci[j];
      q = cq[j];
      i2 = i * i + (Currents(e) ? CurrentVariance(e) : 0.0);
    } else if (j > 0 && j < ct.size() && ct[j] - ct[j - 1] <= kMaxGapSeconds) {
      const double f = (e.time - ct[j - 1]) / (ct[j] - ct[j - 1]);
      i = ci[j - 1] + (ci[j] - ci[j - 1]) * f;
      q = cq[j - 1] + (cq[j] - cq[j - 1]) * f;
      i2 = i * i;
    }
    if (std::isnan(i)) continue;
    series.p.push_back({e.time, e.voltage, i, i2, q, e.cellSpread, double(Voltages(e))});
  }
  return series;
}

// The sums over the samples of one end of the flight at rest.
struct RestSums {
  double weight = 0, volts = 0, amps = 0, drawnAh = 0;
  void Add(const Paired& s) {
    weight += s.weight;
    volts += s.weight * s.v;
    amps += s.weight * s.i;
    drawnAh += s.weight * s.q;
  }
  // The mean voltage with the sag of the mean current at `ohm` added back.
  RestPoint Rest(double ohm) const { return {(volts + amps * ohm) / weight, drawnAh / weight}; }
};

struct RestEnds {
  RestSums start, end;
};

// The quiet samples (current at most `quietAmps`) of the last kRestSeconds before the load
// first rises above `loadAmps`, and of the last kRestSeconds of the log after the load last
// fell below it.
RestEnds FindRestEnds(const std::vector<Paired>& p, double loadAmps, double quietAmps) {
  RestEnds ends;
  const auto loaded = [&](const Paired& s) { return s.i > loadAmps; };
  const auto takeoff = std::find_if(p.begin(), p.end(), loaded);
  if (takeoff == p.end()) return ends;  // never under load: no discharge to measure
  const auto landing = std::find_if(p.rbegin(), p.rend(), loaded).base();  // after the last
  // Before take-off: back from it to the last quiet sample, then kRestSeconds before that.
  auto quiet = std::find_if(std::make_reverse_iterator(takeoff), p.rend(),
                            [&](const Paired& s) { return s.i <= quietAmps; });
  if (quiet != p.rend()) {
    const double until = quiet->t;
    for (auto s = quiet; s != p.rend() && s->t > until - kRestSeconds; ++s)
      if (s->i <= quietAmps) ends.start.Add(*s);
  }
  quiet = std::find_if(p.rbegin(), std::make_reverse_iterator(landing),
                       [&](const Paired& s) { return s.i <= quietAmps; });
  if (quiet != std::make_reverse_iterator(landing)) {
    const double until = quiet->t;
    for (auto s = quiet; s != std::make_reverse_iterator(landing) && s->t > until - kRestSeconds;
         ++s)
      if (s->i <= quietAmps) ends.end.Add(*s);
  }
  return ends;
}

// Where the log has no quiet stretch at one end (it starts or ends in the air): the loaded
// voltage plus I x R over the first (or last) window of steady current near that end, with the
// pack's measured resistance; none without one.
RestPoint SteadyLoadEnd(const std::vector<Paired>& p, bool atStart, double ohm) {
  if (!(ohm > 0) || p.empty()) return {};
  const std::size_t n = p.size();
  const auto at = [&](std::size_t k) -> const Paired& { return atStart ? p[k] : p[n - 1 - k]; };
  const double edge = at(0).t;
  // Running sums from the edge inwards over the stretch searched, so that each window is a
  // difference of two of them.
  std::vector<RestSums> sums(1);
  std::vector<double> squares(1, 0.0);
  for (std::size_t k = 0;
       k < n && std::fabs(at(k).t - edge) <= kSteadySearchSeconds + kWindowSeconds; ++k) {
    RestSums next = sums.back();
    next.Add(at(k));
    sums.push_back(next);
    squares.push_back(squares.back() + at(k).weight * at(k).i2);
  }
  const std::size_t m = sums.size() - 1;
  std::size_t last = 0;  // one past the window's last sample
  for (std::size_t k = 0; k < m && std::fabs(at(k).t - edge) <= kSteadySearchSeconds; ++k) {
    last = std::max(last, k);
    while (last < m && std::fabs(at(last).t - at(k).t) < kWindowSeconds) ++last;
    RestSums window;
    window.weight = sums[last].weight - sums[k].weight;
    window.volts = sums[last].volts - sums[k].volts;
    window.amps = sums[last].amps - sums[k].amps;
    window.drawnAh = sums[last].drawnAh - sums[k].drawnAh;
    if (window.weight < kMinRestSamples) continue;
    const double mean = window.amps / window.weight;
    const double meanSquare = (squares[last] - squares[k]) / window.weight;
    const double deviation = std::sqrt(std::max(0.0, meanSquare - mean * mean));
    if (mean > 0 && deviation <= kSteadyLoadShare * mean) return window.Rest(ohm);
  }
  return {};
}

// The mean current over the samples above `amps` (the flight in the air); NaN where none is.
double MeanCurrentAbove(const std::vector<Paired>& p, double amps) {
  double weight = 0, sum = 0;
  for (const Paired& s : p)
    if (s.i > amps) {
      weight += s.weight;
      sum += s.weight * s.i;
    }
  return weight > 0 ? sum / weight : kNaN;
}

}  // namespace

void PackHealthEstimator::Counter::Add(double value) {
  if (!std::isfinite(value)) return;
  if (values > 0 && value >= last) total += value - last;
  last = value;
  ++values;
}

void PackHealthEstimator::Add(const PackHealthSample& sample,
                              std::span<const double> cellVoltages) {
  usedMah_.Add(sample.usedMah);
  usedWh_.Add(sample.usedWh);
  if (std::isfinite(sample.loggedResistanceOhm) && sample.loggedResistanceOhm > 0)
    loggedResistanceOhm_ = sample.loggedResistanceOhm;
  if (!std::isfinite(sample.time)) return;
  // Values no pack gives (damaged logs) count as not measured; they would not fit a float.
  const bool voltage = sample.voltage > 0 && sample.voltage < kMaxReading;
  const bool current = std::fabs(sample.current) < kMaxReading;
  if (!voltage && !current) return;
  double low = kNaN, high = kNaN;
  int measured = 0;
  for (const double cell : cellVoltages) {
    if (!(cell >= 0.5 && cell <= 6.0)) continue;
    low = measured == 0 ? cell : std::min(low, cell);
    high = measured == 0 ? cell : std::max(high, cell);
    ++measured;
  }
  const float amps = current ? static_cast<float>(sample.current) : kNoFloat;
  if (current) {
    ++currentSamples_;
    highestAmps_ = std::max(highestAmps_, std::fabs(double(amps)));
  }
  samples_.push_back({sample.time, voltage ? static_cast<float>(sample.voltage) : kNoFloat, amps,
                      measured >= 2 ? static_cast<float>(high - low) : kNoFloat});
  ++taken_;
  if (samples_.size() >= exactSamples_) MergeSamples();
}

void PackHealthEstimator::MergeSamples() {
  SortByTime(samples_);
  Buckets buckets{std::move(buckets_), std::move(sampling_), bucketOrigin_, bucketSeconds_};
  buckets.Take(samples_, exactSamples_ / 2, scratch_);
  samples_.clear();
  buckets_ = std::move(buckets.entries);
  sampling_ = std::move(buckets.sampling);
  bucketOrigin_ = buckets.origin;
  bucketSeconds_ = buckets.seconds;
}

void PackHealthEstimator::Reserve(std::size_t samples) {
  samples_.reserve(std::min(samples, exactSamples_));
  AdviseHugePages(samples_);
}

void PackHealthEstimator::Clear() {
  samples_.clear();  // keeps the room for the next pack
  buckets_.clear();
  sampling_.clear();
  bucketOrigin_ = 0;
  bucketSeconds_ = 0;
  taken_ = 0;
  currentSamples_ = 0;
  highestAmps_ = 0;
  usedMah_ = {};
  usedWh_ = {};
  loggedResistanceOhm_ = kNaN;
}

PackHealth PackHealthEstimator::Estimate(std::int32_t cells,
                                         const CapacitySettings& capacity) const {
  PackHealth health;
  health.hasCurrent = currentSamples_ >= 2 && highestAmps_ >= kMeasuredAmps;
  if (!health.hasCurrent) return health;

  const bool merged = bucketSeconds_ > 0;
  // The samples not yet merged, in time order (copied only where they are not).
  std::vector<RawSample> sorted;
  const std::vector<RawSample>* raw = &samples_;
  if (!std::is_sorted(samples_.begin(), samples_.end(), EarlierSample)) {
    sorted = samples_;
    SortByTime(sorted);
    raw = &sorted;
  }
  const std::vector<RawSample>& rest = *raw;
  std::vector<Sampling> sampling;
  std::vector<Entry> entries;
  if (merged) {
    Buckets buckets{buckets_, sampling_, bucketOrigin_, bucketSeconds_};
    std::vector<Entry> scratch;
    buckets.Take(rest, exactSamples_ / 2, scratch);
    entries = std::move(buckets.entries);
    sampling = std::move(buckets.sampling);
  }

  Series series = merged ? BuildSeries(entries) : BuildSeries(rest);
  const std::vector<double>& ct = series.ct;
  const std::vector<double>& ci = series.ci;
  const std::vector<Paired>& p = series.p;
  const double drawnAh = series.drawnAh;
  const bool chargeCounted = series.chargeCounted;

  // Charge and energy: the logged counters where they count, else the integrals.
  // An integral over no interval at all is unknown, not zero.
  const double integratedMah = chargeCounted ? drawnAh * 1000 : kNaN;
  double integratedWh = kNaN;
  for (std::size_t k = 1; k < p.size(); ++k) {
    const double dt = p[k].t - p[k - 1].t;
    if (dt > 0 && dt <= kMaxGapSeconds)
      integratedWh = (std::isnan(integratedWh) ? 0.0 : integratedWh) +
                     0.5 * (p[k].v * p[k].i + p[k - 1].v * p[k - 1].i) * dt / kSecondsPerHour;
  }
  const auto counted = [](const Counter& c, double integrated) {
    return c.values >= 2 && (c.total > 0 || !(integrated > 0)) ? c.total : integrated;
  };
  health.usedMah = counted(usedMah_, integratedMah);
  health.usedWh = counted(usedWh_, integratedWh);
  if (currentCeilingAmps_ > 0) {
    health.currentCeilingAmps = currentCeilingAmps_;
    health.currentCeilingShare = currentCeilingShare_;
  }
  if (loggedResistanceOhm_ > 0) health.loggedResistanceMilliohm = loggedResistanceOhm_ * 1000;
  if (p.size() < 2) {
    health.resistanceEvidence.noFigure = NoResistanceReason::kFewLoadSteps;
    return health;
  }

  // The flight current: what the pack gives most of the time in the air.
  double flightAmps;
  if (merged) {
    auto currents = Room<std::pair<double, double>>(p.size());
    for (const Paired& s : p) currents.emplace_back(s.i, s.weight);
    flightAmps = std::max(0.0, WeightedQuantile(currents, 0.9));
  } else {
    std::vector<double> currents = Room<double>(p.size());
    for (const Paired& s : p) currents.push_back(s.i);
    flightAmps = std::max(0.0, SelectQuantile(currents, 0.9));
  }

  // Largest cell spread under load.
  const double loadAmps = std::max(kMinLoadAmps, kLoadShare * flightAmps);
  double spread = kNaN;
  bool measuredCells = false;
  for (const Paired& s : p) {
    if (std::isnan(s.spread)) continue;
    if (s.spread > kMeasuredSpread) measuredCells = true;
    if (s.i >= loadAmps && !(s.spread <= spread)) spread = s.spread;
  }
  if (measuredCells) health.maxCellSpreadVolt = spread;

  // Resistance. How densely the log samples: of the raw samples (medians over the runs merged).
  double dtV, dtI, hold;
  if (merged) {
    const auto median = [&](double Sampling::*field) {
      std::vector<double> values;
      for (const Sampling& s : sampling)
        if (!std::isnan(s.*field)) values.push_back(s.*field);
      return values.empty() ? kNaN : Median(std::move(values));
    };
    dtV = median(&Sampling::voltageInterval);
    dtI = median(&Sampling::currentInterval);
    hold = median(&Sampling::currentHold);
  } else {
    std::vector<double> voltageTimes = Room<double>(p.size());
    for (const Paired& s : p) voltageTimes.push_back(s.t);
    dtV = MedianInterval(voltageTimes);
    dtI = MedianInterval(ct);
    hold = MedianHold(ct, ci);
  }
  // Noise changes a measured current from one reading to the next, so values held longer than
  // a couple of seconds are a steady load, not a slow sensor.
  if (!std::isnan(hold)) dtI = std::max(dtI, std::min(kMaxHeldSeconds, hold));
  const double dt = std::max(std::isnan(dtV) ? 0.0 : dtV, std::isnan(dtI) ? 0.0 : dtI);
  StepGeometry g;
  g.gap = std::max(kSettleSeconds, 1.5 * dt);
  g.window = std::max({kWindowSeconds, 4 * (std::isnan(dtV) ? 0.0 : dtV), 3 * dt});
  g.minSamples = std::max<std::size_t>(
      kMinWindowSamples,
      std::isnan(dtV) || dtV <= 0 ? 0 : static_cast<std::size_t>(0.5 * g.window / dtV));
  g.threshold = std::max(kMinStepAmps, kStepShare * flightAmps);

  const CircuitFit fit = FitCircuit(p);
  RateSteps(FindSteps(p, g, fit, currentCeilingAmps_), health);
  if (cells > 0 && std::isfinite(health.resistanceMilliohm))
    health.resistancePerCellMilliohm = health.resistanceMilliohm / cells;

  // Capacity: the resistance of the figure, else the autopilot's own; for the small current at
  // rest the fit's will do, and without any the rest needs none.
  const double measuredOhm = std::isfinite(health.resistanceMilliohm)
                                 ? health.resistanceMilliohm / 1000
                             : loggedResistanceOhm_ > 0 ? loggedResistanceOhm_
                                                        : kNaN;
  const double restOhm = std::isfinite(measuredOhm) ? measuredOhm
                         : fit.solved && fit.resistanceOhm > 0 && fit.resistanceOhm < 1
                             ? fit.resistanceOhm
                             : 0.0;
  CapacityInput input;
  input.cells = cells;
  input.resistanceOhm = measuredOhm;
  const double quietAmps = std::max(kMinLoadAmps, kQuietShare * flightAmps);
  const RestEnds ends = FindRestEnds(p, loadAmps, quietAmps);
  input.start = ends.start.weight >= kMinRestSamples ? ends.start.Rest(restOhm)
                                                     : SteadyLoadEnd(p, true, measuredOhm);
  input.end = ends.end.weight >= kMinRestSamples ? ends.end.Rest(restOhm)
                                                 : SteadyLoadEnd(p, false, measuredOhm);
  input.meanFlightAmps = MeanCurrentAbove(p, loadAmps);
  EstimateCapacity(input, capacity, health);
  if (currentCeilingAmps_ > 0) {
    // The charge is only a lower bound: a capacity from it would call a good pack worn.
    health.capacityMah = health.stateOfHealthPercent = health.enduranceSeconds =
        health.enduranceAmps = kNaN;
    health.capacityEvidence.noFigure = NoCapacityReason::kCurrentCeiling;
  }
  return health;
}

}  // namespace zelvana
