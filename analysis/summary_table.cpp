#include "analysis/summary_table.h"

#include <cmath>
#include <cstdio>

#include "common/messages.h"
#include "model/verdict.h"

namespace zelvana {
namespace {

double Thousandths(double value) {
  return std::isfinite(value) ? std::nearbyint(value * 1000.0) / 1000.0 : FlightRecord::kNoValue;
}

// The last line of the protocol that is not empty.
std::string_view LastLine(const std::vector<std::string>& protocol) {
  for (auto line = protocol.rbegin(); line != protocol.rend(); ++line)
    if (!line->empty()) return *line;
  return {};
}

// Milliseconds as ".250", or nothing for 0.
std::string Millis(int ms) {
  if (ms == 0) return {};
  char text[8];
  std::snprintf(text, sizeof text, ".%03d", ms);
  return text;
}

}  // namespace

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
    if (!(std::fabs(ms) < 9.0e15)) return {};
    const auto whole = static_cast<long long>(ms);
    const long long magnitude = whole < 0 ? -whole : whole;
    char text[48];
    std::snprintf(text, sizeof text, "%sPT%lld", whole < 0 ? "-" : "", magnitude / 1000);
    std::string out = text;
    if (magnitude % 1000 != 0) {
      std::snprintf(text, sizeof text, ".%03lld", magnitude % 1000);
      out += text;
      while (out.back() == '0') out.pop_back();
    }
    return out + "S";
  }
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

std::optional<int> VerdictSeverity(std::string_view verdict) {
  const std::optional<Verdict> graded = VerdictFromText(verdict);
  if (!graded) return std::nullopt;
  return RowOf(*graded).severity;
}

std::vector<SummaryRow> SummaryRows(const BatchItem& item) {
  if (item.entry.kind == BatchEntry::Kind::kSkipped) return {};
  const AnalysisResult& result = item.result;
  SummaryRow base;
  base.file = item.entry.path;
  base.format = FormatName(item.format);
  base.vehicle = result.vehicle;
  base.error = item.error.value_or("");
  if (result.flights.empty()) {
    if (!item.error) {
      const std::string_view last = LastLine(result.protocol);
      if (item.format == LogFormat::kUnknown || last == msg::kInsufficientData ||
          last == msg::kNoPackVoltage)
        base.verdict = last;
      else
        base.verdict = kNoVerdictForFamily;
    }
    return {base};
  }
  std::vector<SummaryRow> rows;
  for (const FlightRecord& flight : result.flights) {
    SummaryRow row = base;
    if (flight.cells > 0) {
      row.cells = flight.cells;
      row.cellsSource = CellsSourceName(flight.cellsSource);
    }
    row.segment = flight.segment;
    row.begin = IsoTimeText(flight.begin, result.timeKind);
    row.end = IsoTimeText(flight.end, result.timeKind);
    row.flightSeconds = Thousandths(flight.flightSeconds);
    row.minimumVoltage = Thousandths(flight.minimumVoltage);
    row.dischargeSeconds = flight.dischargeSeconds;
    row.verdict = flight.verdict;
    row.resistanceMilliohm = Thousandths(flight.resistanceMilliohm);
    row.usedMah = Thousandths(flight.usedMah);
    row.capacityMah = Thousandths(flight.capacityMah);
    row.stateOfHealthPercent = Thousandths(flight.stateOfHealthPercent);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zelvana
