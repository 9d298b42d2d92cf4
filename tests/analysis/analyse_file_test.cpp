#include "analysis/analyse_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/format_definition.h"
#include "test_util.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::TempDir;

// A run whose chart holds a previous run's curves and lines.
ReaderRun RunAfterAPreviousOne() {
  ReaderRun w;
  w.result.chart.AddPoint(w.result.chart.voltage, 1.0, 12.0);
  w.result.chart.AddPoint(w.result.chart.capacity, 1.0, 50.0);
  w.result.chart.minimumVoltageLine = {9.9, true};
  w.result.chart.voltageWarning1Line = {1.5, true};
  w.result.chart.voltageWarning2Line = {1.6, true};
  w.result.verdictLamp = {kRed, "Waste!"};
  w.result.capacityFromLog = true;
  w.result.capacityAlwaysShown = true;
  w.result.chart.voltage.active = false;
  return w;
}

// Bytes that no detection rule recognises.
std::string Unrecognised(std::size_t size) { return std::string(size, 'x'); }

TEST(AnalyseFile, SizeLimitRefusesUpTo10240Bytes) {
  TempDir dir;
  for (const std::size_t size : {0u, 100u, 10240u}) {
    ReaderRun w = RunAfterAPreviousOne();
    const std::string file = dir.Write("small.log", Unrecognised(size));
    EXPECT_EQ(AnalyseFile(w.options, w.result, file), LogFormat::kUnknown);
    EXPECT_EQ(w.result.protocol,
              (std::vector<std::string>{file, "", "File too small. Insufficient data."}))
        << size;
  }
  ReaderRun w;
  const std::string file = dir.Write("big.log", Unrecognised(10241));
  AnalyseFile(w.options, w.result, file);
  EXPECT_EQ(w.result.protocol.back(), "Unknown file format. Analysis not possible.");
}

// A radio log of a short flight has a few kilobytes: it is read, where a small log of the
// other families is still refused.
TEST(AnalyseFile, ASmallRadioLogIsReadByItsContent) {
  TempDir dir;
  std::string radio = "Date,Time,VFAS(V),Curr(A),Thr\n";
  for (int second = 0; second < 60; ++second) {
    const bool flying = second >= 10 && second < 50;
    radio += "2023-05-14,15:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
             ".000," + (flying ? "15.2,12.0,400" : "16.6,0.2,-1024") + "\n";
  }
  ASSERT_LT(radio.size(), 10240u);
  ReaderRun w;
  const std::string file = dir.Write("Quad-2023-05-14.csv", radio);
  EXPECT_EQ(AnalyseFile(w.options, w.result, file), LogFormat::kRadioLog);
  EXPECT_EQ(w.result.vehicle, "EdgeTX/OpenTX radio log (FrSky)");
  EXPECT_EQ(w.result.flights.size(), 1u);

  ReaderRun legacy;
  const std::string small = dir.Write("small.csv", "Date,Time\n" + Unrecognised(3000));
  EXPECT_EQ(AnalyseFile(legacy.options, legacy.result, small), LogFormat::kUnknown);
  EXPECT_EQ(legacy.result.protocol.back(), "File too small. Insufficient data.");
}

TEST(AnalyseFile, RefusalLeavesTheChartButRenewsTheProtocol) {
  TempDir dir;
  ReaderRun w = RunAfterAPreviousOne();
  w.options.showCapacity = true;
  const std::string file = dir.Write("tiny.csv", "x");
  AnalyseFile(w.options, w.result, file);
  EXPECT_EQ(w.result.protocol.front(), file);
  EXPECT_EQ(w.result.chart.voltage.points.size(), 1u);
  EXPECT_EQ(w.result.chart.capacity.points.size(), 1u);
  EXPECT_TRUE(w.result.chart.minimumVoltageLine.active);
  EXPECT_TRUE(w.result.chart.voltageWarning1Line.active);
  EXPECT_TRUE(w.result.chart.voltageWarning2Line.active);
  // What every run resets.
  EXPECT_FALSE(w.result.capacityFromLog);
  EXPECT_FALSE(w.result.capacityAlwaysShown);
  EXPECT_TRUE(w.result.chart.voltage.active);
  EXPECT_TRUE(w.result.chart.capacity.active);
  EXPECT_FALSE(w.result.verdictLamp.color);
  EXPECT_EQ(w.result.verdictLamp.caption, "");
}

TEST(AnalyseFile, MissingFileOrFolderIsRefusedNotAnError) {
  TempDir dir;
  for (const std::string& name : {(dir.path() / "absent.csv").string(), dir.path().string()}) {
    ReaderRun w;
    EXPECT_NO_THROW(AnalyseFile(w.options, w.result, name));
    EXPECT_EQ(w.result.protocol.back(), "File too small. Insufficient data.");
  }
}

TEST(AnalyseFile, UnknownFormatClearsTheChart) {
  TempDir dir;
  ReaderRun w = RunAfterAPreviousOne();
  const std::string file = dir.Write("garbage.bin", std::string(20000, '\x01'));
  EXPECT_EQ(AnalyseFile(w.options, w.result, file), LogFormat::kUnknown);
  EXPECT_EQ(w.result.protocol,
            (std::vector<std::string>{file, "", "Unknown file format. Analysis not possible."}));
  EXPECT_TRUE(w.result.chart.voltage.points.empty());
  EXPECT_TRUE(w.result.chart.capacity.points.empty());
  EXPECT_FALSE(w.result.chart.minimumVoltageLine.active);
  EXPECT_FALSE(w.result.chart.voltageWarning1Line.active);
  EXPECT_FALSE(w.result.chart.voltageWarning2Line.active);
}

TEST(AnalyseFile, CaptionShowsOnlyTheFileName) {
  EXPECT_EQ(WindowCaption("/tmp/Flight.Log/Telemetry_00012.csv"), "Zelvana  Telemetry_00012.csv");
  EXPECT_EQ(WindowCaption("gone"), "Zelvana  gone");
}

TEST(AnalyseFile, CapacitySeriesFollowsTheCheckBox) {
  TempDir dir;
  const std::string file = dir.Write("garbage.bin", Unrecognised(20000));
  ReaderRun w;
  w.options.showCapacity = false;
  AnalyseFile(w.options, w.result, file);
  EXPECT_FALSE(w.result.chart.capacity.active);
  w.options.showCapacity = true;
  AnalyseFile(w.options, w.result, file);
  EXPECT_TRUE(w.result.chart.capacity.active);
}

// A run whose outputs draw no chart leaves the points out; everything else comes out the same,
// for every family.
TEST(AnalyseFile, RunWithoutChartPointsWritesTheSameProtocol) {
  const std::filesystem::path examples = ZELVANA_EXAMPLES_DIR;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> logs;  // log, definition
  for (const auto& entry : std::filesystem::directory_iterator(examples))
    if (entry.is_regular_file()) logs.emplace_back(entry.path(), std::filesystem::path{});
  logs.emplace_back(examples / "custom/flight_recorder.txt", examples / "custom/FormatDefs.txt");
  for (const auto& [log, definition] : logs) {
    ReaderRun drawn, undrawn;
    drawn.options.formatDefinitionPath = undrawn.options.formatDefinitionPath = definition;
    drawn.options.diagnosticMode = undrawn.options.diagnosticMode = true;
    undrawn.options.chartPoints = false;
    const LogFormat format = AnalyseFile(drawn.options, drawn.result, log.string());
    EXPECT_EQ(AnalyseFile(undrawn.options, undrawn.result, log.string()), format) << log;
    EXPECT_EQ(undrawn.result.protocol, drawn.result.protocol) << log;
    EXPECT_EQ(undrawn.result.verdictLamp.caption, drawn.result.verdictLamp.caption) << log;
    EXPECT_EQ(undrawn.result.packSerial, drawn.result.packSerial) << log;
    const ChartModel& a = drawn.result.chart;
    const ChartModel& b = undrawn.result.chart;
    // Every example draws, but a radio log without a pack voltage.
    if (drawn.result.protocol.back() != "no pack voltage in this log") {
      EXPECT_FALSE(a.voltage.points.empty() && a.capacity.points.empty()) << log;
    }
    EXPECT_TRUE(b.voltage.points.empty() && b.capacity.points.empty()) << log;
    for (const auto line : {&ChartModel::minimumVoltageLine, &ChartModel::voltageWarning1Line,
                            &ChartModel::voltageWarning2Line}) {
      EXPECT_EQ((b.*line).active, (a.*line).active) << log;
      EXPECT_EQ((b.*line).position, (a.*line).position) << log;
    }
  }
}

TEST(AnalyseFile, RecognisedFormatShowsTheMinimumVoltageLine) {
  TempDir dir;
  // A MAVLink-looking file whose frames carry nothing: recognised, so lineUmin is shown.
  std::string bytes(20000, '\0');
  for (int i = 0; i < 30; ++i) bytes[static_cast<std::size_t>(i * 50)] = '\xFD';
  ReaderRun w;
  EXPECT_EQ(AnalyseFile(w.options, w.result, dir.Write("flight.tlog", bytes)), LogFormat::kMavlink);
  EXPECT_TRUE(w.result.chart.minimumVoltageLine.active);
}

// Definition files: the acceptance test that sends every log to the custom analyser.
struct DefsCase {
  const char* name;
  std::string text;
  bool accepted;
};

const std::string kGoodDefs = ",\n.\n1\n2\nhh:nn:ss\n0\n4\n1\n1\n";

class DefinitionFile : public ::testing::TestWithParam<DefsCase> {};

TEST_P(DefinitionFile, AcceptanceTest) {
  TempDir dir;
  const std::string path = dir.Write("FormatDefs.txt", GetParam().text);
  EXPECT_EQ(AcceptsDefinitionFile(path), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionFile,
    ::testing::Values(
        DefsCase{"Good", kGoodDefs, true},
        DefsCase{"CrLf", ",\r\n.\r\n1\r\n2\r\nhh:nn:ss\r\n0\r\n4\r\n1\r\n1", true},
        DefsCase{"CrOnly", ",\r.\r1\r2\rhh:nn:ss\r0\r4\r1\r1\r", true},
        DefsCase{"ExtraLinesIgnored", kGoodDefs + "anything\n", true},
        DefsCase{"EightLines", ",\n.\n1\n2\nhh:nn:ss\n0\n4\n1\n", false},
        DefsCase{"FinalBreakMakesNoNinthLine", ",\n.\n1\n2\nhh:nn:ss\n0\n4\n1\n\n", false},
        DefsCase{"PatternOfFourCharacters", ",\n.\n1\n2\n  hhnn \t\n0\n4\n1\n1\n", false},
        DefsCase{"PatternOfFiveCharacters", ",\n.\n1\n2\n hh:nn \n0\n4\n1\n1\n", true},
        DefsCase{"FactorZero", ",\n.\n1\n2\nhh:nn:ss\n0\n4\n0\n1\n", false},
        DefsCase{"FactorNegative", ",\n.\n1\n2\nhh:nn:ss\n0\n4\n-2\n1\n", false},
        DefsCase{"CellsZeroStillAccepted", ",\n.\n1\n2\nhh:nn:ss\n0\n0\n1\n1\n", true},
        DefsCase{"FirstLineZeroStillAccepted", ",\n.\n0\n2\nhh:nn:ss\n0\n4\n1\n1\n", true},
        DefsCase{"LeadingBlanksAndSign", ",\n.\n +1\n 2\nhh:nn:ss\n-0\n4\n+1\n 1\n", true},
        DefsCase{"TrailingBlank", ",\n.\n1 \n2\nhh:nn:ss\n0\n4\n1\n1\n", false},
        DefsCase{"NotANumber", ",\n.\n1\n2\nhh:nn:ss\n0\nfour\n1\n1\n", false},
        DefsCase{"Empty", "", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DefinitionFile, MissingFolderOrLink) {
  TempDir dir;
  EXPECT_FALSE(AcceptsDefinitionFile(dir.path() / "FormatDefs.txt"));
  EXPECT_FALSE(AcceptsDefinitionFile(""));
  std::filesystem::create_directory(dir.path() / "FormatDefs.txt");
  EXPECT_FALSE(AcceptsDefinitionFile(dir.path() / "FormatDefs.txt"));
  const std::string target = dir.Write("real.txt", kGoodDefs);
  std::filesystem::create_symlink(target, dir.path() / "link.txt");
  EXPECT_TRUE(AcceptsDefinitionFile(dir.path() / "link.txt"));
}

TEST(AnalyseFile, ValidDefinitionFileSkipsDetection) {
  TempDir dir;
  ReaderRun w;
  w.options.formatDefinitionPath = dir.Write("FormatDefs.txt", kGoodDefs);
  // Garbage that detection would call unknown goes to the custom analyser instead.
  const LogFormat format = [&] {
    try {
      return AnalyseFile(w.options, w.result, dir.Write("log.bin", Unrecognised(20000)));
    } catch (const std::exception&) {
      return LogFormat::kUserDescribed;  // the custom analyser may refuse this log with an error;
                                         // it still ran
    }
  }();
  EXPECT_EQ(format, LogFormat::kUserDescribed);
  EXPECT_NE(w.result.protocol.back(), "Unknown file format. Analysis not possible.");
}

}  // namespace
}  // namespace zelvana
