// The telemetry log of EdgeTX and OpenTX transmitters (a model's day on the radio's SD card):
// each flight of the day is a segment with its own summary; the pack health is the last
// flight's. The times are the radio's clock, whose time zone the log does not say.
#include <cmath>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "formats/log_reader.h"
#include "formats/radio_log.h"

namespace zelvana {
namespace {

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

bool Counts(const RadioSegment& segment, bool anyFlown) { return segment.flown || !anyFlown; }

void ReadRadioLog(std::string_view log, LogFormat, const AnalysisOptions&, LogSink& sink) {
  const RadioLog parsed = ParseRadioLog(log);
  GatheredLog recorded;
  recorded.implausibleSamples = parsed.facts.implausibleLines;
  recorded.vehicle = VehicleText(parsed.facts);
  bool anyFlown = false, anySample = false;
  for (const RadioSegment& segment : parsed.segments) {
    anyFlown = anyFlown || segment.flown;
    for (const RadioSample& s : segment.samples) {
      anySample = anySample || !std::isnan(s.voltage);
      recorded.currentMeasured = recorded.currentMeasured || !std::isnan(s.current);
      // The flight controller's own battery level where the log has it, else the chosen rule.
      recorded.capacityFromLog = recorded.capacityFromLog || !std::isnan(s.batteryPercent);
    }
  }
  if (!parsed.facts.hasPackVoltage || !anySample) {
    recorded.withoutVoltage =
        parsed.problem.empty() ? std::string(msg::kInsufficientData) : parsed.problem;
    sink.Gathered(std::move(recorded));
    return;
  }
  // Only the flights are segments; a day without any is read whole, to say so. The log's cell
  // sensor gives the count of every flight.
  for (const RadioSegment& segment : parsed.segments) {
    if (!Counts(segment, anyFlown)) continue;
    GatheredSegment& out = recorded.segments.emplace_back();
    out.cellsFromLog = static_cast<std::int32_t>(parsed.facts.cells);
    out.samples.reserve(segment.samples.size());
    for (const RadioSample& s : segment.samples) {
      GatheredSample& sample = out.samples.emplace_back();
      sample.time = s.time;
      sample.voltage = std::isnan(s.voltage) ? 0.0 : s.voltage;
      sample.current = s.current;
      sample.usedMah = s.capacityMah;
      sample.remainingPercent = s.batteryPercent;
      sample.flying = s.armed;
      // A line without the pack voltage only moves the clock.
      sample.use = std::isnan(s.voltage) ? SampleUse::kTimeOnly : SampleUse::kPack;
    }
  }
  sink.Gathered(std::move(recorded));
}

bool RecognisesRadio(const LogHead& head) { return RecognisesRadioLog(head.bytes); }

}  // namespace

// Each flight of the day is a segment with its own summary; a flight without the log's cell
// sensor estimates its cells from its early rest voltage.
extern const LogReader kRadioLogReader{
    LogFormat::kRadioLog,
    RecognisesRadio,
    ReadRadioLog,
    nullptr,
    {.summaries = SegmentSummaries::kEvery, .takesUserCells = true},
    /*readsShortLogs=*/true};

}  // namespace zelvana
