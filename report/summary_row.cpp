/*
 * Supplies the column names of the summary table and the texts for times, cell-count sources and
 * verdict severity. The columns come from the same figure table and in the same two passes as the
 * cells of a row, so both must change together.
 */
#include "report/summary_row.h"

#include <cmath>
#include <cstdio>

#include "report/flight_figures.h"

namespace zelvana {
namespace {

// Milliseconds as ".250", or nothing for 0.
std::string Millis(int ms) {
  // Padded to three digits, so 7 gives ".007".
  if (ms == 0) return {};
  char text[8];
  std::snprintf(text, sizeof text, ".%03d", ms);
  return text;
}

}  // namespace

std::vector<std::string_view> SummaryColumns() {
  std::vector<std::string_view> columns = {"file", "format", "vehicle"};
  for (const SummaryPlace place : {SummaryPlace::kBeforeError, SummaryPlace::kAfterError}) {
    if (place == SummaryPlace::kAfterError) columns.push_back("error");
    for (const FlightFigure& figure : kFlightFigures)
      if (figure.place == place && !figure.summaryKey.empty()) columns.push_back(figure.summaryKey);
  }
  return columns;
}

std::string_view CellsSourceName(CellCountSource source) {
  switch (source) {
    case CellCountSource::kEstimated:
      return "estimated";
    case CellCountSource::kUser:
      return "user";
    case CellCountSource::kLog:
      break;
  }
  return "log";
}

std::string IsoTimeText(DateTime value, TimeKind kind) {
  if (!std::isfinite(value)) return {};
  if (kind == TimeKind::kSinceBoot) {
    const double ms = std::nearbyint(value * static_cast<double>(kMsPerDay));
    // Below this limit a double holds whole milliseconds exactly and the cast cannot overflow.
    if (!(std::fabs(ms) < 9.0e15)) return {};
    const auto whole = static_cast<long long>(ms);
    // The sign is written separately, because the division would lose it below one second: -500 ms
    // gives "-PT0.5S".
    const long long magnitude = whole < 0 ? -whole : whole;
    char text[48];
    std::snprintf(text, sizeof text, "%sPT%lld", whole < 0 ? "-" : "", magnitude / 1000);
    std::string out = text;
    // The remainder is not zero, so dropping zeros stops at a digit: 754250 ms gives "PT754.25S".
    if (magnitude % 1000 != 0) {
      std::snprintf(text, sizeof text, ".%03lld", magnitude % 1000);
      out += text;
      while (out.back() == '0') out.pop_back();
    }
    return out + "S";
  }
  // A value that cannot be decoded as a date gives an empty text.
  const std::optional<DateTimeParts> parts = DecodeDateTime(value);
  if (!parts) return {};
  char text[64];
  if (kind == TimeKind::kTimeOfDay) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts->hour, parts->minute, parts->second);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                  static_cast<long long>(parts->year), parts->month, parts->day, parts->hour,
                  parts->minute, parts->second);
  }
  return text + Millis(parts->millisecond);
}

std::optional<int> VerdictSeverity(const FlightVerdict& verdict) {
  if (!verdict.verdict) return std::nullopt;
  return RowOf(*verdict.verdict).severity;
}

}  // namespace zelvana
