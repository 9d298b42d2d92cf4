/*
 * Checks zelvana-cli from two sides. The Cli tests run the program in a temporary folder and
 * compare its exit status, output and error text. The Json tests build an AnalysisResult in
 * memory, turn it into text with ResultToJson and JsonText, and parse that text again to check
 * keys, numbers, nulls and escapes. ResultJsonText writes the same document by a direct route, and
 * one test holds the two routes to the same bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli_runner.h"
#include "report/json.h"
#include "test_util.h"

namespace zelvana::testing {
namespace {

TEST(Cli, BadUsageExitsWithTwo) {
  TempDir dir;
  // The cases are no arguments at all, a value that --rule does not take, --rule and --defs
  // without their values, and an unknown option.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--rule", "2", "x.csv"},
                                               {"--rule"},
                                               {"--bogus", "x.csv"},
                                               {"--defs"}}) {
    const CliResult r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: zelvana-cli"), std::string::npos) << r.err;
  }
}

TEST(Cli, HelpIsTheHelpTextAndUsageErrorsSayTheProblem) {
  TempDir dir;
  const CliResult help = RunCli({"--help"}, dir.path().string());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, cli::HelpText());
  EXPECT_EQ(help.err, "");
  // The short option takes its value as a separate argument, as in "-j 5". Joined to it, the whole
  // "-j3" is reported as an unknown option, and nothing goes to standard output.
  const CliResult joined = RunCli({"-j3", "x.csv"}, dir.path().string());
  EXPECT_EQ(joined.exitCode, 2);
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.err,
            "zelvana-cli: unknown option -j3\n"
            "usage: zelvana-cli [options] PATH...\n"
            "Try 'zelvana-cli --help' for more information.\n");
}

TEST(Cli, PrintsTheProtocolOfARefusedFile) {
  TempDir dir;
  const std::string file = dir.Write("small.csv", "x");
  const CliResult r = RunCli({file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  // The name is printed just as it was given, here the full path. The refusal is a result and not
  // an error, so the status is 0.
  EXPECT_EQ(r.out, file + "\n\nFile too small. Insufficient data.\n");
}

TEST(Cli, ErrorLeavingTheRunExitsWithOne) {
  TempDir dir;
  // A user-described log whose time field does not fit the definition's pattern.
  const std::string defs = dir.Write("FormatDefs.txt", ",\n.\n1\n1\nhh:nn:ss\n0\n4\n1\n1\n");
  // Rows of 13 bytes follow the 7-byte header until the file has at least 12000 bytes: 923 rows,
  // 12006 bytes. A much smaller file could be refused for its size before its time field is read.
  std::string log = "header\n";
  while (log.size() < 12000) log += "no-time,12.0\n";
  const std::string file = dir.Write("custom.log", log);
  const CliResult r = RunCli({"--defs", defs, file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;

  // The JSON of the failed run keeps the recognised format and carries the error.
  const CliResult json = RunCli({"--json", "--defs", defs, file}, dir.path().string());
  EXPECT_EQ(json.exitCode, 1);
  // Parsing succeeds although the run failed: the error travels inside the document and not in
  // place of it. Format 99 is the user-described log, recognised before the bad time field was
  // met.
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["logFormat"], 99);
  EXPECT_EQ(parsed["error"].get<std::string>().rfind("Line ", 0), 0u) << json.out;
}

TEST(Cli, JsonHasTheKeysInOrder) {
  TempDir dir;
  const std::string file = dir.Write("garbage.bin", std::string(20000, 'x'));
  const CliResult r = RunCli({"--json", file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  // ordered_json keeps the keys in the order of the text. The plain json type sorts them, and the
  // check of the order would then say nothing about the output.
  const auto json = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"caption", "logFormat", "protocol", "voltage", "capacity",
                                      "markers", "verdictLamp", "conversionRuleEnabled",
                                      "showCapacityEnabled", "error", "health"}));
  // A marker that was never placed is still written, as hidden and at position 0, so the three
  // marker objects are present in each result.
  const nlohmann::json unplaced = {{"visible", false}, {"position", 0}};
  const nlohmann::json expected = {
      {"caption", "Zelvana  garbage.bin"},
      {"logFormat", 0},
      {"protocol", {file, "", "Unknown file format. Analysis not possible."}},
      {"voltage", {{"visible", true}, {"points", nlohmann::json::array()}}},
      {"capacity", {{"visible", false}, {"points", nlohmann::json::array()}}},
      {"markers",
       {{"minimumVoltage", unplaced},
        {"voltageWarning1", unplaced},
        {"voltageWarning2", unplaced}}},
      {"verdictLamp", {{"color", nullptr}, {"caption", ""}}},
      {"conversionRuleEnabled", true},
      {"showCapacityEnabled", true},
      {"error", nullptr},
      {"health", nullptr}};
  // The keys' order was checked above, so the values are compared with the plain type, where order
  // does not matter.
  EXPECT_EQ(nlohmann::json::parse(r.out), expected);
}

TEST(Json, HealthHasItsFiguresInOrderAndNullWhereUnknown) {
  AnalysisResult result;
  // Just some of the fields are set. The others keep their initial values and must come out as
  // null, except for the chemistry, which is "lipo" unless set.
  PackHealth health;
  health.hasCurrent = true;
  health.resistanceMilliohm = 38.5;
  // A quarter of 38.5, as for a 4-cell pack. The writer gets both figures and has no cell count to
  // divide by.
  health.resistancePerCellMilliohm = 9.625;
  health.resistanceEvidence.loadSteps = 14;
  health.resistanceEvidence.lowerQuartileMilliohm = 34;
  health.resistanceEvidence.upperQuartileMilliohm = 41;
  health.resistanceEvidence.medianStepAmps = 7.5;
  // kNone means that there is a figure, so noFigure is written as null and not as a name.
  health.resistanceEvidence.noFigure = NoResistanceReason::kNone;
  health.usedMah = 3120;
  health.capacityMah = 4310;
  health.capacityEvidence = {.startVoltsPerCell = 4.19,
                             .endVoltsPerCell = 3.76,
                             .startSocPercent = 99,
                             .endSocPercent = 27,
                             .chargeMah = 3100,
                             .noFigure = NoCapacityReason::kNone};
  health.enduranceSeconds = 700;
  health.enduranceAmps = 18.25;
  result.health = health;
  const auto json = nlohmann::ordered_json::parse(
      JsonText(ResultToJson("flight.csv", result, LogFormat::kLegacyCsv, nullptr)));
  std::vector<std::string> keys;
  for (const auto& item : json["health"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "resistanceMilliohm", "resistancePerCellMilliohm", "resistanceEvidence",
                "loggedResistanceMilliohm", "usedMah", "usedWh", "maxCellSpreadVolt",
                "currentCeilingAmps", "capacityMah", "ratedCapacityMah", "stateOfHealthPercent",
                "enduranceSeconds", "enduranceAmps", "chemistry", "capacityEvidence"}));
  const nlohmann::json expected = {{"resistanceMilliohm", 38.5},
                                   {"resistancePerCellMilliohm", 9.625},
                                   {"resistanceEvidence",
                                    {{"loadSteps", 14},
                                     {"lowerQuartileMilliohm", 34.0},
                                     {"upperQuartileMilliohm", 41.0},
                                     {"medianStepAmps", 7.5},
                                     {"noFigure", nullptr}}},
                                   {"loggedResistanceMilliohm", nullptr},
                                   {"usedMah", 3120.0},
                                   {"usedWh", nullptr},
                                   {"maxCellSpreadVolt", nullptr},
                                   {"currentCeilingAmps", nullptr},
                                   {"capacityMah", 4310.0},
                                   {"ratedCapacityMah", nullptr},
                                   {"stateOfHealthPercent", nullptr},
                                   {"enduranceSeconds", 700.0},
                                   {"enduranceAmps", 18.25},
                                   {"chemistry", "lipo"},
                                   {"capacityEvidence",
                                    {{"startVoltsPerCell", 4.19},
                                     {"endVoltsPerCell", 3.76},
                                     {"startSocPercent", 99.0},
                                     {"endSocPercent", 27.0},
                                     {"chargeMah", 3100.0},
                                     {"noFigure", nullptr}}}};
  EXPECT_EQ(nlohmann::json(json["health"]), expected);

  // Too few steps: no figure, and the reason.
  health.resistanceMilliohm = health.resistancePerCellMilliohm = PackHealth::kNoValue;
  health.resistanceEvidence.noFigure = NoResistanceReason::kFewLoadSteps;
  // The result holds its own copy of the health, so each change to `health` must be assigned again
  // before the next conversion.
  result.health = health;
  const auto few = nlohmann::json::parse(
      JsonText(ResultToJson("flight.csv", result, LogFormat::kLegacyCsv, nullptr)));
  EXPECT_TRUE(few["health"]["resistanceMilliohm"].is_null());
  EXPECT_EQ(few["health"]["resistanceEvidence"]["noFigure"], "fewLoadSteps");

  // No capacity figure: null, and the reason.
  for (const auto& [reason, name] :
       {std::pair{NoCapacityReason::kShallowDischarge, "shallowDischarge"},
        std::pair{NoCapacityReason::kNoRestVoltage, "noRestVoltage"},
        std::pair{NoCapacityReason::kUncertain, "uncertain"}}) {
    // The figure and its reason are separate fields. The test sets both, because the null comes
    // from kNoValue and the name from noFigure.
    health.capacityMah = health.enduranceSeconds = PackHealth::kNoValue;
    health.capacityEvidence.noFigure = reason;
    result.health = health;
    const auto none = nlohmann::json::parse(
        JsonText(ResultToJson("flight.csv", result, LogFormat::kLegacyCsv, nullptr)));
    EXPECT_TRUE(none["health"]["capacityMah"].is_null());
    EXPECT_EQ(none["health"]["capacityEvidence"]["noFigure"], name);
  }
}

TEST(Json, NumbersReadBackExactlyAndNonFiniteValuesAreNull) {
  AnalysisResult result;
  const double time = 43660.438252314815;
  ChartModel& chart = result.chart;
  chart.AddPoint(chart.voltage, time, 1.0 / 3.0);
  // A point with values that JSON cannot express is kept as a pair of nulls. Dropping it would
  // shift the points after it.
  chart.AddPoint(chart.voltage, std::nan(""), std::numeric_limits<double>::infinity());
  chart.SetMarkerPosition(chart.minimumVoltageLine, -std::numeric_limits<double>::infinity());
  const std::string text =
      JsonText(ResultToJson("flight.csv", result, LogFormat::kMavlink, nullptr));
  EXPECT_EQ(text.find("NaN"), std::string::npos);
  EXPECT_EQ(text.find("Infinity"), std::string::npos);
  const auto json = nlohmann::json::parse(text);
  // The comparison is exact, without a tolerance: the text must carry enough digits for 1.0 / 3.0
  // and the time to read back as the same double.
  EXPECT_EQ(json["voltage"]["points"][0][0].get<double>(), time);
  EXPECT_EQ(json["voltage"]["points"][0][1].get<double>(), 1.0 / 3.0);
  EXPECT_TRUE(json["voltage"]["points"][1][0].is_null());
  EXPECT_TRUE(json["voltage"]["points"][1][1].is_null());
  EXPECT_TRUE(json["markers"]["minimumVoltage"]["position"].is_null());
  EXPECT_EQ(json["logFormat"], 8);
}

// zelvana-cli --json writes the chart's points straight into the text; it is the document's
// text to the byte, whatever the numbers, texts and series.
TEST(Json, TextWithPointsWrittenDirectlyIsTheDocumentsText) {
  AnalysisResult result;
  result.Write("bad\xFF \"quoted\"");
  ChartModel& chart = result.chart;
  // The list reaches the awkward spots of number printing: the sign of -0.0, a whole number held
  // as a double, values large and small enough for an exponent, the smallest double above zero,
  // and two values that become null. Each is paired with each, 11 * 11 = 121 points.
  const double values[] = {0.0,
                           -0.0,
                           16.0,
                           1.0 / 3.0,
                           -12.75,
                           43660.438252314815,
                           1e21,
                           1e-7,
                           5e-324,
                           std::nan(""),
                           std::numeric_limits<double>::infinity()};
  for (const double x : values)
    for (const double y : values) chart.AddPoint(chart.voltage, x, y);
  chart.AddPoint(chart.capacity, 1, 95);
  // The capacity series has a point but is switched off, so both writers must also agree on what
  // they do with an inactive series.
  chart.SetSeriesActive(chart.capacity, false);
  PackHealth health;
  health.usedMah = 12.5;
  result.health = health;
  const std::string error = "Cannot open \"x\"";
  // The cast gives both list items the same pointer type. A null pointer stands for a run without
  // an error.
  for (const std::string* e : {static_cast<const std::string*>(nullptr), &error})
    EXPECT_EQ(ResultJsonText("dir/flight.csv", result, LogFormat::kLegacyCsv, e),
              JsonText(ResultToJson("dir/flight.csv", result, LogFormat::kLegacyCsv, e)));
  // An untouched result has no points and no health, which checks the direct writer on empty
  // series.
  EXPECT_EQ(ResultJsonText("empty.csv", AnalysisResult(), LogFormat::kUnknown, nullptr),
            JsonText(ResultToJson("empty.csv", AnalysisResult(), LogFormat::kUnknown, nullptr)));
}

TEST(Json, TextsAreEscapedAndInvalidUtf8IsReplaced) {
  AnalysisResult result;
  result.Write("a\"b\\c\n\t\x01");
  result.Write("Gr\xC3\xBC\xC3\x9F");
  // FF cannot occur in UTF-8, and C3 is the first byte of a pair whose second byte is absent. Each
  // is replaced by its own U+FFFD, the bytes EF BF BD, so two bad bytes give two marks.
  result.Write("bad\xFF\xC3");
  const std::string error = "Cannot open \"x\"";
  const auto json = nlohmann::json::parse(
      JsonText(ResultToJson("flight.csv", result, LogFormat::kUnknown, &error)));
  // Quotes, the backslash and control characters come back unchanged after parsing, as does the
  // valid two-byte text in the next line. Just the invalid bytes are altered.
  EXPECT_EQ(json["protocol"][0], "a\"b\\c\n\t\x01");
  EXPECT_EQ(json["protocol"][1], "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(json["protocol"][2], "bad\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(json["error"], error);
}

}  // namespace
}  // namespace zelvana::testing
