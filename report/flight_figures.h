// The figures of one flight that the summary table and the flight history list, each once: its
// summary column, its history column, the FlightRecord field it is read from and what kind of
// value it is. The summary's CSV and JSON, the history's columns and migrations go over this
// table; adding a figure is one row here (and its estimate).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/flight_record.h"
#include "model/verdict.h"

namespace zelvana {

// What a figure is, and so how the outputs write it.
enum class FigureKind : std::int8_t {
  kReal,         // double, NaN where unknown; the summary rounds it to thousandths
  kTime,         // DateTime, NaN where unknown; the summary writes ISO 8601 by the log's time kind
  kWhole,        // std::int32_t, or std::optional<std::int32_t> (nullopt where unknown)
  kCount,        // std::int32_t, 0 where unknown
  kCellsSource,  // CellCountSource: its name, only where the cell count is known
  kVerdict,      // FlightVerdict: its text
};

// Where a figure's summary column stands. The error column came after the first figures, and
// the figures added later follow it, so that readers of the columns by position keep working.
enum class SummaryPlace : std::int8_t { kBeforeError, kAfterError };

using FigureField = std::variant<double FlightRecord::*, std::int32_t FlightRecord::*,
                                 std::optional<std::int32_t> FlightRecord::*,
                                 CellCountSource FlightRecord::*, FlightVerdict FlightRecord::*>;

struct FlightFigure {
  std::string_view summaryKey;     // its column in the summary table; empty: not listed there
  std::string_view historyColumn;  // its column in the history's flights table; empty: not kept
  int historyVersion;              // the history's schema version that added the column
  FigureKind kind;
  FigureField field;
  SummaryPlace place = SummaryPlace::kBeforeError;
};

// In the summary's column order. A figure added later: its summary column after the error, its
// history column added by a schema version after the newest one here (the history adds the
// column when it opens an older history; flights recorded before leave it unknown).
inline constexpr FlightFigure kFlightFigures[] = {
    {"cells", "cells", 1, FigureKind::kCount, &FlightRecord::cells},
    {"cellsSource", "", 0, FigureKind::kCellsSource, &FlightRecord::cellsSource},
    // The history keeps the segment as part of its key, beside the figures.
    {"segment", "", 0, FigureKind::kWhole, &FlightRecord::segment},
    {"begin", "begin_days", 1, FigureKind::kTime, &FlightRecord::begin},
    {"end", "end_days", 1, FigureKind::kTime, &FlightRecord::end},
    {"flightSeconds", "flight_seconds", 1, FigureKind::kReal, &FlightRecord::flightSeconds},
    {"minimumVoltage", "minimum_voltage", 1, FigureKind::kReal, &FlightRecord::minimumVoltage},
    {"dischargeSeconds", "discharge_seconds", 1, FigureKind::kWhole,
     &FlightRecord::dischargeSeconds},
    {"verdict", "verdict", 1, FigureKind::kVerdict, &FlightRecord::verdict},
    {"resistanceMilliohm", "resistance_mohm", 1, FigureKind::kReal,
     &FlightRecord::resistanceMilliohm},
    {"usedMah", "used_mah", 1, FigureKind::kReal, &FlightRecord::usedMah},
    {"", "used_wh", 1, FigureKind::kReal, &FlightRecord::usedWh},
    {"capacityMah", "capacity_mah", 3, FigureKind::kReal, &FlightRecord::capacityMah,
     SummaryPlace::kAfterError},
    {"", "rated_mah", 3, FigureKind::kReal, &FlightRecord::ratedCapacityMah},
    {"stateOfHealthPercent", "state_of_health", 3, FigureKind::kReal,
     &FlightRecord::stateOfHealthPercent, SummaryPlace::kAfterError},
};

// The newest history schema version that added a figure's column.
constexpr int NewestFigureColumnVersion() {
  int newest = 0;
  for (const FlightFigure& figure : kFlightFigures)
    if (!figure.historyColumn.empty()) newest = std::max(newest, figure.historyVersion);
  return newest;
}

// Each row's field has the type its kind reads.
constexpr bool FieldFitsKind(const FlightFigure& figure) {
  switch (figure.kind) {
    case FigureKind::kReal:
    case FigureKind::kTime:
      return std::holds_alternative<double FlightRecord::*>(figure.field);
    case FigureKind::kWhole:
      return std::holds_alternative<std::int32_t FlightRecord::*>(figure.field) ||
             std::holds_alternative<std::optional<std::int32_t> FlightRecord::*>(figure.field);
    case FigureKind::kCount:
      return std::holds_alternative<std::int32_t FlightRecord::*>(figure.field);
    case FigureKind::kCellsSource:
      return std::holds_alternative<CellCountSource FlightRecord::*>(figure.field);
    case FigureKind::kVerdict:
      return std::holds_alternative<FlightVerdict FlightRecord::*>(figure.field);
  }
  return false;
}
static_assert(std::all_of(std::begin(kFlightFigures), std::end(kFlightFigures), FieldFitsKind));

// A figure's value: none where it is unknown, a whole number, a real number (days for a time)
// or a text (the verdict's, the cell count source's name).
using FigureValue = std::variant<std::monostate, std::int64_t, double, std::string>;

FigureValue ValueOf(const FlightFigure& figure, const FlightRecord& flight);
// Sets the figure in `flight` from a value of the kind ValueOf gives (none: unknown).
void SetValue(const FlightFigure& figure, FlightRecord& flight, const FigureValue& value);

}  // namespace zelvana
