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

  window.Write(Concat(msg::rsvtype, "Hubsan"));
  window.Write(Concat(msg::rscells, std::to_string(current.cells) + "S"));

  LineReader reader(buffer.View());
  // The first sample gives the begin time.
  std::string_view line = FirstSampleLine(reader, kFirstSample);

  // Only the needed fields are looked up: a damaged line of millions of ";" costs no memory.
  current.time = ParseTimeStamp(FieldAt(line, ';', kTimeField), kSemicolon);
  window.Write(Concat(msg::rszeit, FormatTime(current.time)));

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
  window.Write(Concat(msg::rsezeit, FormatTime(current.time)));
  window.Write("");
  // Under load or at the threshold; a pack that went from charged straight to the threshold
  // has no recorded start of the discharge, and the time of day is no flight time.
  if (current.state > 1 && current.dischargeStart != 0.0)
    window.Write(Concat(msg::rsfdur, FormatMinSec(current.time - current.dischargeStart) + "min"));
}

}  // namespace zelvana
