// The semicolon-separated flight log of Hubsan drones: samples from line 10 on, the time of day
// in field 0 and the pack voltage of a two-cell pack in field 9.
#include <algorithm>
#include <string>
#include <string_view>

#include "battery/battery.h"
#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"
#include "formats/analysers.h"
#include "formats/reader_support.h"
#include "formats/vehicles.h"

namespace zelvana {
namespace {

constexpr std::size_t kFirstSample = 10;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kVoltageField = 9;
constexpr int kSemicolon = 9;
constexpr std::int32_t kHubsanCells = 2;
constexpr double kHubsanUmin = 6.6;  // two cells at 3.3 V
}  // namespace

void AnalyseSemicolon(AnalysisWindow& window, LogBuffer& buffer) {
  AnalysisState current, previous;
  ResetState(current);
  ResetState(previous);
  current.cells = kHubsanCells;

  window.Write(Line(msg::rsvtype, "Hubsan"));
  window.Write(Line(msg::rscells, std::to_string(current.cells) + "S"));

  LineReader reader(buffer.View());
  std::string_view line;
  if (reader.Skip(kFirstSample) < kFirstSample || !reader.Next(line))
    throw AnalysisError("The log has fewer than " + std::to_string(kFirstSample + 1) + " lines.");
  // An empty line is no sample; the first sample gives the begin time.
  while (line.empty())
    if (!reader.Next(line))
      throw AnalysisError("The log has no data from line " + std::to_string(kFirstSample + 1) +
                          " on.");

  // Only the needed fields are looked up: a damaged line of millions of ";" costs no memory.
  current.time = ParseTimeStamp(FieldAt(line, ';', kTimeField), kSemicolon);
  window.Write(Line(msg::rszeit, FormatTime(current.time)));

  const std::size_t bytesLeft = buffer.Size() - reader.Position() + line.size();
  ReserveSeries(window.Chart1.VoltSerie, bytesLeft, line.size());
  ReserveSeries(window.Chart1.CapacitySerie, bytesLeft, line.size());
  const char decimal = window.decimalSeparator;
  do {
    if (line.empty()) continue;
    current.time = ParseTimeStamp(FieldAt(line, ';', kTimeField), kSemicolon);
    current.voltage = ParseReal(FieldAt(line, ';', kVoltageField), decimal).value_or(0.0);
    ApplyConversionRule(window, current);
    TrackSample(window, current, previous);
    previous = current;
  } while (reader.Next(line));

  window.Chart1.SetMarkerPosition(window.Chart1.lineUmin, kHubsanUmin);
  window.Write(Line(msg::rsezeit, FormatTime(current.time)));
  window.Write("");
  // Under load or at the threshold; a pack that went from charged straight to the threshold
  // has no recorded start of the discharge, and the time of day is no flight time.
  if (current.state > 1 && current.dischargeStart != 0.0)
    window.Write(Line(msg::rsfdur, FormatMinSec(current.time - current.dischargeStart) + "min"));
}

}  // namespace zelvana
