/*
 * Turns an analysis result into JSON, either as a document or directly as text. Both ways start
 * from ResultDocument, which fixes the keys and their order; the text way asks for it without
 * chart points and writes the two series itself. The parts written by hand must keep the compact
 * layout and the number form that JsonText gives, or the two outputs would differ. Numbers that
 * are not finite become null on both ways.
 */
#include "report/json.h"

#include <cmath>
#include <cstdio>

#include "common/escaped_text.h"
#include "model/analysis_options.h"
#include "report/caption.h"

namespace zelvana {
namespace {

using Json = nlohmann::ordered_json;

// A number, or null for NaN and infinities (JSON has no token for them).
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The series; its points only `withPoints`.
Json Series(const ChartSeries& series, bool withPoints) {
  // Made an array explicitly, so that a series without points gives [] and not null.
  Json points = Json::array();
  if (withPoints) {
    // The Json type has no reserve of its own, so the array inside it is reached by reference.
    points.get_ref<Json::array_t&>().reserve(series.points.size());
    // A point with an unknown value keeps its place: x 2.5 with y NaN becomes [2.5,null].
    for (const ChartPoint& p : series.points)
      points.push_back(Json::array({Number(p.x), Number(p.y)}));
  }
  return Json{{"visible", series.active}, {"points", std::move(points)}};
}

Json Marker(const MarkerLine& line) {
  return Json{{"visible", line.active}, {"position", Number(line.position)}};
}

Json Color(const std::optional<Rgb>& color) {
  if (!color) return nullptr;
  // Room for "#", six hex digits and the terminator. The mask keeps the value to those six digits,
  // and the padding keeps leading zeros: 0x00FF00 gives "#00FF00".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", *color & 0xFFFFFFu);
  return text;
}

Json NoFigureReason(NoResistanceReason reason) {
  switch (reason) {
    case NoResistanceReason::kFewLoadSteps:
      return "fewLoadSteps";
    case NoResistanceReason::kStepsDisagree:
      return "stepsDisagree";
    // kNone ends here: where there is a figure, there is no reason to give.
    default:
      return nullptr;
  }
}

Json NoCapacityFigureReason(NoCapacityReason reason) {
  switch (reason) {
    case NoCapacityReason::kShallowDischarge:
      return "shallowDischarge";
    case NoCapacityReason::kNoRestVoltage:
      return "noRestVoltage";
    case NoCapacityReason::kUncertain:
      return "uncertain";
    case NoCapacityReason::kCurrentCeiling:
      return "currentCeiling";
    default:
      return nullptr;
  }
}

// Without health the whole entry is null; with it the keys are all present and only the unknown
// figures are null.
Json Health(const std::optional<PackHealth>& health) {
  if (!health) return nullptr;
  const ResistanceEvidence& e = health->resistanceEvidence;
  const CapacityEvidence& c = health->capacityEvidence;
  // The library makes an object of nested braces only if every entry is a pair that starts with a
  // string. One entry without a key would turn its whole level into an array.
  return Json{{"resistanceMilliohm", Number(health->resistanceMilliohm)},
              {"resistancePerCellMilliohm", Number(health->resistancePerCellMilliohm)},
              {"resistanceEvidence",
               {{"loadSteps", e.loadSteps},
                {"lowerQuartileMilliohm", Number(e.lowerQuartileMilliohm)},
                {"upperQuartileMilliohm", Number(e.upperQuartileMilliohm)},
                {"medianStepAmps", Number(e.medianStepAmps)},
                {"noFigure", NoFigureReason(e.noFigure)}}},
              {"loggedResistanceMilliohm", Number(health->loggedResistanceMilliohm)},
              {"usedMah", Number(health->usedMah)},
              {"usedWh", Number(health->usedWh)},
              {"maxCellSpreadVolt", Number(health->maxCellSpreadVolt)},
              {"currentCeilingAmps", Number(health->currentCeilingAmps)},
              {"capacityMah", Number(health->capacityMah)},
              {"ratedCapacityMah", Number(health->ratedCapacityMah)},
              {"stateOfHealthPercent", Number(health->stateOfHealthPercent)},
              {"enduranceSeconds", Number(health->enduranceSeconds)},
              {"enduranceAmps", Number(health->enduranceAmps)},
              {"chemistry", std::string(ChemistryKey(health->chemistry))},
              {"capacityEvidence",
               {{"startVoltsPerCell", Number(c.startVoltsPerCell)},
                {"endVoltsPerCell", Number(c.endVoltsPerCell)},
                {"startSocPercent", Number(c.startSocPercent)},
                {"endSocPercent", Number(c.endSocPercent)},
                {"chargeMah", Number(c.chargeMah)},
                {"noFigure", NoCapacityFigureReason(c.noFigure)}}}};
}

// The document ResultToJson gives; the series' points only `withPoints`.
Json ResultDocument(const std::string& logPath, const AnalysisResult& result, LogFormat logFormat,
                    const std::string* error, bool withPoints) {
  const ChartModel& chart = result.chart;
  Json json;
  // Names and error texts escaped as everywhere else: valid UTF-8, and different names differ.
  json["caption"] = EscapedText(WindowCaption(logPath));
  json["logFormat"] = FormatCode(logFormat);
  json["protocol"] = result.protocol;
  // ResultJsonText finds this key and "capacity" by name to fill in the points. A key renamed only
  // here would leave its points empty in the text.
  json["voltage"] = Series(chart.voltage, withPoints);
  json["capacity"] = Series(chart.capacity, withPoints);
  json["markers"] = Json{{"minimumVoltage", Marker(chart.minimumVoltageLine)},
                         {"voltageWarning1", Marker(chart.voltageWarning1Line)},
                         {"voltageWarning2", Marker(chart.voltageWarning2Line)}};
  json["verdictLamp"] =
      Json{{"color", Color(result.verdictLamp.color)}, {"caption", result.verdictLamp.caption}};
  // The window's controls for this log: the rule choice and the capacity check box.
  json["conversionRuleEnabled"] = !result.capacityFromLog;
  json["showCapacityEnabled"] = !result.capacityAlwaysShown;
  // A null pointer means no error; an empty error text still counts as one. Both arms are Json so
  // that the conditional has a single type.
  json["error"] = error ? Json(EscapedText(*error)) : Json(nullptr);
  json["health"] = Health(result.health);
  return json;
}

}  // namespace

Json ResultToJson(const std::string& logPath, const AnalysisResult& result, LogFormat logFormat,
                  const std::string* error) {
  return ResultDocument(logPath, result, logFormat, error, true);
}

std::string JsonText(const Json& json) {
  // An indent of -1 puts everything on one line, and text beyond ASCII is written as it is.
  // Invalid UTF-8, which the protocol could bring in unescaped, is replaced by U+FFFD; the
  // library's default would throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Appends a number as JsonText writes it (the library's shortest round-trip form), or null.
void AppendNumber(std::string& out, double value) {
  // Checked first because the conversion below takes finite values only.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  // The library's internal routine, the one dump uses for a double, so 3 comes out as "3.0" here
  // too. It writes no terminator; the returned end gives the length.
  const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<std::size_t>(end - text));
}

// Appends a series as JsonText writes Series(series), point by point.
void AppendSeries(std::string& out, const ChartSeries& series) {
  // Key order and spacing must match Series as JsonText dumps it. An active series with the points
  // (0, 16.5) and (1, NaN) gives {"visible":true,"points":[[0.0,16.5],[1.0,null]]}.
  out += series.active ? R"({"visible":true,"points":[)" : R"({"visible":false,"points":[)";
  bool first = true;
  for (const ChartPoint& p : series.points) {
    out += first ? "[" : ",[";
    first = false;
    AppendNumber(out, p.x);
    out += ',';
    AppendNumber(out, p.y);
    out += ']';
  }
  out += "]}";
}

}  // namespace

std::string ResultJsonText(const std::string& logPath, const AnalysisResult& result,
                           LogFormat logFormat, const std::string* error) {
  // The chart's points are written straight into the text: as a document they would take
  // about a hundred bytes each, many times the log's own size.
  const Json json = ResultDocument(logPath, result, logFormat, error, false);
  std::string out = "{";
  // Runs in the order in which ResultDocument added the keys, since the document type is an
  // ordered one.
  for (auto item = json.begin(); item != json.end(); ++item) {
    if (item != json.begin()) out += ',';
    // The key becomes a JSON string on the way in, which adds its quotes and escapes.
    out += JsonText(item.key());
    out += ':';
    // The document's own value for a series, with its empty points, is passed over and the series
    // is written from the chart instead.
    if (item.key() == "voltage")
      AppendSeries(out, result.chart.voltage);
    else if (item.key() == "capacity")
      AppendSeries(out, result.chart.capacity);
    else
      out += JsonText(item.value());
  }
  out += '}';
  return out;
}

}  // namespace zelvana
