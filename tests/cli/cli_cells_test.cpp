// zelvana-cli --cells: the user's cell count for autopilot logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_util.h"

namespace zelvana::testing {
namespace {

// The path is relative to the source folder, which is the working directory of the runs here.
constexpr const char* kArduPilotExample = "examples/mavlink_ardupilot_flight.tlog";

// Returns the texts before each LF and drops a last piece that has none: "a\nb" gives just "a".
// Empty lines are kept, so an index is the line's place in the protocol.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(CliCells, BadCountExitsWithTwo) {
  // The list covers a missing value, zero, signs, a fraction, trailing and leading characters, an
  // empty value and twenty digits, which overflow 64 bits.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--cells"},
        {"--cells", "0", kArduPilotExample},
        {"--cells", "-4", kArduPilotExample},
        {"--cells", "+4", kArduPilotExample},
        {"--cells", "4.0", kArduPilotExample},
        {"--cells", "4x", kArduPilotExample},
        {"--cells", " 4", kArduPilotExample},
        {"--cells", "", kArduPilotExample},
        {"--cells", "99999999999999999999", kArduPilotExample},
        {kArduPilotExample, "--cells"}}) {
    const CliResult r = RunCli(args, ZELVANA_SOURCE_DIR);
    EXPECT_EQ(r.exitCode, 2) << args.size();
    EXPECT_NE(r.err.find("usage: zelvana-cli"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(CliCells, GivenCountIsMarkedAsSetByUser) {
  // Any whole number of 1 or more is taken.
  for (const std::string cells : {"1", "6", "30", "31"}) {
    const CliResult r = RunCli({"--cells", cells, kArduPilotExample}, ZELVANA_SOURCE_DIR);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Stops before lines[4], the fifth line, is read from a shorter protocol.
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[4], "Number cells:    " + cells + "S (set by user)");
  }
  // Without the option the same log gives 4S, marked as estimated.
  const CliResult automatic = RunCli({kArduPilotExample}, ZELVANA_SOURCE_DIR);
  EXPECT_EQ(Lines(automatic.out)[4], "Number cells:    4S (estimated)");
}

TEST(CliCells, LogsThatGiveNoAutopilotCountIgnoreIt) {
  // The families with their own cell rules read the same protocol.
  for (const char* example : {"examples/legacy_good.csv", "examples/hubsan_flight.csv"}) {
    const CliResult plain = RunCli({example}, ZELVANA_SOURCE_DIR);
    // legacy_good.csv is a 4-cell log, so a count of 6 that was applied would change its protocol.
    const CliResult given = RunCli({"--cells", "6", example}, ZELVANA_SOURCE_DIR);
    EXPECT_EQ(given.exitCode, 0);
    EXPECT_EQ(given.out, plain.out) << example;
  }
}

}  // namespace
}  // namespace zelvana::testing
