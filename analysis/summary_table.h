// The summary table of a batch: one row per summarised segment of each log (one row for a log
// without segments), with stable column names that zelvana-cli writes as CSV or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/batch.h"
#include "common/datetime.h"
#include "model/flight_record.h"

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
  std::string verdict;  // the verdict text, or why there is none
  double resistanceMilliohm = FlightRecord::kNoValue;
  double usedMah = FlightRecord::kNoValue;
  std::string error;  // why the log could not be read (to its end); empty when it could
  // Appended after error so that readers of the older columns by position keep working.
  double capacityMah = FlightRecord::kNoValue;           // full to empty
  double stateOfHealthPercent = FlightRecord::kNoValue;  // capacity / rated capacity
};

// The rows of one item: none for a skipped entry.
std::vector<SummaryRow> SummaryRows(const BatchItem& item);

// The verdict column of a log family that grades no pack.
inline constexpr std::string_view kNoVerdictForFamily = "No battery verdict for this log family.";

// A time as ISO 8601 text: "2019-06-15T10:12:03" for a date and time, "10:12:03" for a time of
// day, "PT754.25S" (a duration) for the time since boot; milliseconds are added where there
// are any ("10:12:03.250"). Empty for NaN and infinities.
std::string IsoTimeText(DateTime value, TimeKind kind);

// The name of a cell-count source as the table writes it.
std::string_view CellsSourceName(CellCountSource source);

// How bad a verdict text is: 0 Good, 1 Needs observation, 2 Critical, 3 Waste!; nullopt for
// texts that grade nothing (the reasons why there is no verdict).
std::optional<int> VerdictSeverity(std::string_view verdict);

}  // namespace zelvana
