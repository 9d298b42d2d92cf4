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
#include "battery/pack_health_estimator.h"

#include <algorithm>
#include <cmath>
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
// Cells that read the same to this are copies of the mean, not measured cells.
constexpr double kMeasuredSpread = 1e-4;

// One voltage sample with the current at its time and the charge drawn up to it.
struct Paired {
  double t;
  double v;
  double i;
  double q;  // ampere-hours since the first sample
  double spread;
};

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

// The median spacing of rising times; NaN for fewer than two.
double MedianInterval(const std::vector<double>& times) {
  std::vector<double> gaps;
  gaps.reserve(times.size());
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

// Least squares of V = OCV(q) - R * I over the paired samples, OCV piecewise linear with nodes
// at quantiles of q; a second pass leaves out samples more than four robust deviations off.
CircuitFit FitCircuit(const std::vector<Paired>& p) {
  CircuitFit fit;
  if (p.size() < 10) return fit;
  std::vector<double> qs;
  qs.reserve(p.size());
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
  std::vector<char> used(p.size(), 1);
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
        atb[idx[a]] += val[a] * p[k].v;
        for (std::size_t b = 0; b < count; ++b) ata[idx[a] * n + idx[b]] += val[a] * val[b];
      }
    }
    if (rows < n + 5 || !Solve(ata, atb, n, x)) {
      if (pass == 0) return fit;
      break;  // the first pass stands
    }
    fit.ocv.values.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(nodes));
    fit.resistanceOhm = x[nodes];
    if (pass == 1) break;
    std::vector<double> residuals(p.size());
    for (std::size_t k = 0; k < p.size(); ++k)
      residuals[k] = std::fabs(p[k].v - (fit.ocv.At(p[k].q) - fit.resistanceOhm * p[k].i));
    const double sigma = 1.4826 * Median(residuals);
    if (!(sigma > 0)) break;
    for (std::size_t k = 0; k < p.size(); ++k) used[k] = residuals[k] <= 4 * sigma;
  }
  fit.solved = true;
  return fit;
}

// Running sums over the paired samples, for the mean and scatter of any run of them.
class WindowSums {
 public:
  explicit WindowSums(const std::vector<Paired>& p) {
    sums_.resize(p.size() + 1);
    for (std::size_t k = 0; k < p.size(); ++k) {
      Sum s = sums_[k];
      s.i += p[k].i;
      s.i2 += p[k].i * p[k].i;
      s.v += p[k].v;
      s.q += p[k].q;
      sums_[k + 1] = s;
    }
    times_.reserve(p.size());
    for (const Paired& s : p) times_.push_back(s.t);
  }

  struct Window {
    std::size_t count = 0;
    double i = 0, iDeviation = 0, v = 0, q = 0;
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
    w.count = b - a;
    const double n = static_cast<double>(w.count);
    w.i = (sums_[b].i - sums_[a].i) / n;
    w.v = (sums_[b].v - sums_[a].v) / n;
    w.q = (sums_[b].q - sums_[a].q) / n;
    w.iDeviation = std::sqrt(std::max(0.0, (sums_[b].i2 - sums_[a].i2) / n - w.i * w.i));
    return w;
  }

  const std::vector<double>& Times() const { return times_; }

 private:
  struct Sum {
    double i = 0, i2 = 0, v = 0, q = 0;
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
                            const CircuitFit& fit) {
  const WindowSums sums(p);
  const auto before = [&](double c) { return sums.Over(c - g.gap - g.window, c - g.gap, false); };
  const auto after = [&](double c) { return sums.Over(c + g.gap, c + g.gap + g.window, true); };
  const auto complete = [&](const WindowSums::Window& w) { return w.count >= g.minSamples; };
  // The change of the mean current across each sample's time. The times rise, so the windows'
  // bounds only move on: four cursors find what before() and after() find by bisection.
  std::vector<double> response(p.size(), 0);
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
  constexpr float kNoFloat = std::numeric_limits<float>::quiet_NaN();
  samples_.push_back({sample.time, voltage ? static_cast<float>(sample.voltage) : kNoFloat,
                      current ? static_cast<float>(sample.current) : kNoFloat,
                      measured >= 2 ? static_cast<float>(high - low) : kNoFloat});
}

void PackHealthEstimator::Reserve(std::size_t samples) {
  samples_.reserve(samples);
  AdviseHugePages(samples_);
}

void PackHealthEstimator::Clear() {
  samples_.clear();  // keeps the room for the next pack
  usedMah_ = {};
  usedWh_ = {};
  loggedResistanceOhm_ = kNaN;
}

PackHealth PackHealthEstimator::Estimate(std::int32_t cells) const {
  PackHealth health;
  std::vector<Stored> sorted;
  const std::vector<Stored>* samples = &samples_;
  const auto earlier = [](const Stored& a, const Stored& b) { return a.time < b.time; };
  if (!std::is_sorted(samples_.begin(), samples_.end(), earlier)) {
    sorted = samples_;
    std::stable_sort(sorted.begin(), sorted.end(), earlier);
    samples = &sorted;
  }

  // The current samples and the charge drawn up to each, gaps not bridged.
  std::vector<double> ct, ci, cq;
  ct.reserve(samples->size());
  ci.reserve(samples->size());
  cq.reserve(samples->size());
  double highest = 0;
  bool chargeCounted = false;  // some interval was short enough to integrate
  for (const Stored& s : *samples) {
    if (std::isnan(s.current)) continue;
    const double i = s.current;
    if (!ct.empty()) {
      const double dt = s.time - ct.back();
      const bool bridged = dt > 0 && dt <= kMaxGapSeconds;
      chargeCounted = chargeCounted || bridged;
      cq.push_back(cq.back() + (bridged ? 0.5 * (i + ci.back()) * dt / kSecondsPerHour : 0.0));
    } else {
      cq.push_back(0);
    }
    ct.push_back(s.time);
    ci.push_back(i);
    highest = std::max(highest, std::fabs(i));
  }
  health.hasCurrent = ct.size() >= 2 && highest >= kMeasuredAmps;
  if (!health.hasCurrent) return health;

  // Each voltage sample with the current at its time.
  std::vector<Paired> p;
  p.reserve(samples->size());
  std::size_t j = 0;  // the first current sample at or after s.time; the times rise
  for (const Stored& s : *samples) {
    if (std::isnan(s.voltage)) continue;
    while (j < ct.size() && ct[j] < s.time) ++j;
    double i = kNaN, q = kNaN;
    if (j < ct.size() && ct[j] == s.time) {
      i = ci[j];
      q = cq[j];
    } else if (j > 0 && j < ct.size() && ct[j] - ct[j - 1] <= kMaxGapSeconds) {
      const double f = (s.time - ct[j - 1]) / (ct[j] - ct[j - 1]);
      i = ci[j - 1] + (ci[j] - ci[j - 1]) * f;
      q = cq[j - 1] + (cq[j] - cq[j - 1]) * f;
    }
    if (std::isnan(i)) continue;
    p.push_back({s.time, s.voltage, i, q, s.cellSpread});
  }

  // Charge and energy: the logged counters where they count, else the integrals.
  // An integral over no interval at all is unknown, not zero.
  const double integratedMah = chargeCounted ? cq.back() * 1000 : kNaN;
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
  if (loggedResistanceOhm_ > 0) health.loggedResistanceMilliohm = loggedResistanceOhm_ * 1000;
  if (p.size() < 2) {
    health.resistanceEvidence.noFigure = NoResistanceReason::kFewLoadSteps;
    return health;
  }

  // The flight current: what the pack gives most of the time in the air.
  std::vector<double> currents;
  currents.reserve(p.size());
  for (const Paired& s : p) currents.push_back(s.i);
  const double flightAmps = std::max(0.0, SelectQuantile(currents, 0.9));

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

  // Resistance.
  std::vector<double> voltageTimes;
  voltageTimes.reserve(p.size());
  for (const Paired& s : p) voltageTimes.push_back(s.t);
  const double dtV = MedianInterval(voltageTimes);
  // A current renewed slower than it is logged repeats its value: its own interval is the
  // typical time a value is held. Noise changes a measured current from one reading to the
  // next, so values held longer than a couple of seconds are a steady load, not a slow sensor.
  std::vector<double> holds;
  for (std::size_t k = 1, start = 0; k < ci.size(); ++k)
    if (ci[k] != ci[k - 1]) {
      holds.push_back(ct[k] - ct[start]);
      start = k;
    }
  double dtI = MedianInterval(ct);
  if (!holds.empty()) dtI = std::max(dtI, std::min(kMaxHeldSeconds, Median(std::move(holds))));
  const double dt = std::max(std::isnan(dtV) ? 0.0 : dtV, std::isnan(dtI) ? 0.0 : dtI);
  StepGeometry g;
  g.gap = std::max(kSettleSeconds, 1.5 * dt);
  g.window = std::max({kWindowSeconds, 4 * (std::isnan(dtV) ? 0.0 : dtV), 3 * dt});
  g.minSamples = std::max<std::size_t>(
      kMinWindowSamples,
      std::isnan(dtV) || dtV <= 0 ? 0 : static_cast<std::size_t>(0.5 * g.window / dtV));
  g.threshold = std::max(kMinStepAmps, kStepShare * flightAmps);

  RateSteps(FindSteps(p, g, FitCircuit(p)), health);
  if (cells > 0 && std::isfinite(health.resistanceMilliohm))
    health.resistancePerCellMilliohm = health.resistanceMilliohm / cells;
  return health;
}

}  // namespace zelvana
