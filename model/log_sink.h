// What a reader hands on while it decodes a log: the log's facts, its segments and their samples.
// The readers only decode into a LogSink; the analysis run behind the sink follows the pack,
// judges it and writes the protocol, so that no reader knows the tracker or the protocol's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "model/flight_record.h"

namespace zelvana {

// One sample of the pack, as a reader decodes it from a log.
struct PackSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  DateTime time = 0.0;
  double voltage = 0.0;                // pack volts
  double current = kNoValue;           // amperes, where the log measures the current
  double remainingPercent = kNoValue;  // the capacity the log gives; NaN keeps the last one
  bool flying = false;                 // the log says the vehicle is in flight
  // The log's own voltage warnings (bit 0: level 1, bit 1: level 2); they count in flight.
  std::uint8_t warnings = 0;
  // For the pack's health: seconds on any fixed origin (NaN: from `time`), the log's counters
  // and its own resistance estimate for the whole pack, and the per-cell voltages.
  double seconds = kNoValue;
  double usedMah = kNoValue;
  double usedWh = kNoValue;
  double loggedResistanceOhm = kNoValue;
  std::span<const double> cellVoltages;
};

// Which segments get a summary.
enum class SegmentSummaries : std::int8_t {
  kLast,      // one, of the pack at the end of the log
  kFinished,  // one per segment the log restarted after; the last one only without a restart
  kEvery,     // one per segment, the last one too (each segment is a flight of its own)
};

// How a log's begin and end times are written.
enum class TimeText : std::int8_t {
  kDateAndTime,  // "yyyy-mm-dd hh:nn:ss"
  kTimeOnly,     // "hh:nn:ss"
};

// How the cell count of a segment is estimated where neither the log nor the user gives it.
enum class CellEstimate : std::int8_t {
  kEarlyPeak,      // the highest voltage of the segment's first seconds
  kEarlyQuantile,  // a high quantile of them, disarmed samples preferred: spikes do not move it
};

// How a log family's pack is followed; fixed for the family, one row of the reader table.
struct PackTraits {
  // The log gives the remaining capacity itself: no conversion rule applies.
  bool logGivesCapacity = false;
  // Samples at or below 5 V (or without a voltage) carry no pack: they are not tracked.
  bool skipsLowVoltage = false;
  // A pack back near its highest cell voltage after the threshold is a fresh pack.
  bool detectsPackChange = false;
  bool currentMeasured = false;  // the log measures the current: the pack's health is estimated
  // The log has a battery level but no voltage: only the level is drawn, and the flight noted.
  bool levelOnly = false;
  SegmentSummaries summaries = SegmentSummaries::kLast;
  // The user's cell count (--cells) replaces the log's and the estimate; other families always
  // use their own.
  bool takesUserCells = false;
  // For logs handed over whole (GatheredLog): how a segment's cell count is estimated, whether a
  // current sensor stuck at its ceiling is looked for, and whether a log without any pack
  // voltage still names its cells before it says so.
  CellEstimate cellEstimate = CellEstimate::kEarlyPeak;
  bool checksCurrentCeiling = false;
  bool cellsLineWithoutVoltage = false;
};

// How the flights of a log close its protocol.
enum class FlightClosing : std::int8_t {
  kSummary,        // notes, minimum voltage, flight time and verdict; then the pack's health
  kDischargeTime,  // only the time under load: a pack that is followed but not graded
  kFlightSeen,     // only whether a flight was seen: a log with a level but no voltage
};

// The clock of a log whose samples are timed since boot, for the flights' records.
struct FlightClock {
  // The log's clock time at its first and last clock message (0: none), days.
  DateTime first = 0.0;
  DateTime last = 0.0;
  // Clock time less boot time of each segment (from segment 1); NaN where it sent no clock.
  std::vector<DateTime> offsetBySegment;
};

// What the current sensor read at its highest over a segment: a sensor at its ceiling holds that
// reading to the last digit for a good share of the frames.
struct CurrentPeak {
  double highestAmps = std::numeric_limits<double>::quiet_NaN();
  std::size_t framesAtHighest = 0;
  std::size_t framesWithCurrent = 0;
};

// Which way a recorded sample counts.
enum class SampleUse : std::uint8_t {
  kPack,        // it has the pack voltage: tracked
  kHealthOnly,  // no usable voltage, but its current counts for the charge and the health
  kTimeOnly,    // no usable voltage: only its time moves the pack's clock
};

// One sample of a log that a reader gathers whole before it hands it on.
struct GatheredSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  DateTime time = 0.0;
  double seconds = kNoValue;  // for the health; NaN: from `time`
  double voltage = kNoValue;
  double current = kNoValue;
  double remainingPercent = kNoValue;
  double usedMah = kNoValue;
  double usedWh = kNoValue;
  double loggedResistanceOhm = kNoValue;  // see GatheredLog::resistancePerCell
  bool flying = false;
  SampleUse use = SampleUse::kPack;
  // How many per-cell voltages of the log's side store belong to this sample.
  std::uint8_t cellVoltageCount = 0;
};

// One segment of such a log: a flight, a log of a blackbox file, a flight of a radio's day.
struct GatheredSegment {
  std::vector<GatheredSample> samples;
  std::int32_t cellsFromLog = 0;  // 0: the log does not say
  CurrentPeak currentPeak;
};

// A log gathered whole: its facts and its segments.
struct GatheredLog {
  std::string vehicle;
  TimeKind timeKind = TimeKind::kCalendar;
  TimeText timeText = TimeText::kDateAndTime;
  std::vector<GatheredSegment> segments;
  // The per-cell voltages of the samples, one after the other, in sample order.
  std::vector<double> cellVoltages;
  bool capacityFromLog = false;  // the log gives the remaining capacity
  bool currentMeasured = false;  // some sample has the current
  double ratedCapacityMah = std::numeric_limits<double>::quiet_NaN();
  // The logged resistance is per cell (it counts times the pack's cells) rather than the pack's.
  bool resistancePerCell = false;
  bool cut = false;  // the file ends inside a record
  std::size_t damagedFrames = 0;
  // Samples with a value no pack or sensor can have, left out of every figure.
  std::size_t implausibleSamples = 0;
  std::string packSerial;
  // Where no sample has a pack voltage: the line that says why (empty where some has).
  std::string withoutVoltage;
};

class LogSink {
 public:
  virtual ~LogSink() = default;

  // The log's facts, written into the protocol in the order they come.
  virtual void Vehicle(std::string text) = 0;
  virtual void Cells(std::int32_t cells, CellCountSource source = CellCountSource::kLog) = 0;
  virtual void Begin(DateTime time, TimeText text) = 0;
  virtual void End(DateTime time, TimeText text) = 0;
  virtual void DamagedFrames(std::size_t frames) = 0;
  virtual void Message(std::string_view line) = 0;
  virtual void BlankLine() = 0;
  // Facts of the log that the result keeps but the protocol does not say.
  virtual void NameVehicle(std::string name) = 0;
  virtual void Times(TimeKind kind) = 0;
  virtual void PackSerial(std::string serial) = 0;
  virtual void CapacityFromLog() = 0;      // the remaining capacity is the log's own
  virtual void CapacityAlwaysShown() = 0;  // the capacity is drawn whatever the user chose

  // The pack, sample by sample: starts it with the family's traits and a cell count.
  virtual void StartPack(std::int32_t cells) = 0;
  virtual void Reserve(std::size_t samples) = 0;
  // What the log says between samples: the cell count, the time, a restart of the log (a new
  // segment, which starts with its next sample), flight, the autopilot's arming, a landed state
  // in the log (arming alone then means no flight), and the pack's rated capacity (mAh).
  virtual void SetCells(std::int32_t cells) = 0;
  // Sets the count the pack's highest early voltage gives (see EarlyVoltagePeak); false where
  // it gives none.
  virtual bool SetCellsFromRestVoltage(double highestEarlyVoltage) = 0;
  virtual void SetTime(DateTime time) = 0;
  virtual void SetSegment(std::int32_t segment) = 0;
  virtual void MarkFlying() = 0;
  virtual void MarkArmed() = 0;
  virtual void MarkLandedStateKnown() = 0;
  virtual void SetRatedCapacity(double mah) = 0;
  virtual void Add(const PackSample& sample) = 0;
  virtual std::int32_t PackCells() const = 0;
  virtual DateTime PackTime() const = 0;
  virtual std::int32_t PackSegment() const = 0;
  // Ends the pack; its flights are written by WriteFlights.
  virtual void FinishPack() = 0;
  // The flights of the finished pack, closed as `closing` says, the minimum voltage written with
  // `decimalSeparator`; their records say where the cell count came from.
  virtual void WriteFlights(FlightClosing closing, char decimalSeparator = '.',
                            CellCountSource cellsSource = CellCountSource::kLog) = 0;
  // The written flights' records take their clock times from `clock` (see FlightClock).
  virtual void DateFlights(const FlightClock& clock) = 0;

  // A log gathered whole: the run follows and writes all of it.
  virtual void Gathered(GatheredLog log) = 0;
};

}  // namespace zelvana
