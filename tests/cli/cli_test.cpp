#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cli/json.h"
#include "cli_runner.h"
#include "test_util.h"

namespace zelvana::testing {
namespace {

TEST(Cli, BadUsageExitsWithTwo) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--rule", "2", "x.csv"},
                                               {"--rule"},
                                               {"--bogus", "x.csv"},
                                               {"a.csv", "b.csv"},
                                               {"--defs"}}) {
    const CliResult r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: zelvana-cli"), std::string::npos) << r.err;
  }
}

TEST(Cli, PrintsTheProtocolOfARefusedFile) {
  TempDir dir;
  const std::string file = dir.Write("small.csv", "x");
  const CliResult r = RunCli({file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, file + "\n\nFile too small. Insufficient data.\n");
}

TEST(Cli, ErrorLeavingTheRunExitsWithOne) {
  TempDir dir;
  // A user-described log whose time field does not fit the definition's pattern.
  const std::string defs = dir.Write("FormatDefs.txt", ",\n.\n1\n1\nhh:nn:ss\n0\n4\n1\n1\n");
  std::string log = "header\n";
  while (log.size() < 12000) log += "no-time,12.0\n";
  const std::string file = dir.Write("custom.log", log);
  const CliResult r = RunCli({"--defs", defs, file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;

  // The JSON of the failed run keeps the recognised format and carries the error.
  const CliResult json = RunCli({"--json", "--defs", defs, file}, dir.path().string());
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.out.find("\"logFormat\":99,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"error\":\"Line "), std::string::npos) << json.out;
}

TEST(Cli, JsonHasTheKeysInOrder) {
  TempDir dir;
  const std::string file = dir.Write("garbage.bin", std::string(20000, 'x'));
  const CliResult r = RunCli({"--json", file}, dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  const std::string expected =
      "{\"caption\":\"Zelvana  garbage.bin\",\"logFormat\":0,\"protocol\":[" + JsonString(file) +
      ",\"\",\"Unknown file format. Analysis not possible.\"],"
      "\"voltSeries\":{\"active\":true,\"points\":[]},"
      "\"capacitySeries\":{\"active\":false,\"points\":[]},"
      "\"markers\":{\"lineUmin\":{\"active\":false,\"position\":0},"
      "\"lineVW1\":{\"active\":false,\"position\":0},"
      "\"lineVW2\":{\"active\":false,\"position\":0}},"
      "\"lamp\":{\"color\":null,\"caption\":\"\"},\"rgBattEnabled\":true,"
      "\"cbCapEnabled\":true,\"error\":null}\n";
  EXPECT_EQ(r.out, expected);
}

TEST(Json, NumbersReadBackExactly) {
  EXPECT_EQ(JsonNumber(0.1), "0.1");
  EXPECT_EQ(JsonNumber(12.0), "12");
  const double time = 43660.438252314815;
  EXPECT_EQ(std::stod(JsonNumber(time)), time);
  EXPECT_EQ(std::stod(JsonNumber(1.0 / 3.0)), 1.0 / 3.0);
  EXPECT_EQ(JsonNumber(std::nan("")), "NaN");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(Json, StringsAreEscapedAndValidUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
  EXPECT_EQ(JsonString("Gr\xC3\xBC\xC3\x9F"), "\"Gr\xC3\xBC\xC3\x9F\"");
  EXPECT_EQ(JsonString("bad\xFF\xC3"), "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace zelvana::testing
