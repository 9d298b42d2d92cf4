/*
 * Turns the facts of a log and the tracker's results into protocol lines, flight records and the
 * state of the verdict lamp. The writers of single lines hand their text straight to the result,
 * while the closing lines of flights are first collected in a vector. WriteTrackedPack runs the
 * full path: records of earlier packs, then ReportFlight for each flight of the last pack, then
 * the collected lines, then the health block. That order matters, because the health block adds
 * its figures to the last flight record and its text to the end of the protocol.
 */
#include "report/protocol.h"

#include <cmath>

#include "battery/cell_count.h"
#include "common/messages.h"
#include "common/text.h"

namespace zelvana {

void WriteVehicleLine(AnalysisResult& result, std::string vehicle) {
  // The parameter is empty or unspecified after the move, so the line below has to read the name
  // from the result.
  result.vehicle = std::move(vehicle);
  result.Write(Concat(msg::kVehicleTypeLabel, result.vehicle));
}

void WriteCellsLine(AnalysisResult& result, std::int32_t cells, CellCountSource source) {
  result.Write(Concat(msg::kCellsLabel, CellsText(cells, source)));
}

namespace {

std::string TimeTextOf(DateTime time, TimeText text) {
  return text == TimeText::kDateAndTime ? FormatDateTime(time) : FormatTime(time);
}

}  // namespace

void WriteBeginLine(AnalysisResult& result, DateTime time, TimeText text) {
  result.Write(Concat(msg::kBeginTimeLabel, TimeTextOf(time, text)));
}

void WriteEndLine(AnalysisResult& result, DateTime time, TimeText text) {
  result.Write(Concat(msg::kEndTimeLabel, TimeTextOf(time, text)));
}

void WriteLogCutNote(AnalysisResult& result) { result.Write(std::string(msg::kLogCutNote)); }

void WriteDamagedFramesNote(AnalysisResult& result, std::size_t frames) {
  result.Write(Concat(msg::kDamagedFramesNote, std::to_string(frames), msg::kDamagedFramesSkipped));
}

// Shares its opening words with the note on damaged frames; only the ending differs, so a change
// to kDamagedFramesNote alters both.
void WriteImplausibleSamplesNote(AnalysisResult& result, std::size_t samples) {
  result.Write(
      Concat(msg::kDamagedFramesNote, std::to_string(samples), msg::kImplausibleSamplesSkipped));
}

void WriteMessageLine(AnalysisResult& result, std::string_view message) {
  result.Write(std::string(message));
}

void WriteBlankLine(AnalysisResult& result) { result.Write(""); }

// Both ways out append an empty line, which separates the segments and which WritePackHealth looks
// for before its heading.
void WriteFlightSummary(const FlightSummary& flight, const SummaryStyle& style,
                        bool withSegmentHeader, std::vector<std::string>& lines) {
  if (withSegmentHeader)
    lines.push_back(Concat(msg::kSegment, " # ") + std::to_string(flight.segment));
  if (flight.highVoltagePack) lines.emplace_back(msg::kHighVoltageLipoNote);
  lines.push_back(Concat(msg::kMinimumVoltageLabel,
                         FormatOneDecimal(flight.minimumVoltage, style.decimalSeparator)) +
                  "V");
  if (flight.warning == VoltageWarning::kLevel2)
    lines.emplace_back(msg::kVoltageWarning2Note);
  else if (flight.warning == VoltageWarning::kLevel1)
    lines.emplace_back(msg::kVoltageWarning1Note);
  if (flight.voltageDrop) lines.emplace_back(msg::kVoltageDropNote);

  // Without a flight the verdict's text stands alone, with no label, and neither flight time nor
  // diagnostic lines follow.
  if (!flight.flightDetected) {
    lines.emplace_back(flight.verdict.Text());
    lines.emplace_back();
    return;
  }
  if (flight.flightTime)
    lines.push_back(Concat(msg::kFlightTimeLabel, FormatMinutes(*flight.flightTime)) + "min");
  const std::string_view text = flight.verdict.Text();
  // A grade, or a pack not charged enough, gets the quality label. Another reason is written as
  // the start of a sentence saying that the analysis is not possible. With neither a verdict nor a
  // reason, no line is written.
  if (flight.verdict.verdict || flight.verdict.reason == NoVerdictReason::kNotChargedEnough)
    lines.push_back(Concat(msg::kBatteryQualityLabel, text));
  else if (flight.verdict.reason != NoVerdictReason::kNone)
    lines.push_back(Concat(text, msg::kOneBlank, msg::kAnalysisNotPossible));
  // Dereferencing dischargeSeconds relies on a graded flight having that value set.
  if (flight.verdict.verdict && style.diagnosticMode) {
    const VerdictLimits& limits = flight.limits;
    lines.push_back("Entladung bis Schwellwert: " + std::to_string(*flight.dischargeSeconds) + "s");
    lines.push_back("Schwellwerte: " + std::to_string(limits.yellowLimit) + " (gelb), " +
                    std::to_string(limits.redLimit) + " (rot), " +
                    std::to_string(limits.wasteLimit) + " (Schrott)");
  }
  lines.emplace_back();
}

// The health figures and packChangedAfter keep their defaults here; TakeHealthFigures and
// WriteTrackedPack fill them in afterwards.
FlightRecord RecordOf(const FlightSummary& flight) {
  FlightRecord record;
  record.segment = flight.segment;
  record.cells = flight.cells;
  record.minimumVoltage = flight.minimumVoltage;
  record.begin = flight.begin;
  record.end = flight.end;
  // The flight time is in days: 0.005 becomes 432 seconds. Without a flight time the record keeps
  // its default.
  if (flight.flightTime) record.flightSeconds = *flight.flightTime * kSecondsPerDay;
  record.dischargeSeconds = flight.dischargeSeconds;
  record.verdict = flight.verdict;
  return record;
}

void ShowVerdict(VerdictLamp& lamp, const FlightVerdict& verdict) {
  if (!verdict.verdict) return;
  const VerdictRow& row = RowOf(*verdict.verdict);
  lamp.color = row.color;
  // A row without a caption leaves the earlier one in place. After several flights the colour is
  // therefore that of the last graded one, while the caption may come from a flight before it.
  if (!row.lampCaption.empty()) lamp.caption = row.lampCaption;
}

// The closing lines go only to `lines`; the caller has to pass them on to the result.
void ReportFlight(const FlightSummary& flight, const SummaryStyle& style, bool withSegmentHeader,
                  std::vector<std::string>& lines, AnalysisResult& result) {
  WriteFlightSummary(flight, style, withSegmentHeader, lines);
  ShowVerdict(result.verdictLamp, flight.verdict);
  result.flights.push_back(RecordOf(flight));
}

void WriteTrackedPack(const TrackedPack& tracked, const SummaryStyle& style,
                      AnalysisResult& result) {
  // The packs the log changed from are records only: the protocol is about the last pack.
  for (const EarlierPack& earlier : tracked.earlierPacks) {
    FlightRecord record = RecordOf(earlier.flight);
    record.packChangedAfter = true;
    // TakeHealthFigures does not test for current itself, so it is done here.
    if (earlier.health && earlier.health->hasCurrent) TakeHealthFigures(*earlier.health, record);
    result.flights.push_back(std::move(record));
  }
  std::vector<std::string> lines;
  // Segment headers appear only where the tracker restarted.
  for (const FlightSummary& flight : tracked.flights)
    ReportFlight(flight, style, tracked.restarted, lines, result);
  // The lines have to reach the result before the health block, which would otherwise stand above
  // the flights it closes.
  for (std::string& line : lines) result.Write(std::move(line));
  if (tracked.health) ReportPackHealth(*tracked.health, result);
}

void WriteDischargeTime(const FlightSummary& flight, AnalysisResult& result) {
  // Under load or at the threshold; a pack that went from charged straight to the threshold has
  // no recorded start of the discharge.
  const bool discharging = flight.finalState == BatteryState::kUnderLoad ||
                           flight.finalState == BatteryState::kThresholdReached;
  // A start of 0.0 means that none was recorded; subtracting it would print the whole time value
  // as a flight time.
  if (discharging && flight.dischargeStart != 0.0)
    result.Write(Concat(msg::kFlightTimeLabel,
                        FormatMinutes(flight.lastTime - flight.dischargeStart) + "min"));
}

void WriteFlightSeen(const FlightSummary& flight, AnalysisResult& result) {
  // A detected flight adds no line.
  if (!flight.flightDetected) result.Write(std::string(msg::kNoFlight));
}

}  // namespace zelvana
