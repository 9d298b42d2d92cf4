// Logs described by the user's definition file "FormatDefs.txt" (see format_definition.h).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/log_buffer.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/time_pattern.h"
#include "formats/format_definition.h"
#include "formats/line_blocks.h"
#include "formats/log_reader.h"
#include "formats/reader_support.h"

namespace zelvana {
namespace {

constexpr std::int64_t kMinSamples = 21;
constexpr std::size_t kShownFieldLength = 60;

// A data line's values: its time (nullopt when the text does not fit the pattern) and voltage.
struct LineSample {
  bool empty = true;  // an empty line is no sample
  std::optional<DateTime> time;
  double voltage = 0.0;
  std::string_view timeText;  // for the message when the time does not fit
};

// What the log's lines are read with. The number lines fall back to these values when they no
// longer hold a whole number (the file was edited after the run's acceptance test).
struct LogLayout {
  char fieldSeparator = ',';
  char decimalSeparator = '.';
  std::int32_t firstLine = 1;
  std::int32_t fieldFloor = 2;
  std::string timePattern;
  std::int32_t timeField = 0;
  std::int32_t cells = 4;
  std::int32_t factor = 1;
  std::int32_t voltageField = 1;
};

// Field `index` of a line; a negative index or a missing field is empty text. Only the needed
// fields are looked up, so a damaged line of millions of separators costs no memory.
std::string_view FieldAtIndex(std::string_view line, char separator, std::int32_t index) {
  return index < 0 ? std::string_view{} : FieldAt(line, separator, static_cast<std::size_t>(index));
}

// Lines are split into fields up to this many; fields further on are looked up one by one.
constexpr std::int32_t kMaxSplitFields = 256;

// Reads the values of data lines, apart from the pack's tracking. Copies are independent, one
// for each reading thread.
class LineSampleReader {
 public:
  LineSampleReader(const LogLayout& layout, const TimePattern& pattern, std::size_t neededFields)
      : separator_(layout.fieldSeparator),
        decimal_(layout.decimalSeparator),
        factor_(layout.factor),
        timeField_(layout.timeField),
        voltageField_(layout.voltageField),
        neededFields_(neededFields),
        pattern_(pattern) {}

  // A line whose fields are looked up one by one.
  LineSample FromLine(std::string_view line) const {
    if (line.empty()) return {};
    return Sample(FieldAtIndex(line, separator_, timeField_),
                  FieldAtIndex(line, separator_, voltageField_));
  }
  // Every line of a block of whole lines, in order.
  void operator()(std::string_view block, std::vector<LineSample>& out) {
    ParseBlockLines(block, separator_, neededFields_, fields_, out,
                    [this](std::string_view line) { return FromFields(line); });
  }

 private:
  LineSample FromFields(std::string_view line) const {
    if (line.empty()) return {};
    return Sample(Field(timeField_), Field(voltageField_));
  }
  std::string_view Field(std::int32_t index) const {
    return index < 0 ? std::string_view{} : FieldOr(fields_, static_cast<std::size_t>(index));
  }
  LineSample Sample(std::string_view timeText, std::string_view voltageText) const {
    LineSample s;
    s.empty = false;
    s.timeText = timeText;
    s.time = pattern_.Read(timeText);
    s.voltage = ParseReal(voltageText, decimal_).value_or(0.0) * factor_;
    return s;
  }

  char separator_, decimal_;
  std::int32_t factor_;
  std::int32_t timeField_, voltageField_;
  std::size_t neededFields_;
  TimePattern pattern_;
  std::vector<std::string_view> fields_;
};

// Whether the text has at least `count` lines (stops counting there).
bool HasLines(std::string_view text, std::int64_t count) {
  LineReader reader(text);
  std::string_view line;
  std::int64_t seen = 0;
  while (seen < count && reader.Next(line)) ++seen;
  return seen >= count;
}

// Text from the log or the definition, quoted for an error message: control characters (NUL,
// terminal escapes) become "?", and a long text is cut, never inside a UTF-8 character.
std::string Quoted(std::string_view text) {
  std::size_t shown = text.size();
  if (shown > kShownFieldLength) {
    shown = kShownFieldLength;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  }
  std::string quoted = "\"";
  for (const char c : text.substr(0, shown)) {
    const auto byte = static_cast<unsigned char>(c);
    quoted += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  if (shown < text.size()) quoted += "...";
  quoted += '"';
  return quoted;
}

// True for a pattern with hours and "mm" but no "nn": most likely "mm" meant the minutes.
bool LooksLikeMinutesAsMonth(std::string_view pattern) {
  const auto has = [pattern](char letter) {
    return pattern.find(letter) != std::string_view::npos ||
           pattern.find(static_cast<char>(letter - 'a' + 'A')) != std::string_view::npos;
  };
  return has('h') && has('m') && !has('n');
}

[[noreturn]] void ThrowTimeMismatch(std::int64_t lineIndex, std::int32_t timeField,
                                    std::string_view field, std::string_view pattern) {
  std::string text = "Line " + std::to_string(lineIndex + 1) +
                     " of the log (the first line being 1), field " + std::to_string(timeField) +
                     " (the first field being 0): " + Quoted(field) +
                     " does not fit the time pattern " + Quoted(pattern) + ".";
  if (LooksLikeMinutesAsMonth(pattern))
    text += " In a time pattern the minutes are nn; mm is the month.";
  throw AnalysisError(text);
}

}  // namespace

void ReadUserDescribedLog(std::string_view log, const FormatDefinition& definition,
                          const AnalysisOptions& options, LogSink& sink) {
  // Lines 0 and 1 must give a character each: an empty one describes no separator.
  if (!definition.fieldSeparator || !definition.decimalSeparator) {
    sink.Message(msg::kUnknownFormat);
    return;
  }
  LogLayout def;
  def.fieldSeparator = *definition.fieldSeparator;
  def.decimalSeparator = *definition.decimalSeparator;
  def.firstLine = definition.firstLine.value_or(def.firstLine);
  def.fieldFloor = definition.fieldFloor.value_or(def.fieldFloor);
  def.timePattern = definition.timePattern;
  def.timeField = definition.timeField.value_or(def.timeField);
  def.cells = definition.cells.value_or(def.cells);
  def.factor = definition.factor.value_or(def.factor);
  def.voltageField = definition.voltageField.value_or(def.voltageField);

  if (!HasLines(log, std::int64_t{def.firstLine} + kMinSamples)) {
    sink.Message(msg::kInsufficientData);
    return;
  }
  if (def.firstLine < 1 || def.cells < 1) {
    sink.Message(msg::kUnknownFormat);
    return;
  }
  LineReader reader(log);
  reader.Skip(static_cast<std::size_t>(def.firstLine));
  std::string_view line;
  reader.Next(line);
  const auto fieldCount = std::count(line.begin(), line.end(), def.fieldSeparator) + 1;
  if (fieldCount < std::int64_t{def.fieldFloor} + 1) {
    sink.Message(msg::kUnknownFormat);
    return;
  }
  sink.Message(msg::kGotFormatDefinition);
  sink.BlankLine();

  // The first data line is both the line tested above and the first sample.
  const TimePattern timePattern(def.timePattern);
  sink.NameVehicle(std::string(msg::kFormatDefinitionFileName));
  sink.Times(timePattern.HasDate() ? TimeKind::kCalendar : TimeKind::kTimeOfDay);
  sink.StartPack(def.cells);
  sink.MarkFlying();  // every described log counts as flown
  sink.Reserve(LinesLeftGuess(log.size() - reader.Position() + line.size(), line.size()));
  std::int64_t lineIndex = def.firstLine;
  bool anySample = false;
  // Lines are found and split in one pass when the needed fields come early in the line (as
  // they do); far-off fields are looked up one by one, so that a damaged line of millions of
  // separators costs no memory.
  const std::int32_t lastField = std::max(def.timeField, def.voltageField);
  const bool split = lastField >= 0 && lastField < kMaxSplitFields;
  const std::size_t neededFields = split ? static_cast<std::size_t>(lastField) + 1 : 0;
  // Each reading thread has its own copy of what it needs: nothing it reads per line shares
  // memory with what the tracking writes.
  const LineSampleReader sampleReader(def, timePattern, neededFields);
  const auto take = [&](const LineSample& s) {
    if (!s.empty) {
      anySample = true;
      if (!s.time) ThrowTimeMismatch(lineIndex, def.timeField, s.timeText, def.timePattern);
      PackSample sample;
      sample.time = *s.time;
      sample.voltage = s.voltage;
      sink.Add(sample);
    }
    ++lineIndex;
  };
  // Damaged lines at the end are no samples (see WithoutDamagedEnd): a sample line's time fits
  // the pattern, and where the voltage comes after the time, the line is not cut inside it.
  // (A time after the voltage may be a short one written without leading zeros.)
  const auto isSample = [&](std::string_view l, std::string_view) {
    if (!timePattern.Read(FieldAtIndex(l, def.fieldSeparator, def.timeField))) return false;
    return def.timeField < 0 || def.voltageField <= def.timeField ||
           !EndsInsideTimeStamp(l, def.fieldSeparator, static_cast<std::size_t>(def.timeField),
                                timePattern);
  };
  const std::string_view samples = WithoutDamagedEnd(TextFromLine(log, line), line, isSample);
  if (!split) {
    // Far-off fields are looked up one by one, line after line.
    LineReader lines(samples);
    while (lines.Next(line)) take(sampleReader.FromLine(line));
  } else {
    // The lines are found, split and read in blocks, on two threads where there are two.
    ForEachLineRecord<LineSample>(
        samples, ReaderThreads(options.readerThreads), kLineBlockBytes,
        [&sampleReader] { return sampleReader; }, take);
  }
  // Only empty lines from F on: no sample, nothing to summarise.
  if (!anySample) {
    sink.Message(msg::kInsufficientData);
    return;
  }

  const DateTime end = sink.PackTime();
  sink.FinishPack();
  sink.End(end, TimeText::kTimeOnly);
  sink.BlankLine();
  // The minimum voltage is written with the log's own decimal separator.
  sink.WriteFlights(FlightClosing::kSummary, def.decimalSeparator);
}

namespace {

// The definition file is read anew for every log, so that an edit takes effect at once.
void ReadUserDescribed(std::string_view log, LogFormat, const AnalysisOptions& options,
                       LogSink& sink) {
  ReadUserDescribedLog(log, ParseFormatDefinition(ReadTextFile(options.formatDefinitionPath)),
                       options, sink);
}

}  // namespace

// Never recognised by content: a valid definition file beside the program chooses it.
extern const LogReader kUserDescribedReader{LogFormat::kUserDescribed, nullptr, ReadUserDescribed};

}  // namespace zelvana
