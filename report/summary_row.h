// One row of the summary table of a batch (one summarised segment of a log, or a log without
// segments) with stable column names, and the texts its columns are made of; report/
// summary_output.h writes the rows as CSV or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "model/flight_record.h"
#include "model/verdict.h"

namespace zelvana {

// The columns in their order; the README explains each.
inline constexpr std::array<std::string_view, 17> kSummaryColumns = {"file",
                                                                     "format",
                                                                     "vehicle",
                                                                     "cells",
                                                                     "cellsSource",
                                                                     "segment",
                                                                     "begin",
                                                                     "end",
                                                                     "flightSeconds",
                                                                     "minimumVoltage",
                                                                     "dischargeSeconds",
                                                                     "verdict",
                                                                     "resistanceMilliohm",
                                                                     "usedMah",
                                                                     "error",
                                                                     "capacityMah",
                                                                     "stateOfHealthPercent"};

// One row. Texts are empty and numbers NaN (or nullopt) where the log gives no value; real
// numbers are rounded to thousandths.
struct SummaryRow {
  std::string file;
  std::string format;  // FormatName of the log's format
  std::string vehicle;
  std::optional<std::int32_t> cells;
  std::string cellsSource;  // "log", "estimated" or "user"
  std::optional<std::int32_t> segment;
  std::string begin, end;  // ISO 8601 (see IsoTimeText)
  double flightSeconds = FlightRecord::kNoValue;
  double minimumVoltage = FlightRecord::kNoValue;  // volts
  std::optional<std::int32_t> dischargeSeconds;
  FlightVerdict verdict;  // the segment's verdict, or why it has none
  // A row without segment: why the log has no verdict (the protocol's last line, or that its
  // family grades no pack); empty for a log that could not be read.
  std::string logVerdictText;
  double resistanceMilliohm = FlightRecord::kNoValue;
  double usedMah = FlightRecord::kNoValue;
  std::string error;  // why the log could not be read (to its end); empty when it could
  // Appended after error so that readers of the older columns by position keep working.
  double capacityMah = FlightRecord::kNoValue;           // full to empty
  double stateOfHealthPercent = FlightRecord::kNoValue;  // capacity / rated capacity

  // The verdict column's text.
  std::string_view VerdictText() const {
    return logVerdictText.empty() ? verdict.Text() : std::string_view(logVerdictText);
  }
};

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
