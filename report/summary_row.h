// One row of the summary table of a batch (one summarised segment of a log, or a log without
// segments) with stable column names, and the texts its columns are made of; report/
// summary_output.h writes the rows as CSV or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "model/flight_record.h"
#include "model/verdict.h"

namespace zelvana {

// One row. A summarised segment has its flight's figures, real numbers rounded to thousandths;
// a log without segments has none. The columns are file, format and vehicle, the figures of
// kFlightFigures that the summary lists (report/flight_figures.h), with error between the older
// and the newer figures; the README explains each.
struct SummaryRow {
  std::string file;
  std::string format;  // FormatName of the log's format
  std::string vehicle;
  std::optional<FlightRecord> flight;
  TimeKind timeKind = TimeKind::kCalendar;  // how the flight's begin and end are written
  // A row without segment: why the log has no verdict (the protocol's last line, or that its
  // family grades no pack); empty for a log that could not be read.
  std::string logVerdictText;
  std::string error;  // why the log could not be read (to its end); empty when it could

  // The verdict column's text.
  std::string_view VerdictText() const {
    if (!logVerdictText.empty() || !flight) return logVerdictText;
    return flight->verdict.Text();
  }
  std::optional<std::int32_t> Segment() const {
    return flight ? std::optional(flight->segment) : std::nullopt;
  }
};

// The columns in their order.
std::vector<std::string_view> SummaryColumns();

// The verdict column of a log family that grades no pack.
inline constexpr std::string_view kNoVerdictForFamily = "No battery verdict for this log family.";

// A time as ISO 8601 text: "2019-06-15T10:12:03" for a date and time, "10:12:03" for a time of
// day, "PT754.25S" (a duration) for the time since boot; milliseconds are added where there
// are any ("10:12:03.250"). Empty for NaN and infinities.
std::string IsoTimeText(DateTime value, TimeKind kind);

// The name of a cell-count source as the table writes it.
std::string_view CellsSourceName(CellCountSource source);

// How bad a verdict is: 0 Good, 1 Needs observation, 2 Critical, 3 Waste!; nullopt where there
// is none.
std::optional<int> VerdictSeverity(const FlightVerdict& verdict);

}  // namespace zelvana
