// The telemetry log of EdgeTX and OpenTX transmitters (a model's day on the radio's SD card):
// each flight of the day is a segment with its own summary; the pack health is the last
// flight's. The times are the radio's clock, whose time zone the log does not say.
#include <cmath>
#include <string>
#include <string_view>

#include "battery/cell_count.h"
#include "battery/pack_tracker.h"
#include "common/messages.h"
#include "formats/log_reader.h"
#include "formats/radio_log.h"
#include "report/protocol.h"

namespace zelvana {
namespace {

// A flight whose rest voltage gives no count (a log that starts in the air) is taken as 4S.
constexpr std::int32_t kCellsWithoutEstimate = 4;

std::string VehicleText(const RadioLogFacts& facts) {
  switch (facts.link) {
    case RadioLink::kCrsf:
      return "EdgeTX/OpenTX radio log (Crossfire/ExpressLRS)";
    case RadioLink::kFrSky:
      return "EdgeTX/OpenTX radio log (FrSky)";
    case RadioLink::kUnknown:
      break;
  }
  return "EdgeTX/OpenTX radio log";
}

// The cell count of a flight from its early rest voltage.
std::int32_t EstimatedCells(const RadioSegment& segment) {
  EarlyVoltagePeak peak;
  for (const RadioSample& s : segment.samples) {
    if (std::isnan(s.voltage)) continue;
    if (peak.Closed(s.time)) break;
    peak.Add(s.time, s.voltage);
  }
  return peak.Cells();
}

bool Counts(const RadioSegment& segment, bool anyFlown) { return segment.flown || !anyFlown; }

void ReadRadioLog(std::string_view log, LogFormat, const AnalysisOptions& options,
                  AnalysisResult& result) {
  const RadioLog parsed = ParseRadioLog(log);
  result.timeKind = TimeKind::kCalendar;
  WriteVehicleLine(result, VehicleText(parsed.facts));
  bool anyFlown = false, anySample = false, anyCurrent = false, anyLevel = false;
  for (const RadioSegment& segment : parsed.segments) {
    anyFlown = anyFlown || segment.flown;
    for (const RadioSample& s : segment.samples) {
      anySample = anySample || !std::isnan(s.voltage);
      anyCurrent = anyCurrent || !std::isnan(s.current);
      anyLevel = anyLevel || !std::isnan(s.batteryPercent);
    }
  }
  if (!parsed.facts.hasPackVoltage || !anySample) {
    WriteBlankLine(result);
    WriteMessageLine(
        result, parsed.problem.empty() ? msg::kInsufficientData : std::string_view(parsed.problem));
    return;
  }

  // The cell count: the user's, the log's cell sensor, or each flight's early rest voltage.
  const CellCountSource source = options.cellCount > 0       ? CellCountSource::kUser
                                 : parsed.facts.maxCells > 0 ? CellCountSource::kLog
                                                             : CellCountSource::kEstimated;
  const auto cellsOf = [&](const RadioSegment& segment) {
    if (options.cellCount > 0) return options.cellCount;
    if (parsed.facts.maxCells > 0) return static_cast<std::int32_t>(parsed.facts.maxCells);
    const std::int32_t estimated = EstimatedCells(segment);
    return estimated > 0 ? estimated : kCellsWithoutEstimate;
  };

  PackTrackerSettings settings;
  settings.diagnosticMode = options.diagnosticMode;
  // The flight controller's own battery level where the log has it, else the chosen rule.
  result.capacityFromLog = anyLevel;
  settings.capacityRule = anyLevel ? ConversionRule::kNone : options.conversionRule;
  settings.estimatesHealth = anyCurrent;
  settings.summaries = SegmentSummaries::kEvery;
  TakeCapacityOptions(options, settings);
  PackTracker tracker(result.chart, settings);
  // Only the flights are segments; a day without any is read whole, to say so.
  std::int32_t segmentNumber = 0;
  DateTime begin = 0.0, end = 0.0;
  bool first = true;
  for (const RadioSegment& segment : parsed.segments) {
    if (!Counts(segment, anyFlown)) continue;
    ++segmentNumber;
    tracker.SetSegment(segmentNumber);
    tracker.SetCells(cellsOf(segment));
    for (const RadioSample& s : segment.samples) {
      PackSample sample;
      sample.time = s.time;
      sample.voltage = std::isnan(s.voltage) ? 0.0 : s.voltage;
      sample.current = s.current;
      sample.usedMah = s.capacityMah;
      sample.remainingPercent = s.batteryPercent;
      sample.flying = s.armed;
      if (std::isnan(s.voltage)) {
        tracker.SetTime(s.time);
        continue;
      }
      if (first) begin = s.time;
      first = false;
      end = s.time;
      tracker.Add(sample);
    }
  }
  const std::int32_t cells = tracker.Cells();
  const TrackedPack tracked = tracker.Finish();
  WriteCellsLine(result, cells, source);
  WriteBeginLine(result, begin, TimeText::kDateAndTime);
  WriteEndLine(result, end, TimeText::kDateAndTime);
  WriteBlankLine(result);
  WriteTrackedPack(tracked, {'.', options.diagnosticMode}, result);
  for (FlightRecord& record : result.flights) record.cellsSource = source;
}

bool RecognisesRadio(const LogHead& head) { return RecognisesRadioLog(head.bytes); }

}  // namespace

extern const LogReader kRadioLogReader{LogFormat::kRadioLog, RecognisesRadio, ReadRadioLog};

}  // namespace zelvana
