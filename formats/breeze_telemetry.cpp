// The Breeze telemetry: comma-separated lines, samples from line 10 on. The log carries a
// battery level instead of a voltage: the level is drawn and the flight noted, nothing graded.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
constexpr std::int32_t kBreezeCells = 3;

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

void ReadBreeze(std::string_view log, LogFormat, const AnalysisOptions& options, LogSink& sink) {
  sink.CapacityAlwaysShown();  // the level is drawn whatever the check box says
  sink.StartPack(kBreezeCells);

  sink.Vehicle("Yuneec Breeze");
  sink.Cells(kBreezeCells);

  LineReader reader(log);
  // The first sample gives the begin time.
  std::string_view line = FirstSampleLine(reader, kFirstSample);

  // Only the needed fields are looked up: a damaged line of millions of commas costs no memory.
  TimeStampReader timeStamps(vehicle::kBreeze);
  const DateTime begin = timeStamps.Read(FieldAt(line, ',', kTimeField));
  sink.Begin(begin, TimeText::kDateAndTime);

  sink.SetTime(begin);
  sink.Reserve(LinesLeftGuess(log.size() - reader.Position() + line.size(), line.size()));
  const auto take = [&sink](const BreezeSample& s) {
    if (s.empty) return;
    PackSample sample;
    sample.time = s.time;
    sample.remainingPercent = s.capacity;
    sample.flying = s.flying;
    sink.Add(sample);
  };
  // Damaged lines at the end are no samples (see WithoutDamagedEnd): a sample line's time
  // stamp reads, and the line is not cut inside it.
  const auto isSample = [&timeStamps](std::string_view l, std::string_view) {
    return ReadsWholeTimeStamp(timeStamps, l, ',', kTimeField);
  };
  // The lines from the first sample on are found, split and read in blocks, on two threads
  // where there are two.
  ForEachLineRecord<BreezeSample>(
      WithoutDamagedEnd(TextFromLine(log, line), line, isSample),
      ReaderThreads(options.readerThreads), kLineBlockBytes, [] { return BreezeLineReader(); },
      take);

  const DateTime end = sink.PackTime();
  sink.FinishPack();
  sink.End(end, TimeText::kDateAndTime);
  sink.BlankLine();
  sink.WriteFlights(FlightClosing::kFlightSeen);
}

bool RecognisesBreeze(const LogHead& head) {
  return head.SignaturePosition(kBreezeStart) == 1 && head.SignaturePosition(kBreezeHeader) > 10;
}

}  // namespace

// The Breeze logs a battery level, no voltage.
extern const LogReader kBreezeReader{
    LogFormat::kBreeze, RecognisesBreeze, ReadBreeze, nullptr, {.levelOnly = true}};

}  // namespace zelvana
