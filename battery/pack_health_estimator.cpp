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
//
// The parts: the sample store and its buckets (sample_buckets.h), the voltage samples paired
// with the current (paired_series.h), the circuit fit (circuit_fit.h), the load steps
// (load_steps.h), the ends at rest for the capacity (rest_voltage.h, pack_capacity.h) and the
// numerics they share (health_numerics.h). This file keeps the samples and runs the steps.
#include "battery/pack_health_estimator.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "battery/circuit_fit.h"
#include "battery/health_numerics.h"
#include "battery/load_steps.h"
#include "battery/paired_series.h"
#include "battery/rest_voltage.h"
#include "common/huge_pages.h"

namespace zelvana {

using namespace health_estimate;

namespace {

// A log whose current never reaches this measures none (a voltage-only monitor writes zeros).
constexpr double kMeasuredAmps = 0.1;
// Volts and amperes beyond this are damage, not readings.
constexpr double kMaxReading = 1e6;
// Cells that read the same to this are copies of the mean, not measured cells.
constexpr double kMeasuredSpread = 1e-4;

// The spread between the highest and the lowest measured cell; NaN for fewer than two. Values
// that are not between 0.5 and 6 V are cells that were not measured.
float CellSpread(std::span<const double> cellVoltages) {
  double lowest = kNaN, highest = kNaN;
  int measured = 0;
  for (const double cell : cellVoltages) {
    if (!(cell >= 0.5 && cell <= 6.0)) continue;
    lowest = measured == 0 ? cell : std::min(lowest, cell);
    highest = measured == 0 ? cell : std::max(highest, cell);
    ++measured;
  }
  return measured >= 2 ? static_cast<float>(highest - lowest) : kNoFloat;
}

// Everything added as one series in time order, with how densely the raw samples came.
struct AllSamples {
  PairedSeries series;
  SamplingDensity density;
  bool merged;  // the series is of buckets: each entry weighs the samples it stands for
};

// The samples kept as they are, or the buckets with the samples not yet merged taken in.
AllSamples GatherSamples(const std::vector<RawSample>& samples, const TimeBuckets& buckets,
                         std::size_t maxBuckets) {
  // The samples not yet merged, in time order (copied only where they are not).
  std::vector<RawSample> sorted;
  const std::vector<RawSample>* inOrder = &samples;
  if (!std::is_sorted(samples.begin(), samples.end(), EarlierSample)) {
    sorted = samples;
    SortByTime(sorted);
    inOrder = &sorted;
  }
  if (buckets.Started()) {
    TimeBuckets all = buckets;
    std::vector<BucketEntry> scratch;
    all.Take(*inOrder, maxBuckets, scratch);
    return {PairSamples(all.entries), all.MedianDensity(), true};
  }
  AllSamples all{PairSamples(*inOrder), {}, false};
  const PairedSeries& series = all.series;
  std::vector<double> voltageTimes = Room<double>(series.paired.size());
  for (const PairedSample& s : series.paired) voltageTimes.push_back(s.time);
  all.density = {MedianInterval(voltageTimes), MedianInterval(series.currentTimes),
                 MedianHold(series.currentTimes, series.currents)};
  return all;
}

// The energy drawn, voltage times current integrated over time; NaN over no interval at all.
double IntegratedWh(const std::vector<PairedSample>& paired) {
  double wh = kNaN;
  for (std::size_t k = 1; k < paired.size(); ++k) {
    const PairedSample& now = paired[k];
    const PairedSample& before = paired[k - 1];
    const double dt = now.time - before.time;
    if (Bridged(dt))
      wh = (std::isnan(wh) ? 0.0 : wh) +
           TrapezoidHours(now.volts * now.amps, before.volts * before.amps, dt);
  }
  return wh;
}

// The flight current: what the pack gives most of the time in the air (the 90th percentile of
// the samples; of the buckets weighed by their samples where merged).
double FlightCurrent(const std::vector<PairedSample>& paired, bool merged) {
  if (merged) {
    auto currents = Room<std::pair<double, double>>(paired.size());
    for (const PairedSample& s : paired) currents.emplace_back(s.amps, s.weight);
    return std::max(0.0, WeightedQuantile(currents, 0.9));
  }
  std::vector<double> currents = Room<double>(paired.size());
  for (const PairedSample& s : paired) currents.push_back(s.amps);
  return std::max(0.0, SelectQuantile(currents, 0.9));
}

// The largest cell spread under load (NaN: none under load); nothing where the log measures no
// cells.
std::optional<double> CellSpreadUnderLoad(const std::vector<PairedSample>& paired,
                                          double loadAmps) {
  double largest = kNaN;
  bool measuredCells = false;
  for (const PairedSample& s : paired) {
    if (std::isnan(s.cellSpread)) continue;
    if (s.cellSpread > kMeasuredSpread) measuredCells = true;
    if (s.amps >= loadAmps && !(s.cellSpread <= largest)) largest = s.cellSpread;
  }
  if (!measuredCells) return std::nullopt;
  return largest;
}

// The resistance figure (with its evidence, and per cell for `cells` > 0) from the load steps.
void EstimateResistance(const std::vector<PairedSample>& paired, const SamplingDensity& density,
                        double flightAmps, const CircuitFit& fit, double ceilingAmps,
                        std::int32_t cells, PackHealth& health) {
  const StepGeometry geometry = StepGeometryFor(density, flightAmps);
  RateLoadSteps(FindLoadSteps(paired, geometry, fit, ceilingAmps), health);
  if (cells > 0 && std::isfinite(health.resistanceMilliohm))
    health.resistancePerCellMilliohm = health.resistanceMilliohm / cells;
}

// For the capacity: the resistance of the figure, else the autopilot's own; for the small
// current at rest the fit's will do, and without any the rest needs none.
SagResistance SagResistanceOf(const PackHealth& health, double loggedOhm, const CircuitFit& fit) {
  const double measuredOhm = std::isfinite(health.resistanceMilliohm)
                                 ? health.resistanceMilliohm / 1000
                             : loggedOhm > 0 ? loggedOhm
                                             : kNaN;
  const double restOhm = std::isfinite(measuredOhm) ? measuredOhm
                         : fit.solved && fit.resistanceOhm > 0 && fit.resistanceOhm < 1
                             ? fit.resistanceOhm
                             : 0.0;
  return {measuredOhm, restOhm};
}

}  // namespace

void PackHealthEstimator::Counter::Add(double value) {
  if (!std::isfinite(value)) return;
  if (values > 0 && value >= last) total += value - last;
  last = value;
  ++values;
}

double PackHealthEstimator::Counter::TotalOr(double integrated) const {
  return values >= 2 && (total > 0 || !(integrated > 0)) ? total : integrated;
}

void PackHealthEstimator::Add(const PackHealthSample& sample,
                              std::span<const double> cellVoltages) {
  usedMah_.Add(sample.usedMah);
  usedWh_.Add(sample.usedWh);
  if (std::isfinite(sample.loggedResistanceOhm) && sample.loggedResistanceOhm > 0)
    loggedResistanceOhm_ = sample.loggedResistanceOhm;
  if (!std::isfinite(sample.time)) return;
  // Values no pack gives (damaged logs) count as not measured; they would not fit a float.
  const bool hasVoltage = sample.voltage > 0 && sample.voltage < kMaxReading;
  const bool hasCurrent = std::fabs(sample.current) < kMaxReading;
  if (!hasVoltage && !hasCurrent) return;
  const float amps = hasCurrent ? static_cast<float>(sample.current) : kNoFloat;
  if (hasCurrent) {
    ++currentSamples_;
    highestAmps_ = std::max(highestAmps_, std::fabs(double(amps)));
  }
  samples_.push_back({sample.time, hasVoltage ? static_cast<float>(sample.voltage) : kNoFloat, amps,
                      CellSpread(cellVoltages)});
  ++taken_;
  if (samples_.size() >= exactSamples_) MergeSamples();
}

void PackHealthEstimator::MergeSamples() {
  SortByTime(samples_);
  buckets_.Take(samples_, exactSamples_ / 2, scratch_);
  samples_.clear();
}

void PackHealthEstimator::Reserve(std::size_t samples) {
  samples_.reserve(std::min(samples, exactSamples_));
  AdviseHugePages(samples_);
}

void PackHealthEstimator::Clear() {
  samples_.clear();  // keeps the room for the next pack
  buckets_.Clear();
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

  const AllSamples all = GatherSamples(samples_, buckets_, exactSamples_ / 2);
  const std::vector<PairedSample>& paired = all.series.paired;

  // Charge and energy: the logged counters where they count, else the integrals. An integral
  // over no interval at all is unknown, not zero.
  health.usedMah = usedMah_.TotalOr(all.series.chargeCounted ? all.series.drawnAh * 1000 : kNaN);
  health.usedWh = usedWh_.TotalOr(IntegratedWh(paired));
  if (currentCeilingAmps_ > 0) {
    health.currentCeilingAmps = currentCeilingAmps_;
    health.currentCeilingShare = currentCeilingShare_;
  }
  if (loggedResistanceOhm_ > 0) health.loggedResistanceMilliohm = loggedResistanceOhm_ * 1000;
  if (paired.size() < 2) {
    health.resistanceEvidence.noFigure = NoResistanceReason::kFewLoadSteps;
    return health;
  }

  const FlightCurrents currents = FlightCurrentsOf(FlightCurrent(paired, all.merged));
  if (const std::optional<double> spread = CellSpreadUnderLoad(paired, currents.loadAmps))
    health.maxCellSpreadVolt = *spread;

  const CircuitFit fit = FitCircuit(paired);
  EstimateResistance(paired, all.density, currents.flightAmps, fit, currentCeilingAmps_, cells,
                     health);

  const SagResistance sag = SagResistanceOf(health, loggedResistanceOhm_, fit);
  EstimateCapacity(CapacityInputOf(paired, cells, currents, sag), capacity, health);
  if (currentCeilingAmps_ > 0) {
    // The charge is only a lower bound: a capacity from it would call a good pack worn.
    health.capacityMah = health.stateOfHealthPercent = health.enduranceSeconds =
        health.enduranceAmps = kNaN;
    health.capacityEvidence.noFigure = NoCapacityReason::kCurrentCeiling;
  }
  return health;
}

}  // namespace zelvana
