// The Breeze telemetry: comma-separated lines, samples from line 10 on. The log carries a
// battery level instead of a voltage, so this reader plots the logged capacity and uses neither
// the capacity rules nor the tracking or summary of the battery model.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "battery/battery.h"
#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"
#include "formats/log_reader.h"
#include "formats/reader_support.h"
#include "formats/vehicles.h"

namespace zelvana {
namespace {

constexpr std::size_t kFirstSample = 10;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kModeField = 14;
constexpr std::size_t kLevelField = 21;
constexpr int kModeDefault = 1;  // an unreadable flight mode counts as mode 1 (flying)
constexpr double kLevelPerPercent = 2.55;
constexpr double kBreezeUmin = 9.9;  // three cells at 3.3 V

void ReadBreeze(std::string_view log, LogFormat, const AnalysisOptions&, AnalysisResult& result) {
  ChartModel& chart = result.chart;
  // The logged capacity is the only curve of this log, whatever the check box says.
  chart.SetSeriesActive(chart.capacity, true);
  chart.SetSeriesActive(chart.voltage, false);
  result.showCapacityEnabled = false;

  PackState state;
  ResetState(state);

  result.vehicle = "Yuneec Breeze";
  result.Write(Concat(msg::kVehicleTypeLabel, result.vehicle));
  result.Write(Concat(msg::kCellsLabel, std::to_string(state.cells) + "S"));

  LineReader reader(log);
  // The first sample gives the begin time.
  std::string_view line = FirstSampleLine(reader, kFirstSample);

  // Only the needed fields are looked up: a damaged line of millions of commas costs no memory.
  TimeStampReader timeStamps(vehicle::kBreeze);
  state.time = timeStamps.Read(FieldAt(line, ',', kTimeField));
  result.Write(Concat(msg::kBeginTimeLabel, FormatDateTime(state.time)));

  const std::size_t bytesLeft = log.size() - reader.Position() + line.size();
  ReserveSeries(chart.capacity, bytesLeft, line.size());
  // Each line is found and split in one pass; only the fields up to the last needed one.
  constexpr std::size_t kNeededFields = std::max({kTimeField, kModeField, kLevelField}) + 1;
  std::vector<std::string_view> fields;
  fields.reserve(kNeededFields);
  SplitFields(line, ',', fields, kNeededFields);
  do {
    if (line.empty()) continue;
    state.time = timeStamps.Read(FieldOr(fields, kTimeField));
    const double capacity = ParseInt(FieldOr(fields, kLevelField)).value_or(0) / kLevelPerPercent;
    const int mode = ParseInt(FieldOr(fields, kModeField)).value_or(kModeDefault);
    chart.AddPoint(chart.capacity, state.time, capacity);
    if (IsFlightMode(vehicle::kBreeze, mode)) state.flightDetected = true;
  } while (reader.NextFields(line, ',', fields, kNeededFields));

  chart.SetMarkerPosition(chart.minimumVoltageLine, kBreezeUmin);
  result.Write(Concat(msg::kEndTimeLabel, FormatDateTime(state.time)));
  result.Write("");
  if (!state.flightDetected) result.Write(std::string(msg::kNoFlight));
}

bool RecognisesBreeze(const LogHead& head) {
  return head.SignaturePosition(msg::kBreezeStart) == 1 &&
         head.SignaturePosition(msg::kBreezeHeader) > 10;
}

}  // namespace

extern const LogReader kBreezeReader{LogFormat::kBreeze, RecognisesBreeze, ReadBreeze};

}  // namespace zelvana
