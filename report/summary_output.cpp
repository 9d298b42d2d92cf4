/*
 * Turns one summary row into a CSV record or a JSON object. Both writers take the same typed cells
 * from Cells and differ only in how they write a value; a cell without one becomes an empty field
 * or null. Cells has to keep the column order of SummaryColumns, or the CSV header no longer fits
 * its records. JSON objects are joined by JsonArrayWriter, which needs End after the last Element.
 */
#include "report/summary_output.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/escaped_text.h"
#include "report/flight_figures.h"
#include "report/json.h"

namespace zelvana {
namespace {

using Json = nlohmann::ordered_json;

// One cell of a row: no value, a whole number, a real number or a text.
struct Cell {
  // Only a view, so it needs text that outlives the cell, such as a literal or a key in
  // kFlightFigures.
  std::string_view key;
  FigureValue value;
};

// A text cell; an empty text is no value, except in the columns that are always texts.
Cell TextCell(std::string_view key, std::string text, bool alwaysText = false) {
  if (text.empty() && !alwaysText) return {key, {}};
  return {key, std::move(text)};
}

Cell FigureCell(const FlightFigure& figure, const SummaryRow& row) {
  // Handled before the test for a flight, because a row without one can still carry a verdict text
  // for its log.
  if (figure.kind == FigureKind::kVerdict)
    return TextCell(figure.summaryKey, std::string(row.VerdictText()), true);
  if (!row.flight) return {figure.summaryKey, {}};
  FigureValue value = ValueOf(figure, *row.flight);
  // Times arrive as days and leave as ISO text. A time that is not finite gives an empty text,
  // which TextCell turns into no value.
  if (const auto* days = std::get_if<double>(&value); days && figure.kind == FigureKind::kTime)
    return TextCell(figure.summaryKey, IsoTimeText(*days, row.timeKind));
  if (auto* text = std::get_if<std::string>(&value))
    return TextCell(figure.summaryKey, std::move(*text));
  return {figure.summaryKey, std::move(value)};
}

// The row's cells in column order. The texts that come from file names and logs are escaped:
// the table is valid UTF-8, and different names stay different.
std::vector<Cell> Cells(const SummaryRow& row) {
  std::vector<Cell> cells = {TextCell("file", EscapedText(row.file), true),
                             TextCell("format", row.format, true),
                             TextCell("vehicle", EscapedText(row.vehicle), true)};
  // The figure table is walked once per place, which puts the error column between the two groups.
  for (const SummaryPlace place : {SummaryPlace::kBeforeError, SummaryPlace::kAfterError}) {
    if (place == SummaryPlace::kAfterError)
      cells.push_back(TextCell("error", EscapedText(row.error)));
    for (const FlightFigure& figure : kFlightFigures)
      if (figure.place == place && !figure.summaryKey.empty())
        cells.push_back(FigureCell(figure, row));
  }
  return cells;
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // An inner quote is written twice: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string NumberText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0.0) return "0";  // also for -0
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::string CsvHeader() {
  std::string line;
  for (const std::string_view column : SummaryColumns()) {
    if (!line.empty()) line += ',';
    line += column;
  }
  return line + "\r\n";
}

std::string CsvRecord(const SummaryRow& row) {
  std::string line;
  for (const Cell& cell : Cells(row)) {
    if (!line.empty()) line += ',';
    // A cell without a value matches none of the types and adds nothing, leaving an empty field.
    if (const auto* whole = std::get_if<std::int64_t>(&cell.value))
      line += std::to_string(*whole);
    else if (const auto* real = std::get_if<double>(&cell.value))
      line += NumberText(*real);
    else if (const auto* text = std::get_if<std::string>(&cell.value))
      line += CsvField(*text);
  }
  return line + "\r\n";
}

std::string JsonRecord(const SummaryRow& row) {
  Json json;
  for (const Cell& cell : Cells(row)) {
    // Indexing creates the key with null, so a cell without a value still appears in the object.
    Json& value = json[std::string(cell.key)];
    if (const auto* whole = std::get_if<std::int64_t>(&cell.value))
      value = *whole;
    else if (const auto* real = std::get_if<double>(&cell.value))
      value = *real;
    else if (const auto* text = std::get_if<std::string>(&cell.value))
      value = *text;
  }
  return JsonText(json);
}

std::string JsonArrayWriter::Element(std::string_view json) {
  // The separator goes before an element, so the caller need not know which one is last: two
  // elements give "[", a, ",", b, and End adds "]".
  std::string text = any_ ? ",\n" : "[\n";
  any_ = true;
  return text.append(json);
}

std::string JsonArrayWriter::End() const { return any_ ? "\n]\n" : "[]\n"; }

}  // namespace zelvana
