/*
 * Carries a figure between a FlightRecord and a FigureValue, in both directions. ValueOf and
 * SetValue visit the row's member pointer and branch at compile time on the field's type, so a
 * type added to FigureField has to be handled in both. An unknown figure travels as the empty
 * value, which SetValue turns back into the field's own mark for it, such as NaN, 0 or nullopt.
 */
#include "report/flight_figures.h"

#include <cmath>

#include "report/summary_row.h"

namespace zelvana {
namespace {

double NumberOf(const FigureValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return FlightRecord::kNoValue;
}

// A real is rounded to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives
// -3. NaN and infinities count as unknown.
std::optional<std::int32_t> WholeOf(const FigureValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<std::int32_t>(*i);
  if (const auto* d = std::get_if<double>(&value); d && std::isfinite(*d))
    return static_cast<std::int32_t>(std::llround(*d));
  return std::nullopt;
}

std::string_view TextOf(const FigureValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

// Compares with the names CellsSourceName writes, so reading follows any change to them. Text that
// matches none gives kLog.
CellCountSource CellsSourceFromName(std::string_view name) {
  for (const CellCountSource source :
       {CellCountSource::kLog, CellCountSource::kEstimated, CellCountSource::kUser})
    if (CellsSourceName(source) == name) return source;
  return CellCountSource::kLog;
}

}  // namespace

FigureValue ValueOf(const FlightFigure& figure, const FlightRecord& flight) {
  return std::visit(
      [&](auto field) -> FigureValue {
        const auto& value = flight.*field;
        using Type = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Type, double>) {
          if (std::isfinite(value)) return value;
          return {};
        } else if constexpr (std::is_same_v<Type, std::int32_t>) {
          // Only a kCount takes 0 for unknown; a kWhole of the same type, such as the segment,
          // keeps its 0.
          if (figure.kind == FigureKind::kCount && value <= 0) return {};
          return std::int64_t{value};
        } else if constexpr (std::is_same_v<Type, std::optional<std::int32_t>>) {
          if (value) return std::int64_t{*value};
          return {};
        } else if constexpr (std::is_same_v<Type, CellCountSource>) {
          if (flight.cells <= 0) return {};  // no count, so no source either
          return std::string(CellsSourceName(value));
        } else {
          // With neither verdict nor reason this is an empty string, not the empty value.
          return std::string(value.Text());
        }
      },
      figure.field);
}

void SetValue(const FlightFigure& figure, FlightRecord& flight, const FigureValue& value) {
  std::visit(
      [&](auto field) {
        auto& target = flight.*field;
        using Type = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Type, double>) {
          target = NumberOf(value);
        } else if constexpr (std::is_same_v<Type, std::int32_t>) {
          target = WholeOf(value).value_or(0);
        } else if constexpr (std::is_same_v<Type, std::optional<std::int32_t>>) {
          target = WholeOf(value);
        } else if constexpr (std::is_same_v<Type, CellCountSource>) {
          target = CellsSourceFromName(TextOf(value));
        } else {
          target = FlightVerdictFromText(TextOf(value));
        }
      },
      figure.field);
}

}  // namespace zelvana
