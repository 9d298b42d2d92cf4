#include "formats/autopilot_flight.h"

#include <algorithm>
#include <array>
#include <span>

#include "battery/cell_count.h"
#include "battery/pack_tracker.h"
#include "common/huge_pages.h"
#include "common/messages.h"
#include "report/protocol.h"

namespace zelvana {
namespace {

constexpr double kMicrosPerDay = 86'400'000'000.0;
constexpr DateTime kUnixEpoch = 25569.0;  // 1970-01-01 as a date-time
constexpr std::int32_t kCellsWithoutEstimate = 4;

bool Usable(const AutopilotSample& sample) {
  return sample.voltage > 0.0 && std::isfinite(sample.voltage);
}

// Follows one state through the samples: the last change at or before a time. The changes are
// read where they are when the log gave them in time order (the usual case), else from a copy
// sorted by time.
class StateAt {
 public:
  explicit StateAt(const std::vector<FlightStateChange>& changes) : changes_(changes) {
    const auto earlier = [](const auto& a, const auto& b) { return a.timeUs < b.timeUs; };
    if (!std::is_sorted(changes.begin(), changes.end(), earlier)) {
      sorted_ = changes;
      std::stable_sort(sorted_.begin(), sorted_.end(), earlier);
      changes_ = sorted_;
    }
  }
  // The state at `timeUs`; nullopt before the first change. Times are asked in rising order.
  std::optional<bool> At(std::uint64_t timeUs) {
    while (next_ < changes_.size() && changes_[next_].timeUs <= timeUs) {
      state_ = changes_[next_].on;
      ++next_;
    }
    return state_;
  }

 private:
  std::span<const FlightStateChange> changes_;
  std::vector<FlightStateChange> sorted_;
  std::size_t next_ = 0;
  std::optional<bool> state_;
};

}  // namespace

void AutopilotFlight::TakeGpsTime(std::uint64_t bootUs, std::uint64_t utcUs) {
  constexpr std::uint64_t kYear2100Us = 4'102'444'800'000'000;
  if (utcOffsetUs || utcUs >= kYear2100Us || bootUs >= kYear2100Us) return;
  utcOffsetUs = static_cast<std::int64_t>(utcUs) - static_cast<std::int64_t>(bootUs);
}

void AutopilotFlight::ReserveFor(std::size_t logBytes) {
  samples.reserve(logBytes / kLogBytesPerSampleGuess);
  AdviseHugePages(samples);
}

void WriteAutopilotFlight(const AutopilotFlight& flight, const AnalysisOptions& options,
                          AnalysisResult& result) {
  const auto toDateTime = [&flight](std::uint64_t bootUs) -> DateTime {
    if (!flight.utcOffsetUs) return static_cast<double>(bootUs) / kMicrosPerDay;
    const double utcUs = static_cast<double>(bootUs) + static_cast<double>(*flight.utcOffsetUs);
    return kUnixEpoch + utcUs / kMicrosPerDay;
  };

  // The cell count: the user's, the log's, or estimated from the early peak voltage.
  std::int32_t cells = 0;
  CellCountSource source = CellCountSource::kLog;
  const bool remainingLogged =
      std::any_of(flight.samples.begin(), flight.samples.end(),
                  [](const AutopilotSample& s) { return Usable(s) && s.remainingPercent >= 0.0; });
  if (options.cellCount > 0) {
    cells = options.cellCount;
    source = CellCountSource::kUser;
  } else {
    for (const AutopilotSample& s : flight.samples)
      if (Usable(s) && s.cells > 0) {
        cells = s.cells;
        break;
      }
    if (cells == 0) {
      EarlyVoltagePeak peak;
      for (const AutopilotSample& s : flight.samples) {
        if (!Usable(s)) continue;
        if (peak.Closed(toDateTime(s.timeUs))) break;
        peak.Add(toDateTime(s.timeUs), s.voltage);
      }
      cells = peak.Cells();
      source = CellCountSource::kEstimated;
      if (cells == 0) cells = kCellsWithoutEstimate;
    }
  }

  // The capacity comes from the log where it gives one; otherwise from the chosen rule.
  result.capacityFromLog = remainingLogged;
  PackTrackerSettings settings;
  settings.cells = cells;
  settings.capacityRule = remainingLogged ? ConversionRule::kNone : options.conversionRule;
  settings.diagnosticMode = options.diagnosticMode;
  settings.estimatesHealth = true;  // without any current the health block stays away
  TakeCapacityOptions(options, settings);
  PackTracker tracker(result.chart, settings);
  tracker.SetRatedCapacity(flight.ratedCapacityMah);
  tracker.Reserve(flight.samples.size());
  StateAt armed(flight.arming);
  StateAt landed(flight.landing);
  bool any = false;
  DateTime begin = 0.0;
  // The logged resistance is the whole pack's in the health figures.
  const double resistanceFactor = flight.resistancePerCell ? cells : 1.0;
  std::array<double, AutopilotSample::kMaxCells> cellVoltages{};
  const float* nextCells = flight.cellVoltages.data();
  const float* const cellsEnd = nextCells + flight.cellVoltages.size();
  for (const AutopilotSample& s : flight.samples) {
    PackSample sample;
    sample.seconds = static_cast<double>(s.timeUs) * 1e-6;
    sample.voltage = s.voltage;
    sample.current = s.current;
    sample.usedMah = s.usedMah;
    sample.usedWh = s.usedWh;
    sample.loggedResistanceOhm = s.resistanceOhm * resistanceFactor;
    const std::size_t count = std::min<std::size_t>(
        {s.cellVoltageCount, cellVoltages.size(), static_cast<std::size_t>(cellsEnd - nextCells)});
    for (std::size_t c = 0; c < count; ++c) cellVoltages[c] = nextCells[c];
    nextCells += count;
    sample.cellVoltages = std::span<const double>(cellVoltages.data(), count);
    if (!Usable(s)) {
      tracker.AddToHealthOnly(sample);
      continue;
    }
    sample.time = toDateTime(s.timeUs);
    if (!any) begin = sample.time;
    any = true;
    if (remainingLogged && s.remainingPercent >= 0.0) sample.remainingPercent = s.remainingPercent;
    const std::optional<bool> isArmed = armed.At(s.timeUs);
    const std::optional<bool> isLanded = landed.At(s.timeUs);
    sample.flying = isArmed.value_or(false) || !isLanded.value_or(true);
    tracker.Add(sample);
  }

  const DateTime end = tracker.Time();
  const TrackedPack tracked = tracker.Finish();
  result.timeKind = flight.utcOffsetUs ? TimeKind::kCalendar : TimeKind::kSinceBoot;
  WriteVehicleLine(result, flight.vehicle);
  WriteCellsLine(result, cells, source);
  const TimeText timeText = flight.utcOffsetUs ? TimeText::kDateAndTime : TimeText::kTimeOnly;
  if (any) {
    WriteBeginLine(result, begin, timeText);
    WriteEndLine(result, end, timeText);
  }
  if (flight.cut) WriteLogCutNote(result);
  WriteBlankLine(result);
  if (!any) {  // no battery record with a voltage
    WriteMessageLine(result, msg::kInsufficientData);
    return;
  }
  const std::size_t firstFlight = result.flights.size();
  WriteTrackedPack(tracked, {'.', options.diagnosticMode}, result);
  // The health block follows the flight records, which say where their cell count came from.
  for (std::size_t i = firstFlight; i < result.flights.size(); ++i)
    result.flights[i].cellsSource = source;
}

}  // namespace zelvana
