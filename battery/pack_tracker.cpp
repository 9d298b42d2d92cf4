#include "battery/pack_tracker.h"

#include <cmath>

#include "common/huge_pages.h"

namespace zelvana {
namespace {

// Voltages up to this value are no pack (where the tracker is told to pass them over).
constexpr double kMinTrackedVoltage = 5.0;

// Puts a warning line at the first flagged sample in flight; later ones leave it there.
void MarkWarning(ChartModel& chart, MarkerLine& line, DateTime time) {
  if (chart.IsMarkerActive(line)) return;
  chart.SetMarkerPosition(line, time);
  chart.SetMarkerActive(line, true);
}

// What the health estimate takes of a sample.
PackHealthSample HealthSample(const PackSample& sample, double seconds, double voltage) {
  PackHealthSample h;
  h.time = seconds;
  h.voltage = voltage;
  h.current = sample.current;
  h.usedMah = sample.usedMah;
  h.usedWh = sample.usedWh;
  h.loggedResistanceOhm = sample.loggedResistanceOhm;
  return h;
}

void ReserveSeries(ChartSeries& series, std::size_t samples) {
  if (!series.collectsPoints) return;
  series.points.reserve(series.points.size() + samples);
  AdviseHugePages(series.points);
}

}  // namespace

void TakeCapacityOptions(const AnalysisOptions& options, PackTrackerSettings& settings) {
  settings.chemistry = options.chemistry;
  settings.reserve = options.reserve;
  settings.ratedCapacityMah = options.ratedCapacityMah;
}

PackTracker::PackTracker(ChartModel& chart, const PackTrackerSettings& settings)
    : chart_(chart), settings_(settings), conversion_(settings.capacityRule) {
  current_.cells = settings.cells;
  if (settings.levelOnly) {
    // The level is the only curve of such a log, whatever the check box says.
    chart_.SetSeriesActive(chart_.capacity, true);
    chart_.SetSeriesActive(chart_.voltage, false);
  }
}

void PackTracker::Reserve(std::size_t samples) {
  if (!settings_.levelOnly) ReserveSeries(chart_.voltage, samples);
  ReserveSeries(chart_.capacity, samples);
  if (settings_.estimatesHealth) health_.Reserve(samples);
}

void PackTracker::Add(const PackSample& sample) {
  current_.time = sample.time;
  if (settings_.levelOnly) {
    chart_.AddPoint(chart_.capacity, sample.time, sample.remainingPercent);
    if (sample.flying) current_.flightDetected = true;
    return;
  }
  current_.voltage = sample.voltage;
  current_.current = sample.current;
  if (settings_.capacityRule != ConversionRule::kNone)
    conversion_.Apply(current_);
  else if (!std::isnan(sample.remainingPercent))
    current_.capacity = sample.remainingPercent;
  if (sample.flying) {
    current_.flightDetected = true;
    if (sample.warnings & 1) {
      MarkWarning(chart_, chart_.voltageWarning1Line, current_.time);
      if (warning_ == VoltageWarning::kNone) warning_ = VoltageWarning::kLevel1;
    }
    if (sample.warnings & 2) {
      MarkWarning(chart_, chart_.voltageWarning2Line, current_.time);
      warning_ = VoltageWarning::kLevel2;
    }
  }
  if (settings_.skipsLowVoltage && !(current_.voltage > kMinTrackedVoltage)) return;
  Track(sample);
}

void PackTracker::Track(const PackSample& sample) {
  TrackSample(chart_, current_, previous_);
  if (current_.segment != previous_.segment) {
    // The log restarted: the sample went to the old segment's tracking, which is now closed.
    if (settings_.summaries != SegmentSummaries::kLast)
      finished_.push_back(Summary(previous_, previousArmed_));
    armed_ = false;  // like the flight, arming starts afresh with the segment
    health_.Clear();
  }
  const bool packChanged =
      settings_.detectsPackChange && current_.batteryState == BatteryState::kThresholdReached &&
      static_cast<long double>(current_.voltage) > current_.maxCellVoltage * 0.98L * current_.cells;
  if (packChanged) {
    // The sample that shows the fresh pack closes the old one's tracking, but its voltage is
    // the new pack's: it is no rest voltage of the old one.
    EarlierPack earlier{Summary(current_, armed_), std::nullopt};
    if (settings_.estimatesHealth) {
      // The user's rated capacity is the named pack's: the last one's.
      earlier.health = PackHealthNow();
      if (!std::isfinite(ratedCapacityMah_))
        earlier.health->ratedCapacityMah = earlier.health->stateOfHealthPercent =
            PackHealth::kNoValue;
    }
    earlierPacks_.push_back(std::move(earlier));
    health_.Clear();
  } else {
    TakeHealth(sample);
  }
  previous_ = current_;
  previousArmed_ = armed_;
  if (packChanged) ++current_.segment;  // the next sample starts the new pack
}

void PackTracker::TakeHealth(const PackSample& sample) {
  if (!settings_.estimatesHealth) return;
  const double seconds =
      std::isnan(sample.seconds) ? current_.time * kSecondsPerDay : sample.seconds;
  health_.Add(HealthSample(sample, seconds, current_.voltage), sample.cellVoltages);
}

void PackTracker::AddToHealthOnly(const PackSample& sample) {
  if (!settings_.estimatesHealth) return;
  health_.Add(HealthSample(sample, sample.seconds, sample.voltage), sample.cellVoltages);
}

FlightSummary PackTracker::Summary(const PackState& state, bool armed) const {
  // Without a landed state in the log, the autopilot's arming means the pack was under flight
  // load.
  if (armed && !landedStateKnown_ && !state.flightDetected) {
    PackState flown = state;
    flown.flightDetected = true;
    return SummariseSegment(flown, warning_);
  }
  return SummariseSegment(state, warning_);
}

PackHealth PackTracker::PackHealthNow() const {
  PackHealth health = health_.Estimate(current_.cells, {settings_.chemistry, settings_.reserve});
  health.ratedCapacityMah =
      std::isfinite(ratedCapacityMah_) ? ratedCapacityMah_ : settings_.ratedCapacityMah;
  health.stateOfHealthPercent = StateOfHealthPercent(health.capacityMah, health.ratedCapacityMah);
  return health;
}

TrackedPack PackTracker::Finish() {
  chart_.SetMarkerPosition(chart_.minimumVoltageLine,
                           static_cast<double>(VoltageDropThreshold(current_.cells)));
  TrackedPack tracked;
  tracked.cells = current_.cells;
  tracked.earlierPacks = std::move(earlierPacks_);
  if (finished_.empty()) {
    tracked.flights.push_back(Summary(current_, armed_));
  } else {
    tracked.flights = std::move(finished_);
    tracked.restarted = true;
    if (settings_.summaries == SegmentSummaries::kEvery)
      tracked.flights.push_back(Summary(current_, armed_));
  }
  if (settings_.estimatesHealth) tracked.health = PackHealthNow();
  return tracked;
}

}  // namespace zelvana
