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
#include "formats/line_blocks.h"
#include "formats/log_reader.h"
#include "formats/reader_support.h"
#include "formats/vehicles.h"

namespace zelvana {
namespace {

// What a Breeze head looks like (in the signature of LogHead): "YC" first, then the header.
constexpr std::string_view kBreezeStart = "YC";
constexpr std::string_view kBreezeHeader = "UTC,TimeStamp,flightMode,distance,";

constexpr std::size_t kFirstSample = 10;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kModeField = 14;
constexpr std::size_t kLevelField = 21;
constexpr int kModeDefault = 1;  // an unreadable flight mode counts as mode 1 (flying)
constexpr double kLevelPerPercent = 2.55;
constexpr double kBreezeUmin = 9.9;  // three cells at 3.3 V

constexpr std::size_t kNeededFields = std::max({kTimeField, kModeField, kLevelField}) + 1;

// A sample line's time, logged capacity and whether its mode is a flight mode; an empty line is
// no sample.
struct BreezeSample {
  bool empty = true;
  DateTime time = 0.0;
  double capacity = 0.0;
  bool flying = false;
};

// Reads the samples of lines apart from the chart; one copy for each reading thread.
class BreezeLineReader {
 public:
  // Every line of a block of whole lines, in order.
  void operator()(std::string_view block, std::vector<BreezeSample>& out) {
    ParseBlockLines(block, ',', kNeededFields, fields_, out,
                    [this](std::string_view line) { return FromFields(line); });
  }

 private:
  BreezeSample FromFields(std::string_view line) {
    if (line.empty()) return {};
    BreezeSample s;
    s.empty = false;
    s.time = timeStamps_.Read(FieldOr(fields_, kTimeField));
    s.capacity = ParseInt(FieldOr(fields_, kLevelField)).value_or(0) / kLevelPerPercent;
    const int mode = ParseInt(FieldOr(fields_, kModeField)).value_or(kModeDefault);
    s.flying = IsFlightMode(vehicle::kBreeze, mode);
    return s;
  }

  TimeStampReader timeStamps_{vehicle::kBreeze};
  std::vector<std::string_view> fields_;
};

void ReadBreeze(std::string_view log, LogFormat, const AnalysisOptions& options,
                AnalysisResult& result) {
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
  const auto take = [&](const BreezeSample& s) {
    if (s.empty) return;
    state.time = s.time;
    chart.AddPoint(chart.capacity, s.time, s.capacity);
    if (s.flying) state.flightDetected = true;
  };
  // The lines from the first sample on are found, split and read in blocks, on two threads
  // where there are two.
  ForEachLineRecord<BreezeSample>(
      TextFromLine(log, line), ReaderThreads(options.readerThreads), kLineBlockBytes,
      [] { return BreezeLineReader(); }, take);

  chart.SetMarkerPosition(chart.minimumVoltageLine, kBreezeUmin);
  result.Write(Concat(msg::kEndTimeLabel, FormatDateTime(state.time)));
  result.Write("");
  if (!state.flightDetected) result.Write(std::string(msg::kNoFlight));
}

bool RecognisesBreeze(const LogHead& head) {
  return head.SignaturePosition(kBreezeStart) == 1 && head.SignaturePosition(kBreezeHeader) > 10;
}

}  // namespace

extern const LogReader kBreezeReader{LogFormat::kBreeze, RecognisesBreeze, ReadBreeze};

}  // namespace zelvana
