// What the window shows after each example log besides the protocol: lamp, control states,
// shown series and marker lines, as zelvana-cli --json reports them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"

namespace zelvana::testing {
namespace {

struct ExampleState {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> fragments;  // parts of the JSON line that must be there
};

class ExampleWindowState : public ::testing::TestWithParam<ExampleState> {};

TEST_P(ExampleWindowState, MatchesTheLog) {
  std::vector<std::string> args{"--json"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CliResult r = RunCli(args, ZELVANA_SOURCE_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& fragment : GetParam().fragments)
    EXPECT_NE(r.out.find(fragment), std::string::npos) << fragment;
}

const std::string kNoWarnings =
    "\"lineVW1\":{\"active\":false,\"position\":0},\"lineVW2\":{\"active\":false,\"position\":0}";

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleWindowState,
    ::testing::Values(
        ExampleState{"LegacyGood",
                     {"examples/legacy_good.csv"},
                     {"\"logFormat\":1,", "\"lamp\":{\"color\":\"#008000\",\"caption\":\"\"}",
                      "\"lineUmin\":{\"active\":true,\"position\":13.2}", kNoWarnings,
                      "\"rgBattEnabled\":true,\"cbCapEnabled\":true,\"error\":null}"}},
        ExampleState{"LegacyWaste",
                     {"examples/legacy_waste.csv"},
                     {"\"lamp\":{\"color\":\"#FF0000\",\"caption\":\"Waste!\"}",
                      "\"lineUmin\":{\"active\":true,\"position\":19.8}"}},
        ExampleState{"LegacyNeedsObservation",
                     {"examples/legacy_needs_observation.csv"},
                     {"\"lamp\":{\"color\":\"#FFFF00\",\"caption\":\"\"}",
                      "\"lineUmin\":{\"active\":true,\"position\":9.9}"}},
        ExampleState{"LegacyWarnings",
                     {"examples/legacy_voltage_warnings.csv"},
                     {"\"lineVW1\":{\"active\":true,\"position\":43631.",
                      "\"lineVW2\":{\"active\":true,\"position\":43631."}},
        ExampleState{"CapacityShownWhenTicked",
                     {"--show-capacity", "examples/legacy_good.csv"},
                     {"\"capacitySeries\":{\"active\":true,\"points\":[["}},
        ExampleState{"MavlinkDisablesTheRule",
                     {"examples/mavlink_h520_flight.tlog"},
                     {"\"logFormat\":8,", "\"lamp\":{\"color\":\"#008000\"",
                      "\"rgBattEnabled\":false,\"cbCapEnabled\":true"}},
        ExampleState{"BreezeShowsOnlyCapacity",
                     {"examples/breeze_telemetry.csv"},
                     {"\"logFormat\":7,", "\"voltSeries\":{\"active\":false,\"points\":[]}",
                      "\"capacitySeries\":{\"active\":true,\"points\":[[",
                      "\"lineUmin\":{\"active\":true,\"position\":9.9}",
                      "\"lamp\":{\"color\":null,\"caption\":\"\"}",
                      "\"rgBattEnabled\":true,\"cbCapEnabled\":false"}},
        ExampleState{"HubsanHasNoVerdict",
                     {"examples/hubsan_flight.csv"},
                     {"\"logFormat\":9,", "\"lineUmin\":{\"active\":true,\"position\":6.6}",
                      "\"lamp\":{\"color\":null,\"caption\":\"\"}"}},
        ExampleState{
            "CustomFormat",
            {"--defs", "examples/custom/FormatDefs.txt", "examples/custom/flight_recorder.txt"},
            {"\"logFormat\":99,", "\"lineUmin\":{\"active\":true,\"position\":13.2}",
             "\"lamp\":{\"color\":\"#008000\""}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace zelvana::testing
