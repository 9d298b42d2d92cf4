// Logs described by the user's definition file "FormatDefs.txt": nine lines giving the field
// separator, the decimal separator, the first data line, a field floor, a time pattern, the time
// field, the cell count, a voltage factor and the voltage field.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyse_file.h"
#include "battery/battery.h"
#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"
#include "formats/analysers.h"
#include "formats/reader_support.h"
#include "formats/vehicles.h"

namespace zelvana {
namespace {

constexpr std::size_t kDefinitionLines = 9;
constexpr std::int64_t kMinSamples = 21;
constexpr std::size_t kShownFieldLength = 60;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// What the definition file says. The number lines fall back to these values when they no
// longer hold a whole number (the file was edited after the run's acceptance test).
struct Definition {
  char fieldSeparator = ',';
  char decimalSeparator = '.';
  std::int32_t firstLine = 1;     // F
  std::int32_t fieldFloor = 2;    // N
  std::string timePattern;        // P
  std::int32_t timeField = 0;     // T
  std::int32_t cells = 4;         // C
  std::int32_t factor = 1;        // K
  std::int32_t voltageField = 1;  // V
};

// Sets the window's decimal separator for the analyser's duration and puts the one found on
// entry back on every way out.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(AnalysisWindow& window)
      : window_(window), saved_(window.decimalSeparator) {}
  ~DecimalSeparatorScope() { window_.decimalSeparator = saved_; }
  DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
  DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

 private:
  AnalysisWindow& window_;
  char saved_;
};

std::int32_t NumberOr(std::string_view line, std::int32_t fallback) {
  return ParseInt(line).value_or(fallback);
}

// Field `index` of a line; a negative index or a missing field is empty text. Only the needed
// fields are looked up, so a damaged line of millions of separators costs no memory.
std::string_view FieldAtIndex(std::string_view line, char separator, std::int32_t index) {
  return index < 0 ? std::string_view{} : FieldAt(line, separator, static_cast<std::size_t>(index));
}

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

void AnalyseCustom(AnalysisWindow& window, LogBuffer& buffer) {
  DecimalSeparatorScope separatorScope(window);
  AnalysisState current, previous;
  ResetState(current);
  ResetState(previous);
  current.flightDetected = true;  // every described log counts as flown

  const std::string definitionText = ReadTextFile(window.formatDefsPath);
  // Editors on Windows may start a UTF-8 file with a byte-order mark; it is no separator.
  std::string_view definitionView = definitionText;
  if (definitionView.starts_with(kUtf8Bom)) definitionView.remove_prefix(kUtf8Bom.size());
  const std::vector<std::string_view> lines = SplitLines(definitionView);
  // Lines 0 and 1 must give a character each: an empty one describes no separator.
  if (lines.size() < kDefinitionLines || lines[0].empty() || lines[1].empty()) {
    window.Write(std::string(msg::errunknown));
    return;
  }
  Definition def;
  def.fieldSeparator = lines[0].front();
  def.decimalSeparator = lines[1].front();
  window.decimalSeparator = def.decimalSeparator;
  def.firstLine = NumberOr(lines[2], def.firstLine);
  def.fieldFloor = NumberOr(lines[3], def.fieldFloor);
  def.timePattern = std::string(Trim(lines[4]));
  def.timeField = NumberOr(lines[5], def.timeField);
  def.cells = NumberOr(lines[6], def.cells);
  def.factor = NumberOr(lines[7], def.factor);
  def.voltageField = NumberOr(lines[8], def.voltageField);
  current.cells = def.cells;

  const std::string_view log = buffer.View();
  if (!HasLines(log, std::int64_t{def.firstLine} + kMinSamples)) {
    window.Write(std::string(msg::rsnodata));
    return;
  }
  if (def.firstLine < 1 || def.cells < 1) {
    window.Write(std::string(msg::errunknown));
    return;
  }
  LineReader reader(log);
  reader.Skip(static_cast<std::size_t>(def.firstLine));
  std::string_view line;
  reader.Next(line);
  const auto fieldCount = std::count(line.begin(), line.end(), def.fieldSeparator) + 1;
  if (fieldCount < std::int64_t{def.fieldFloor} + 1) {
    window.Write(std::string(msg::errunknown));
    return;
  }
  window.Write(std::string(msg::rsformatdef));
  window.Write("");

  // The first data line is both the line tested above and the first sample.
  const TimePattern timePattern(def.timePattern);
  const std::size_t bytesLeft = log.size() - reader.Position() + line.size();
  ReserveSeries(window.Chart1.VoltSerie, bytesLeft, line.size());
  ReserveSeries(window.Chart1.CapacitySerie, bytesLeft, line.size());
  std::int64_t lineIndex = def.firstLine;
  bool anySample = false;
  do {
    if (!line.empty()) {  // an empty line is no sample
      anySample = true;
      const std::string_view timeText = FieldAtIndex(line, def.fieldSeparator, def.timeField);
      const auto time = timePattern.Read(timeText);
      if (!time) ThrowTimeMismatch(lineIndex, def.timeField, timeText, def.timePattern);
      current.time = *time;
      current.voltage =
          ParseReal(FieldAtIndex(line, def.fieldSeparator, def.voltageField), def.decimalSeparator)
              .value_or(0.0) *
          def.factor;
      ApplyConversionRule(window, current);
      TrackSample(window, current, previous);
      previous = current;
    }
    ++lineIndex;
  } while (reader.Next(line));
  // Only empty lines from F on: no sample, nothing to summarise.
  if (!anySample) {
    window.Write(std::string(msg::rsnodata));
    return;
  }

  window.Chart1.SetMarkerPosition(window.Chart1.lineUmin,
                                  static_cast<double>(VoltageDropThreshold(def.cells)));
  window.Write(std::string(msg::rsezeit) + FormatTime(current.time));
  window.Write("");

  // The summary is written while the definition's decimal separator is still in force.
  std::vector<std::string> summary;
  WriteSummary(window, summary, false, current);
  for (std::string& summaryLine : summary) window.Write(std::move(summaryLine));
}

}  // namespace zelvana
