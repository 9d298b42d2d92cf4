// What the window shows after each example log besides the protocol: lamp, control states,
// shown series and marker lines, as zelvana-cli --json reports them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zelvana::testing {
namespace {

using Json = nlohmann::json;

struct ExampleState {
  const char* name;
  std::vector<std::string> args;
  // Values that must stand at these places of the JSON (JSON pointers).
  std::vector<std::pair<std::string, Json>> expected;
};

class ExampleWindowState : public ::testing::TestWithParam<ExampleState> {};

TEST_P(ExampleWindowState, MatchesTheLog) {
  std::vector<std::string> args{"--json"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CliResult r = RunCli(args, ZELVANA_SOURCE_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json json = Json::parse(r.out);
  for (const auto& [pointer, value] : GetParam().expected)
    EXPECT_EQ(json.at(Json::json_pointer(pointer)), value) << pointer;
}

// A marker line that is hidden and has never been placed.
const Json kUnplacedMarker = {{"visible", false}, {"position", 0}};
const Json kNoLamp = {{"color", nullptr}, {"caption", ""}};

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleWindowState,
    ::testing::Values(
        ExampleState{"LegacyGood",
                     {"examples/legacy_good.csv"},
                     {{"/logFormat", 1},
                      {"/verdictLamp", {{"color", "#008000"}, {"caption", ""}}},
                      {"/markers/minimumVoltage", {{"visible", true}, {"position", 13.2}}},
                      {"/markers/voltageWarning1", kUnplacedMarker},
                      {"/markers/voltageWarning2", kUnplacedMarker},
                      {"/conversionRuleEnabled", true},
                      {"/showCapacityEnabled", true},
                      {"/error", nullptr}}},
        ExampleState{"LegacyWaste",
                     {"examples/legacy_waste.csv"},
                     {{"/verdictLamp", {{"color", "#FF0000"}, {"caption", "Waste!"}}},
                      {"/markers/minimumVoltage", {{"visible", true}, {"position", 19.8}}}}},
        ExampleState{"LegacyNeedsObservation",
                     {"examples/legacy_needs_observation.csv"},
                     {{"/verdictLamp", {{"color", "#FFFF00"}, {"caption", ""}}},
                      {"/markers/minimumVoltage", {{"visible", true}, {"position", 9.9}}}}},
        ExampleState{"LegacyWarnings",
                     {"examples/legacy_voltage_warnings.csv"},
                     {{"/markers/voltageWarning1/visible", true},
                      {"/markers/voltageWarning2/visible", true}}},
        ExampleState{"CapacityShownWhenTicked",
                     {"--show-capacity", "examples/legacy_good.csv"},
                     {{"/capacity/visible", true}}},
        ExampleState{"MavlinkDisablesTheRule",
                     {"examples/mavlink_h520_flight.tlog"},
                     {{"/logFormat", 8},
                      {"/verdictLamp/color", "#008000"},
                      {"/conversionRuleEnabled", false},
                      {"/showCapacityEnabled", true}}},
        ExampleState{"BreezeShowsOnlyCapacity",
                     {"examples/breeze_telemetry.csv"},
                     {{"/logFormat", 7},
                      {"/voltage", {{"visible", false}, {"points", Json::array()}}},
                      {"/capacity/visible", true},
                      {"/markers/minimumVoltage", {{"visible", true}, {"position", 9.9}}},
                      {"/verdictLamp", kNoLamp},
                      {"/conversionRuleEnabled", true},
                      {"/showCapacityEnabled", false}}},
        ExampleState{"HubsanHasNoVerdict",
                     {"examples/hubsan_flight.csv"},
                     {{"/logFormat", 9},
                      {"/markers/minimumVoltage", {{"visible", true}, {"position", 6.6}}},
                      {"/verdictLamp", kNoLamp}}},
        ExampleState{
            "CustomFormat",
            {"--defs", "examples/custom/FormatDefs.txt", "examples/custom/flight_recorder.txt"},
            {{"/logFormat", 99},
             {"/markers/minimumVoltage", {{"visible", true}, {"position", 13.2}}},
             {"/verdictLamp/color", "#008000"}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The warning lines stand at the first flagged sample of the legacy example: a date-time on
// day 43631 (2019-06-14).
TEST(ExampleWindowState, WarningLinesStandAtDateTimes) {
  const CliResult r =
      RunCli({"--json", "examples/legacy_voltage_warnings.csv"}, ZELVANA_SOURCE_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json json = Json::parse(r.out);
  for (const char* line : {"voltageWarning1", "voltageWarning2"}) {
    const double position = json["markers"][line]["position"];
    EXPECT_GE(position, 43631.0) << line;
    EXPECT_LT(position, 43632.0) << line;
  }
  // Every capacity point is a [time, value] pair of numbers.
  const Json& capacity = json["capacity"]["points"];
  ASSERT_FALSE(capacity.empty());
  EXPECT_TRUE(capacity[0].is_array() && capacity[0].size() == 2 && capacity[0][0].is_number());
}

}  // namespace
}  // namespace zelvana::testing
