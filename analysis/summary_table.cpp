/*
 * Turns one batch item into rows of the summary table. A skipped entry gives none, and a log
 * without segments gives a single row that carries its error or a verdict text for the whole log.
 * Otherwise each segment gets a row that repeats the log's own columns and adds the segment's
 * figures, with the real-valued ones rounded.
 */
#include "analysis/summary_table.h"

#include <cmath>
#include <cstdio>

#include "common/messages.h"
#include "model/verdict.h"
#include "report/flight_figures.h"

namespace zelvana {
namespace {

// Rounds to three decimals: 3.70449 becomes 3704.49, then 3704, then 3.704. NaN and the infinities
// all become the one missing value.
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
  // Taken by value, since the rounding writes into the record while the item is const.
  for (FlightRecord flight : result.flights) {
    for (const FlightFigure& figure : kFlightFigures)
      if (figure.kind == FigureKind::kReal) {
        double& value = flight.*std::get<double FlightRecord::*>(figure.field);
        value = Thousandths(value);
      }
    SummaryRow row = base;
    row.flight = std::move(flight);
    row.timeKind = result.timeKind;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zelvana
