// The Breeze telemetry: comma-separated lines, samples from line 10 on. The log carries a
// battery level instead of a voltage, so this reader plots the logged capacity and uses neither
// the capacity rules nor the tracking or summary of the battery model.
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
constexpr std::size_t kModeField = 14;
constexpr std::size_t kLevelField = 21;
constexpr int kBreeze = 7;
constexpr int kModeDefault = 1;  // an unreadable flight mode counts as mode 1 (flying)
constexpr double kLevelPerPercent = 2.55;
constexpr double kBreezeUmin = 9.9;  // three cells at 3.3 V
}  // namespace

void AnalyseBreeze(AnalysisWindow& window, LogBuffer& buffer) {
  ChartModel& chart = window.Chart1;
  // The logged capacity is the only curve of this log, whatever the check box says.
  chart.SetSeriesActive(chart.CapacitySerie, true);
  chart.SetSeriesActive(chart.VoltSerie, false);
  window.cbCapEnabled = false;

  AnalysisState state;
  ResetState(state);

  window.Write(Concat(msg::rsvtype, "Yuneec Breeze"));
  window.Write(Concat(msg::rscells, std::to_string(state.cells) + "S"));

  LineReader reader(buffer.View());
  // The first sample gives the begin time.
  std::string_view line = FirstSampleLine(reader, kFirstSample);

  // Only the needed fields are looked up: a damaged line of millions of commas costs no memory.
  state.time = ParseTimeStamp(FieldAt(line, ',', kTimeField), kBreeze);
  window.Write(Concat(msg::rszeit, FormatDateTime(state.time)));

  const std::size_t bytesLeft = buffer.Size() - reader.Position() + line.size();
  ReserveSeries(chart.CapacitySerie, bytesLeft, line.size());
  do {
    if (line.empty()) continue;
    state.time = ParseTimeStamp(FieldAt(line, ',', kTimeField), kBreeze);
    const double capacity =
        ParseInt(FieldAt(line, ',', kLevelField)).value_or(0) / kLevelPerPercent;
    const int mode = ParseInt(FieldAt(line, ',', kModeField)).value_or(kModeDefault);
    chart.AddPoint(chart.CapacitySerie, state.time, capacity);
    if (IsFlightMode(kBreeze, mode)) state.flightDetected = true;
  } while (reader.Next(line));

  chart.SetMarkerPosition(chart.lineUmin, kBreezeUmin);
  window.Write(Concat(msg::rsezeit, FormatDateTime(state.time)));
  window.Write("");
  if (!state.flightDetected) window.Write(std::string(msg::rsnoflight));
}

}  // namespace zelvana
