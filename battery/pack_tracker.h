// Follows a pack through the samples a reader decodes from a log: segments, the change of pack,
// the battery states, the capacity rule, the chart's points and warning lines, and the pack's
// health. At the end it gives typed values: a summary per segment and the health figures. The
// readers only decode; every judgement on the pack is made here.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "battery/battery.h"
#include "battery/pack_health_estimator.h"
#include "model/chart_model.h"
#include "model/log_sink.h"
#include "model/verdict.h"

namespace zelvana {

struct PackTrackerSettings {
  std::int32_t cells = 3;
  // The rule that gives the capacity from the voltage; kNone takes the capacity the samples give.
  ConversionRule capacityRule = ConversionRule::kNone;
  // Samples at or below 5 V (or without a voltage) carry no pack: they are not tracked.
  bool skipsLowVoltage = false;
  // A pack back near its highest cell voltage after the threshold is a fresh pack: the next
  // tracked sample starts a new segment.
  bool detectsPackChange = false;
  bool estimatesHealth = false;  // the log measures the current
  // The log has a battery level but no voltage: only the level is drawn, and the flight noted.
  bool levelOnly = false;
  SegmentSummaries summaries = SegmentSummaries::kLast;
  // For the capacity and endurance: the chemistry the user gives (none: from the voltage), the
  // reserve, and the rated capacity the user gives (the log's own wins).
  std::optional<Chemistry> chemistry;
  EnduranceReserve reserve;
  double ratedCapacityMah = std::numeric_limits<double>::quiet_NaN();
};

// The user's choices for the capacity and endurance figures.
void TakeCapacityOptions(const AnalysisOptions& options, PackTrackerSettings& settings);

// Which of the log's voltage warnings were raised in flight.
enum class VoltageWarning : std::int8_t { kNone, kLevel1, kLevel2 };

// The figures and the verdict of one segment.
struct FlightSummary {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::int32_t segment = 1;
  std::int32_t cells = 0;
  DateTime begin = kNoValue;  // first and last tracked sample; NaN where none was tracked
  DateTime end = kNoValue;
  double minimumVoltage = 999.0;
  bool highVoltagePack = false;  // cells charged above 4.25 V: the longer limits apply
  VerdictLimits limits = kStandardLimits;
  VoltageWarning warning = VoltageWarning::kNone;
  bool voltageDrop = false;  // below 3.3 V per cell
  bool flightDetected = false;
  // The discharge as it stood at the end: state, start of the load and the last time.
  BatteryState finalState = BatteryState::kNotCharged;
  DateTime dischargeStart = 0.0;
  DateTime lastTime = 0.0;
  // Seconds under load to the threshold, where the pack was graded.
  std::optional<std::int32_t> dischargeSeconds;
  FlightVerdict verdict;
  // The time from the start of the load to the end, where the pack was flown and discharged
  // from a recorded start.
  std::optional<DateTime> flightTime;
};

// A pack the log changed from: its summary (not in the protocol) and its health.
struct EarlierPack {
  FlightSummary flight;
  std::optional<PackHealth> health;
};

// What the tracker found over the whole log.
struct TrackedPack {
  // The packs the log changed from, in order; the flights below are the last pack's.
  std::vector<EarlierPack> earlierPacks;
  std::vector<FlightSummary> flights;
  std::optional<PackHealth> health;  // where the log measures the current
  std::int32_t cells = 0;            // at the end of the log
  bool restarted = false;            // the flights are the segments the log restarted after
};

// The summary of a segment as `state` stands, with the highest of the log's voltage warnings
// raised in flight so far.
FlightSummary SummariseSegment(const PackState& state, VoltageWarning warning);

class PackTracker {
 public:
  PackTracker(ChartModel& chart, const PackTrackerSettings& settings);

  // Room for this many samples in the chart and the health store.
  void Reserve(std::size_t samples);

  // What the log says between samples: the pack's cell count, the time, a restart of the log
  // (a new segment, which starts with its next sample), flight, and the autopilot's arming.
  void SetCells(std::int32_t cells) { current_.cells = cells; }
  void SetTime(DateTime time) { current_.time = time; }
  void SetSegment(std::int32_t segment) { current_.segment = segment; }
  void MarkFlying() { current_.flightDetected = true; }
  void MarkArmed() { armed_ = true; }
  // The log reports whether the vehicle has landed: arming alone then means no flight.
  void MarkLandedStateKnown() { landedStateKnown_ = true; }
  // The pack's rated capacity as the log gives it (mAh); values that are no capacity are passed
  // by.
  void SetRatedCapacity(double mah) {
    if (mah > 0 && mah < 1e7) ratedCapacityMah_ = mah;
  }

  // The current sensor sits at its ceiling of `amps` for `share` of the samples of the pack that
  // follows (NaN: it does not); set before the pack's samples.
  void SetCurrentCeiling(double amps, double share) { health_.SetCurrentCeiling(amps, share); }
  void Add(const PackSample& sample);
  // A sample without a usable voltage still counts for the charge drawn and the health.
  void AddToHealthOnly(const PackSample& sample);

  std::int32_t Cells() const { return current_.cells; }
  DateTime Time() const { return current_.time; }
  std::int32_t Segment() const { return current_.segment; }

  // The summaries and the health; sets the minimum-voltage line of the chart.
  TrackedPack Finish();

 private:
  void Track(const PackSample& sample);
  void TakeHealth(const PackSample& sample);
  void CloseSegment();
  FlightSummary Summary(const PackState& state, bool armed) const;
  // The health figures of the samples taken since the pack was last cleared.
  PackHealth PackHealthNow() const;

  ChartModel& chart_;
  PackTrackerSettings settings_;
  ConversionRuleCache conversion_;
  PackState current_;
  PackState previous_;
  bool armed_ = false;
  bool previousArmed_ = false;
  bool landedStateKnown_ = false;
  double ratedCapacityMah_ = std::numeric_limits<double>::quiet_NaN();
  VoltageWarning warning_ = VoltageWarning::kNone;  // the highest raised in flight so far
  PackHealthEstimator health_;
  std::vector<FlightSummary> finished_;
  std::vector<EarlierPack> earlierPacks_;
};

}  // namespace zelvana
