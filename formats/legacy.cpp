// The comma-separated telemetry of the older Yuneec and Blade models (formats 1, 2 and 3).
// One pass over the buffer: lines and fields are views into it, one field vector is reused,
// and numbers and time stamps are read without locale or allocation.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/analyse_file.h"
#include "battery/battery.h"
#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"
#include "formats/analysers.h"
#include "formats/vehicles.h"

namespace zelvana {
namespace {

constexpr char kSeparator = ',';
constexpr std::size_t kDefaultModeColumn = 19;
// The flight-mode column is looked for from this field on.
constexpr std::size_t kFirstModeCandidate = 10;
// Voltages up to this value are no usable sample.
constexpr double kMinTrackedVoltage = 5.0;
constexpr double kDefaultVoltage = 5.0;
constexpr int kDefaultMode = 5;
constexpr int kVehicleTyphoonH = 5;
constexpr int kVehicleHPlus = 6;
constexpr int kHPlusMaxMode = 20;  // H Plus logs carry samples only below this mode
// The shortest line length assumed when reserving chart points.
constexpr std::size_t kMinLineGuess = 96;

std::string Concat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

// The column of the "f_mode" name in the header, or the default column.
std::size_t FlightModeColumn(std::string_view header) {
  std::vector<std::string_view> names;
  SplitFields(header, kSeparator, names);
  for (std::size_t i = kFirstModeCandidate; i < names.size(); ++i)
    if (names[i] == msg::fmodeid) return i;
  return kDefaultModeColumn;
}

// Splits `line` at every comma into `fields` like SplitFields, but stops after field `last`:
// the reader needs none beyond it. Sixteen bytes are compared at a time where the machine can.
void SplitUpTo(std::string_view line, std::size_t last, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* start = p;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(kSeparator);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      fields.emplace_back(start, static_cast<std::size_t>(at - start));
      if (fields.size() > last) return;
      start = at + 1;
      mask &= mask - 1;
    }
  }
#endif
  for (; p != end; ++p) {
    if (*p != kSeparator) continue;
    fields.emplace_back(start, static_cast<std::size_t>(p - start));
    if (fields.size() > last) return;
    start = p + 1;
  }
  fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

// A number as ParseReal reads it. Plain decimals such as "16.42" (sign, at most 15 digits,
// one separator, nothing else) take a short road with the same result: their digits form an
// integer below 2^53 and one division by an exact power of ten rounds correctly.
std::optional<double> ReadReal(std::string_view text, char decimal) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
      decimals += point;
      if (++digits > 15) return ParseReal(text, decimal);
    } else if (*p == decimal && !point) {
      point = true;
    } else {
      return ParseReal(text, decimal);
    }
  }
  if (digits == 0) return ParseReal(text, decimal);
  const double value = static_cast<double>(mantissa) / kPow10[decimals];
  return negative ? -value : value;
}

int IntOr(std::string_view text, int fallback) { return ParseInt(text).value_or(fallback); }

// Puts a warning marker at the first flagged sample in flight; later ones leave it there.
void MarkWarning(ChartModel& chart, MarkerLine& line, DateTime time) {
  if (chart.IsMarkerActive(line)) return;
  chart.SetMarkerPosition(line, time);
  chart.SetMarkerActive(line, true);
}

}  // namespace

void AnalyseLegacy(AnalysisWindow& window, LogBuffer& buffer, int logFormat) {
  ChartModel& chart = window.Chart1;
  const char decimal = window.decimalSeparator;
  AnalysisState current;
  AnalysisState previous;
  ResetState(current);
  ResetState(previous);

  LineReader reader(buffer.View());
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
  current.time = ParseTimeStamp(FieldOr(fields, 0), vehicle);

  switch (logFormat) {
    case kFormatHPlus:
      window.Write(Concat(msg::rsvtype, "Typhoon H+ / H3"));
      current.cells = 4;
      break;
    case kFormatH920Old:
      window.Write(Concat(msg::rsvtype, msg::rsoldfw));
      current.cells = 6;
      break;
    default:
      window.Write(Concat(msg::rsvtype, VehicleName(vehicle)));
      current.cells = CellsForVehicle(vehicle);
      break;
  }
  window.Write(Concat(msg::rscells, std::to_string(current.cells) + "S"));
  window.Write(Concat(msg::rszeit, FormatDateTime(current.time)));

  // Room for about one point per remaining line, judged by the first sample line, so the
  // series do not grow step by step through a long log. Short first lines do not count for
  // less than kMinLineGuess bytes, so an odd line cannot make the guess huge.
  const std::size_t lineGuess = std::max(firstLine.size() + 1, kMinLineGuess);
  const std::size_t pointGuess = (buffer.Size() - reader.Position()) / lineGuess + 1;
  chart.VoltSerie.points.reserve(chart.VoltSerie.points.size() + pointGuess);
  chart.CapacitySerie.points.reserve(chart.CapacitySerie.points.size() + pointGuess);

  const bool hPlus = logFormat == kFormatHPlus;
  const std::size_t lastColumn = hPlus ? std::max<std::size_t>(3, modeColumn + 2) : modeColumn + 3;
  do {
    if (line.empty()) continue;
    SplitUpTo(line, lastColumn, fields);
    current.time = ParseTimeStamp(FieldOr(fields, 0), vehicle);
    current.voltage = 0.0;
    const int mode = IntOr(FieldOr(fields, modeColumn), kDefaultMode);
    if (hPlus) {
      // H Plus logs give the remaining capacity themselves; no rule and no warning flags.
      vehicle = IntOr(FieldOr(fields, modeColumn + 2), 0);
      if (vehicle == kVehicleTyphoonH && mode < kHPlusMaxMode) {
        current.voltage = ReadReal(FieldOr(fields, 2), decimal).value_or(kDefaultVoltage);
        current.capacity = ReadReal(FieldOr(fields, 3), decimal).value_or(0.0);
        if (IsFlightMode(kVehicleHPlus, mode)) current.flightDetected = true;
      }
    } else {
      current.voltage = ReadReal(FieldOr(fields, 2), decimal).value_or(kDefaultVoltage);
      const int flags = IntOr(FieldOr(fields, modeColumn + 3), 0);
      ApplyConversionRule(window, current);
      if (IsFlightMode(vehicle, mode)) {
        current.flightDetected = true;
        if (flags & 1) MarkWarning(chart, chart.lineVW1, current.time);
        if (flags & 2) MarkWarning(chart, chart.lineVW2, current.time);
      }
    }
    if (current.voltage > kMinTrackedVoltage) {
      TrackSample(window, current, previous);
      previous = current;
      // A pack back above 98 % of its highest cell voltage after the threshold is a fresh
      // pack: the next tracked sample starts a new segment.
      if (current.state == 3 && static_cast<long double>(current.voltage) >
                                    current.maxCellVoltage * 0.98L * current.cells)
        ++current.segment;
    }
  } while (reader.Next(line));

  chart.SetMarkerPosition(chart.lineUmin, static_cast<double>(current.cells * 3.3L));
  window.Write(Concat(msg::rsezeit, FormatDateTime(current.time)));
  window.Write("");
  std::vector<std::string> summary;
  WriteSummary(window, summary, false, current);
  for (std::string& s : summary) window.Write(std::move(s));
}

}  // namespace zelvana
