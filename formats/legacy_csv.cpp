// The comma-separated telemetry of the older Yuneec and Blade models (formats 1, 2 and 3).
// One pass over the buffer: lines and fields are views into it, one field vector is reused,
// and numbers and time stamps are read without locale or allocation.
#include <algorithm>
#include <cstdint>
#include <optional>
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

// What the heads of the three families look like (in the signature of LogHead).
constexpr std::string_view kLegacyCsvHeader = ",fsk_rssi,voltage,current,";
constexpr std::string_view kHPlusCsvHeader = ",fskRssi,voltage,current,";
// The number pattern of the old H920 firmware, which wrote no header.
constexpr std::string_view kH920OldMarker1 = ",1,";
constexpr std::string_view kH920OldMarker2 = ",16,";
constexpr std::string_view kH920OldMarker3 = ",-";

constexpr char kSeparator = ',';
constexpr std::size_t kDefaultModeColumn = 19;
// The flight-mode column is looked for from this field on.
constexpr std::size_t kFirstModeCandidate = 10;
constexpr std::string_view kFlightModeColumn = "f_mode";
constexpr double kDefaultVoltage = 5.0;
constexpr int kDefaultMode = 5;
constexpr int kHPlusMaxMode = 20;  // H Plus logs carry samples only below this mode
// The shortest line length assumed when reserving chart points (legacy lines are long).
constexpr std::size_t kMinLineGuess = 96;

// The column of the "f_mode" name in the header, or the default column.
std::size_t FlightModeColumn(std::string_view header) {
  std::vector<std::string_view> names;
  SplitFields(header, kSeparator, names);
  for (std::size_t i = kFirstModeCandidate; i < names.size(); ++i)
    if (names[i] == kFlightModeColumn) return i;
  return kDefaultModeColumn;
}

int IntOr(std::string_view text, int fallback) { return ParseInt(text).value_or(fallback); }

// True for the vehicle codes whose time stamps have the legacy pattern.
bool SelectsLegacyPattern(int code) { return code != vehicle::kBreeze && code != vehicle::kHubsan; }

// A sample line's values where the vehicle is the same on every line (all but H Plus logs); an
// empty line is no sample.
struct LegacySample {
  bool empty = true;
  int mode = 0;
  int flags = 0;  // voltage warnings
  DateTime time = 0.0;
  double voltage = 0.0;
  double current = PackSample::kNoValue;
};

// Reads the samples of lines apart from the pack's tracking; one copy for each reading thread.
class LegacyLineReader {
 public:
  LegacyLineReader(int vehicle, std::size_t modeColumn, std::size_t neededFields,
                   bool currentLogged)
      : vehicle_(vehicle),
        modeColumn_(modeColumn),
        neededFields_(neededFields),
        currentLogged_(currentLogged) {}
  // Every line of a block of whole lines, in order.
  void operator()(std::string_view block, std::vector<LegacySample>& out) {
    ParseBlockLines(block, kSeparator, neededFields_, fields_, out,
                    [this](std::string_view line) { return FromFields(line); });
  }

 private:
  // A line already split into fields_.
  LegacySample FromFields(std::string_view line) {
    constexpr char decimal = '.';
    if (line.empty()) return {};
    LegacySample s;
    s.empty = false;
    s.time = SelectsLegacyPattern(vehicle_) ? timeStamps_.Read(FieldOr(fields_, 0))
                                            : ParseTimeStamp(FieldOr(fields_, 0), vehicle_);
    s.mode = IntOr(FieldOr(fields_, modeColumn_), kDefaultMode);
    s.voltage = ParseReal(FieldOr(fields_, 2), decimal).value_or(kDefaultVoltage);
    s.flags = IntOr(FieldOr(fields_, modeColumn_ + 3), 0);
    if (currentLogged_)
      s.current = ParseReal(FieldOr(fields_, 3), decimal).value_or(PackSample::kNoValue);
    return s;
  }

  int vehicle_;
  std::size_t modeColumn_, neededFields_;
  bool currentLogged_;  // field 3 holds the current (else it is left out)
  TimeStampReader timeStamps_{vehicle::kH920};
  std::vector<std::string_view> fields_;
};

void ReadLegacyCsv(std::string_view log, LogFormat logFormat, const AnalysisOptions& options,
                   LogSink& sink) {
  constexpr char decimal = '.';
  LineReader reader(log);
  std::string_view header;
  std::string_view line;
  if (!reader.Next(header) || reader.Skip(1) != 1 || !reader.Next(line))
    throw AnalysisError("The log has fewer than 3 lines.");
  const std::size_t modeColumn = FlightModeColumn(header);

  // Vehicle and begin time come from the first sample line. Empty lines carry no sample;
  // when line 2 is empty the first non-empty line after it stands in.
  LineReader firstSample = reader;
  std::string_view firstLine = line;
  while (firstLine.empty() && firstSample.Next(firstLine)) {
  }
  if (firstLine.empty()) throw AnalysisError("The log has no sample lines.");
  std::vector<std::string_view> fields;
  fields.reserve(64);
  SplitFields(firstLine, kSeparator, fields);
  int vehicle = IntOr(FieldOr(fields, modeColumn + 2), 0);
  // Every legacy vehicle code but Breeze (7) and Hubsan (9) selects the same legacy pattern.
  TimeStampReader timeStamps(vehicle::kH920);
  const DateTime begin = ParseTimeStamp(FieldOr(fields, 0), vehicle);

  std::int32_t cells = 0;
  switch (logFormat) {
    case LogFormat::kHPlusCsv:
      sink.Vehicle("Typhoon H+ / H3");
      cells = 4;
      break;
    case LogFormat::kH920OldCsv:
      sink.Vehicle(std::string(msg::kH920OldFirmware));
      cells = 6;
      break;
    default:
      sink.Vehicle(VehicleName(vehicle));
      cells = CellsForVehicle(vehicle);
      break;
  }
  sink.Cells(cells);
  sink.Begin(begin, TimeText::kDateAndTime);

  const bool hPlus = logFormat == LogFormat::kHPlusCsv;
  // Only the Yuneec/Blade header names field 3 "current" (amperes): H Plus logs keep the
  // remaining capacity there, and the old H920 firmware writes no header to say what it holds.
  const bool currentLogged = logFormat == LogFormat::kLegacyCsv;
  sink.StartPack(cells);
  sink.SetTime(begin);
  sink.Reserve(LinesLeftGuess(log.size() - reader.Position(), firstLine.size(), kMinLineGuess));

  // Damaged lines at the end of the log are no samples (see WithoutDamagedEnd): a sample line's
  // time stamp in field 0 reads, and the line is not cut inside it. An H Plus line's vehicle
  // decides how the next line's time is read.
  const int firstVehicle = vehicle;
  TimeStampReader endTimeStamps(vehicle);
  const auto isSample = [&](std::string_view l, std::string_view before) {
    if (!hPlus) return ReadsWholeTimeStamp(endTimeStamps, l, kSeparator, 0);
    TimeStampReader lineTimeStamps(
        before.empty() ? firstVehicle : IntOr(FieldAt(before, kSeparator, modeColumn + 2), 0));
    return ReadsWholeTimeStamp(lineTimeStamps, l, kSeparator, 0);
  };
  const std::string_view samples = WithoutDamagedEnd(TextFromLine(log, line), firstLine, isSample);

  const std::size_t lastColumn = hPlus ? std::max<std::size_t>(3, modeColumn + 2) : modeColumn + 3;
  if (hPlus) {
    const char* const samplesEnd = samples.data() + samples.size();
    // Each line is found and split in one pass; only the fields up to the last needed one.
    SplitFields(line, kSeparator, fields, lastColumn + 1);
    do {
      if (line.data() >= samplesEnd) break;
      if (line.empty()) continue;
      PackSample sample;
      sample.time = SelectsLegacyPattern(vehicle) ? timeStamps.Read(FieldOr(fields, 0))
                                                  : ParseTimeStamp(FieldOr(fields, 0), vehicle);
      const int mode = IntOr(FieldOr(fields, modeColumn), kDefaultMode);
      // Each line names its vehicle, which decides how the next line's time is read; only the
      // Typhoon H's lines below the highest mode carry the pack.
      vehicle = IntOr(FieldOr(fields, modeColumn + 2), 0);
      if (vehicle == vehicle::kTyphoonH && mode < kHPlusMaxMode) {
        sample.voltage = ParseReal(FieldOr(fields, 2), decimal).value_or(kDefaultVoltage);
        sample.remainingPercent = ParseReal(FieldOr(fields, 3), decimal).value_or(0.0);
        sample.flying = IsFlightMode(vehicle::kTyphoonHPlus, mode);
      }
      sink.Add(sample);
    } while (reader.NextFields(line, kSeparator, fields, lastColumn + 1));
  } else {
    const auto take = [&](const LegacySample& s) {
      if (s.empty) return;
      PackSample sample;
      sample.time = s.time;
      sample.voltage = s.voltage;
      sample.current = s.current;
      sample.flying = IsFlightMode(vehicle, s.mode);
      sample.warnings = static_cast<std::uint8_t>(s.flags & 3);
      sink.Add(sample);
    };
    // The lines from line 2 on are found, split and read in blocks, on two threads where there
    // are two.
    const LegacyLineReader lineReader(vehicle, modeColumn, lastColumn + 1, currentLogged);
    ForEachLineRecord<LegacySample>(
        samples, ReaderThreads(options.readerThreads), kLineBlockBytes,
        [&lineReader] { return lineReader; }, take);
  }

  const DateTime end = sink.PackTime();
  sink.FinishPack();
  sink.End(end, TimeText::kDateAndTime);
  sink.BlankLine();
  sink.WriteFlights(FlightClosing::kSummary, decimal);
}

bool RecognisesLegacyCsv(const LogHead& head) {
  return head.SignaturePosition(kLegacyCsvHeader) == 1;
}

bool RecognisesHPlusCsv(const LogHead& head) {
  return head.SignaturePosition(kHPlusCsvHeader) == 1;
}

// The old H920 firmware wrote no header; its number pattern gives it away.
bool RecognisesH920OldCsv(const LogHead& head) {
  return head.SignaturePosition(kH920OldMarker1) > 60 &&
         head.SignaturePosition(kH920OldMarker2) > 60 &&
         head.SignaturePosition(kH920OldMarker3) > 20;
}

}  // namespace

// Every family here passes over samples of 5 V or less and tells a change of pack. Only the
// Yuneec/Blade header names field 3 "current" (amperes): H Plus logs keep the remaining capacity
// there (no rule applies, and they have no warning flags), and the old H920 firmware writes no
// header to say what it holds.
extern const LogReader kLegacyCsvReader{
    LogFormat::kLegacyCsv,
    RecognisesLegacyCsv,
    ReadLegacyCsv,
    nullptr,
    {.skipsLowVoltage = true, .detectsPackChange = true, .currentMeasured = true}};
extern const LogReader kHPlusCsvReader{
    LogFormat::kHPlusCsv,
    RecognisesHPlusCsv,
    ReadLegacyCsv,
    nullptr,
    {.logGivesCapacity = true, .skipsLowVoltage = true, .detectsPackChange = true}};
extern const LogReader kH920OldCsvReader{LogFormat::kH920OldCsv,
                                         RecognisesH920OldCsv,
                                         ReadLegacyCsv,
                                         nullptr,
                                         {.skipsLowVoltage = true, .detectsPackChange = true}};

}  // namespace zelvana
