// The protocol's text: every line a reader's protocol holds is written here, from the log's facts
// and the tracker's typed results. Readers say what they found; these functions say it in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "battery/pack_tracker.h"
#include "common/datetime.h"
#include "model/analysis_result.h"
#include "model/flight_record.h"
#include "model/pack_health.h"

namespace zelvana {

// How the closing lines are written.
struct SummaryStyle {
  char decimalSeparator = '.';  // of the minimum voltage
  bool diagnosticMode = false;  // adds the discharge seconds and the limits
};

// The head of a protocol. The vehicle line also names the result's vehicle.
void WriteVehicleLine(AnalysisResult& result, std::string vehicle);
void WriteCellsLine(AnalysisResult& result, std::int32_t cells,
                    CellCountSource source = CellCountSource::kLog);
void WriteBeginLine(AnalysisResult& result, DateTime time, TimeText text);
void WriteEndLine(AnalysisResult& result, DateTime time, TimeText text);
void WriteLogCutNote(AnalysisResult& result);
// "Note: n damaged frames skipped." for the frames of a log that failed their checks.
void WriteDamagedFramesNote(AnalysisResult& result, std::size_t frames);
// "Note: n implausible samples skipped." for the samples with a value no pack can have.
void WriteImplausibleSamplesNote(AnalysisResult& result, std::size_t samples);
// A line of the message table on its own (a notice, a reason why nothing follows).
void WriteMessageLine(AnalysisResult& result, std::string_view message);
void WriteBlankLine(AnalysisResult& result);

// The closing lines of one flight: notes, minimum voltage, flight time and the verdict.
void WriteFlightSummary(const FlightSummary& flight, const SummaryStyle& style,
                        bool withSegmentHeader, std::vector<std::string>& lines);
// The flight as the tables and the history keep it.
FlightRecord RecordOf(const FlightSummary& flight);
// The verdict lamp shows a graded flight's verdict; a flight without one leaves it as it is. The
// caption of "Waste!" stays for the run.
void ShowVerdict(VerdictLamp& lamp, const FlightVerdict& verdict);

// One flight in the result: its closing lines appended to `lines`, its record and the lamp.
void ReportFlight(const FlightSummary& flight, const SummaryStyle& style, bool withSegmentHeader,
                  std::vector<std::string>& lines, AnalysisResult& result);

// Everything the tracker found: each summarised flight's lines, record and lamp, then the pack
// health block where the log measures the current.
void WriteTrackedPack(const TrackedPack& tracked, const SummaryStyle& style,
                      AnalysisResult& result);

// Only the flight time, for a log whose pack is followed but not graded: from the recorded start
// of the load to the end, where the pack was discharging.
void WriteDischargeTime(const FlightSummary& flight, AnalysisResult& result);
// Only whether a flight was seen, for a log that has no voltage to grade.
void WriteFlightSeen(const FlightSummary& flight, AnalysisResult& result);

// Appends the pack-health block to the protocol: an empty line where the last line is not one,
// the heading "Pack health" and one line per known figure. Nothing without current.
void WritePackHealth(const PackHealth& health, std::vector<std::string>& protocol);
// The capacity line's text where there is no figure: "no figure (...)".
std::string_view NoCapacityText(NoCapacityReason reason);
// Where the log has the current, the block closes the protocol, the result holds the figures and
// the last flight record its resistance, charge and energy. Without current the result stays
// as it is.
void ReportPackHealth(const PackHealth& health, AnalysisResult& result);
// The health figures a flight record keeps.
void TakeHealthFigures(const PackHealth& health, FlightRecord& record);

}  // namespace zelvana
