// The semicolon-separated flight log of Hubsan drones: samples from line 10 on, the time of day
// in field 0 and the pack voltage of a two-cell pack in field 9.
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

// The header line of a Hubsan log (in the signature of LogHead).
constexpr std::string_view kHubsanHeader = "Time;frames;Lat;Lon;Elev;";

constexpr std::size_t kFirstSample = 10;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kVoltageField = 9;
constexpr std::int32_t kHubsanCells = 2;
constexpr char kDecimal = '.';

constexpr std::size_t kNeededFields = std::max(kTimeField, kVoltageField) + 1;

// A sample line's time and voltage; an empty line is no sample.
struct HubsanSample {
  bool empty = true;
  DateTime time = 0.0;
  double voltage = 0.0;
};

// Reads the samples of lines apart from the pack's tracking; one copy for each reading thread.
class HubsanLineReader {
 public:
  // Every line of a block of whole lines, in order.
  void operator()(std::string_view block, std::vector<HubsanSample>& out) {
    ParseBlockLines(block, ';', kNeededFields, fields_, out,
                    [this](std::string_view line) { return FromFields(line); });
  }

 private:
  HubsanSample FromFields(std::string_view line) {
    if (line.empty()) return {};
    return {false, timeStamps_.Read(FieldOr(fields_, kTimeField)),
            ParseReal(FieldOr(fields_, kVoltageField), kDecimal).value_or(0.0)};
  }

  TimeStampReader timeStamps_{vehicle::kHubsan};
  std::vector<std::string_view> fields_;
};

void ReadHubsanSemicolon(std::string_view log, LogFormat, const AnalysisOptions& options,
                         LogSink& sink) {
  sink.Times(TimeKind::kTimeOfDay);
  sink.Vehicle("Hubsan");
  sink.Cells(kHubsanCells);

  LineReader reader(log);
  // The first sample gives the begin time.
  std::string_view line = FirstSampleLine(reader, kFirstSample);

  // Only the needed fields are looked up: a damaged line of millions of ";" costs no memory.
  TimeStampReader timeStamps(vehicle::kHubsan);
  const DateTime begin = timeStamps.Read(FieldAt(line, ';', kTimeField));
  sink.Begin(begin, TimeText::kTimeOnly);

  sink.StartPack(kHubsanCells);
  sink.SetTime(begin);
  sink.Reserve(LinesLeftGuess(log.size() - reader.Position() + line.size(), line.size()));
  const auto take = [&sink](const HubsanSample& s) {
    if (s.empty) return;
    PackSample sample;
    sample.time = s.time;
    sample.voltage = s.voltage;
    sink.Add(sample);
  };
  // Damaged lines at the end are no samples (see WithoutDamagedEnd): a sample line's time
  // stamp reads, and the line is not cut inside it.
  const auto isSample = [&timeStamps](std::string_view l, std::string_view) {
    return ReadsWholeTimeStamp(timeStamps, l, ';', kTimeField);
  };
  // The lines from the first sample on are found, split and read in blocks, on two threads
  // where there are two.
  ForEachLineRecord<HubsanSample>(
      WithoutDamagedEnd(TextFromLine(log, line), line, isSample),
      ReaderThreads(options.readerThreads), kLineBlockBytes, [] { return HubsanLineReader(); },
      take);

  const DateTime end = sink.PackTime();
  sink.FinishPack();
  sink.End(end, TimeText::kTimeOnly);
  sink.BlankLine();
  // The log's time of day is no flight, and its pack is not graded: only the time under load.
  sink.WriteFlights(FlightClosing::kDischargeTime);
}

bool RecognisesHubsanSemicolon(const LogHead& head) {
  return head.SignaturePosition(kHubsanHeader) > 0;
}

}  // namespace

extern const LogReader kHubsanSemicolonReader{LogFormat::kHubsanSemicolon,
                                              RecognisesHubsanSemicolon, ReadHubsanSemicolon};

}  // namespace zelvana
