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

}  // namespace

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
        base.logVerdictText = last;
      else
        base.logVerdictText = kNoVerdictForFamily;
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
