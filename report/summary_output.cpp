#include "report/summary_output.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/escaped_text.h"
#include "report/json.h"

namespace zelvana {
namespace {

using Json = nlohmann::ordered_json;

std::string IntText(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

Json IntJson(const std::optional<std::int32_t>& value) { return value ? Json(*value) : Json(); }
Json NumberJson(double value) { return std::isfinite(value) ? Json(value) : Json(); }
Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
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
  for (const std::string_view column : kSummaryColumns) {
    if (!line.empty()) line += ',';
    line += column;
  }
  return line + "\r\n";
}

std::string CsvRecord(const SummaryRow& row) {
  // The texts that come from file names and logs are escaped: the table is valid UTF-8, and
  // different names stay different.
  const std::string fields[] = {EscapedText(row.file),
                                row.format,
                                EscapedText(row.vehicle),
                                IntText(row.cells),
                                row.cellsSource,
                                IntText(row.segment),
                                row.begin,
                                row.end,
                                NumberText(row.flightSeconds),
                                NumberText(row.minimumVoltage),
                                IntText(row.dischargeSeconds),
                                std::string(row.VerdictText()),
                                NumberText(row.resistanceMilliohm),
                                NumberText(row.usedMah),
                                EscapedText(row.error),
                                NumberText(row.capacityMah),
                                NumberText(row.stateOfHealthPercent)};
  static_assert(std::size(fields) == kSummaryColumns.size());
  std::string line;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::string JsonRecord(const SummaryRow& row) {
  Json json;
  json["file"] = EscapedText(row.file);
  json["format"] = row.format;
  json["vehicle"] = EscapedText(row.vehicle);
  json["cells"] = IntJson(row.cells);
  json["cellsSource"] = TextOrNull(row.cellsSource);
  json["segment"] = IntJson(row.segment);
  json["begin"] = TextOrNull(row.begin);
  json["end"] = TextOrNull(row.end);
  json["flightSeconds"] = NumberJson(row.flightSeconds);
  json["minimumVoltage"] = NumberJson(row.minimumVoltage);
  json["dischargeSeconds"] = IntJson(row.dischargeSeconds);
  json["verdict"] = row.VerdictText();
  json["resistanceMilliohm"] = NumberJson(row.resistanceMilliohm);
  json["usedMah"] = NumberJson(row.usedMah);
  json["error"] = TextOrNull(EscapedText(row.error));
  json["capacityMah"] = NumberJson(row.capacityMah);
  json["stateOfHealthPercent"] = NumberJson(row.stateOfHealthPercent);
  return JsonText(json);
}

std::string JsonArrayWriter::Element(std::string_view json) {
  std::string text = any_ ? ",\n" : "[\n";
  any_ = true;
  return text.append(json);
}

std::string JsonArrayWriter::End() const { return any_ ? "\n]\n" : "[]\n"; }

}  // namespace zelvana
