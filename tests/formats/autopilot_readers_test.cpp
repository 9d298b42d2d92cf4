// The PX4 ULog and ArduPilot dataflash readers: what the protocol says for generated flights and
// for small logs built in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/ulog.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::RunReader;
using Lines = std::vector<std::string>;

// The protocol lines that begin with `label`.
Lines With(const ReaderRun& run, const std::string& label) {
  Lines lines;
  for (const std::string& line : run.result.protocol)
    if (line.rfind(label, 0) == 0) lines.push_back(line);
  return lines;
}

TEST(AutopilotReaders, AreRecognisedByContent) {
  EXPECT_EQ(DetectFormat(loggen::UlogFlight({})), LogFormat::kUlog);
  EXPECT_EQ(DetectFormat(loggen::DataflashFlight({})), LogFormat::kDataflash);
  loggen::DataflashFlightOptions old;
  old.oldFirmware = true;
  EXPECT_EQ(DetectFormat(loggen::DataflashFlight(old)), LogFormat::kDataflash);
}

struct FlightCase {
  const char* name;
  std::string log;
  LogFormat format;
  std::int32_t userCells;
  Lines expected;  // vehicle, cells, begin and end lines
};

std::string Ulog(int cells, bool gps) {
  loggen::UlogFlightOptions o;
  o.cells = cells;
  if (!gps) o.utcAtBootUs = 0;
  return loggen::UlogFlight(o);
}

std::string Dataflash(int cells, bool oldFirmware, bool gps) {
  loggen::DataflashFlightOptions o;
  o.cells = cells;
  o.oldFirmware = oldFirmware;
  o.gps = gps;
  return loggen::DataflashFlight(o);
}

class AutopilotFlights : public ::testing::TestWithParam<FlightCase> {};

TEST_P(AutopilotFlights, ProtocolHead) {
  ReaderRun setup;
  setup.options.cellCount = GetParam().userCells;
  const ReaderRun run = RunReader(GetParam().log, GetParam().format, setup);
  ASSERT_EQ(run.error, "");
  const Lines& protocol = run.result.protocol;
  ASSERT_GE(protocol.size(), 4u);
  EXPECT_EQ(Lines(protocol.begin(), protocol.begin() + 4), GetParam().expected);
  // A flight that was armed and came home: graded.
  EXPECT_EQ(With(run, "Battery quality: ").size(), 1u) << ::testing::PrintToString(protocol);
  EXPECT_TRUE(run.result.verdictLamp.color.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutopilotFlights,
    ::testing::Values(
        FlightCase{
            "UlogCellsFromTheLog",
            Ulog(4, true),
            LogFormat::kUlog,
            0,
            {"Vehicle type:    Rotary wing (PX4, PX4_FMU_V5)", "Number cells:    4S",
             "Begin time:      2021-04-18 10:15:12", "End time:        2021-04-18 10:25:36"}},
        FlightCase{"UlogWithoutGpsCountsFromBoot",
                   Ulog(6, false),
                   LogFormat::kUlog,
                   0,
                   {"Vehicle type:    Rotary wing (PX4, PX4_FMU_V5)", "Number cells:    6S",
                    "Begin time:      00:00:12", "End time:        00:10:36"}},
        FlightCase{
            "UlogUserCells",
            Ulog(4, true),
            LogFormat::kUlog,
            4,
            {"Vehicle type:    Rotary wing (PX4, PX4_FMU_V5)", "Number cells:    4S (set by user)",
             "Begin time:      2021-04-18 10:15:12", "End time:        2021-04-18 10:25:36"}},
        FlightCase{
            "DataflashEstimated",
            Dataflash(4, false, true),
            LogFormat::kDataflash,
            0,
            {"Vehicle type:    ArduCopter V4.0.7 (QUAD)", "Number cells:    4S (estimated)",
             "Begin time:      2021-04-18 10:15:02", "End time:        2021-04-18 10:25:46"}},
        FlightCase{
            "Dataflash6S",
            Dataflash(6, false, true),
            LogFormat::kDataflash,
            0,
            {"Vehicle type:    ArduCopter V4.0.7 (QUAD)", "Number cells:    6S (estimated)",
             "Begin time:      2021-04-18 10:15:02", "End time:        2021-04-18 10:25:46"}},
        FlightCase{"Dataflash2014WithoutGps",
                   Dataflash(3, true, false),
                   LogFormat::kDataflash,
                   0,
                   {"Vehicle type:    ArduCopter V3.2.1 (QUAD)", "Number cells:    3S (estimated)",
                    "Begin time:      00:00:02", "End time:        00:10:46"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutopilotReaders, CapacityFromTheLogOrFromTheRule) {
  // ULog and recent BAT messages carry the remaining charge: the rule does not apply.
  EXPECT_TRUE(RunReader(Ulog(4, true), LogFormat::kUlog).result.capacityFromLog);
  EXPECT_TRUE(RunReader(Dataflash(4, false, true), LogFormat::kDataflash).result.capacityFromLog);
  // Old CURR messages do not: the chosen rule gives the capacity.
  ReaderRun none;
  none.options.conversionRule = ConversionRule::kNone;
  const ReaderRun withoutRule = RunReader(Dataflash(3, true, true), LogFormat::kDataflash, none);
  EXPECT_FALSE(withoutRule.result.capacityFromLog);
  for (const ChartPoint& p : withoutRule.result.chart.capacity.points) ASSERT_EQ(p.y, 0.0);
  const ReaderRun yuneec = RunReader(Dataflash(3, true, true), LogFormat::kDataflash);
  EXPECT_EQ(yuneec.result.chart.capacity.points.front().y, 100.0);
}

TEST(AutopilotReaders, MinimumVoltageLineAtThreeVoltsThreePerCell) {
  const ReaderRun run = RunReader(Dataflash(6, false, true), LogFormat::kDataflash);
  EXPECT_DOUBLE_EQ(run.result.chart.minimumVoltageLine.position, 6 * 3.3);
}

// A small dataflash log: BAT samples at 1 Hz from `volts`, with events at the given seconds.
std::string SmallDataflash(const std::vector<double>& volts,
                           const std::vector<std::pair<int, int>>& events) {
  namespace df = loggen::df;
  loggen::DataflashWriter w;
  w.Define(df::kBat).Define(df::kEv).Define(df::kMsg);
  w.Write(df::kMsg.type, {0, "ArduPlane V4.1.0 (abcdef12)"});
  std::size_t next = 0;
  for (std::size_t i = 0; i < volts.size(); ++i) {
    const auto us = static_cast<std::uint64_t>(i) * 1'000'000;
    while (next < events.size() && events[next].first <= static_cast<int>(i)) {
      w.Write(df::kEv.type, {us, events[next].second});
      ++next;
    }
    w.Write(df::kBat.type, {us, 0, volts[i], 10.0});
  }
  return w.Take();
}

TEST(AutopilotReaders, FlightOnlyWhileArmed) {
  const std::vector<double> volts = {16.8, 16.8, 16.0, 15.5, 15.0, 14.9, 14.8};
  const ReaderRun never = RunReader(SmallDataflash(volts, {}), LogFormat::kDataflash);
  EXPECT_EQ(never.result.protocol.at(never.result.protocol.size() - 2), "No flight detected.");
  // An armed flag that flickers still means the pack was flown.
  const ReaderRun flicker =
      RunReader(SmallDataflash(volts, {{1, 10}, {1, 11}, {2, 10}, {3, 11}}), LogFormat::kDataflash);
  EXPECT_TRUE(With(flicker, "No flight detected.").empty());
  EXPECT_EQ(With(flicker, "Vehicle type:    "), Lines{"Vehicle type:    ArduPlane V4.1.0"});
  // Armed only after the last sample: no flight.
  const ReaderRun late = RunReader(SmallDataflash(volts, {{9, 10}}), LogFormat::kDataflash);
  EXPECT_EQ(With(late, "No flight detected.").size(), 1u);
}

TEST(AutopilotReaders, VoltageOfZeroIsNoSample) {
  const ReaderRun run =
      RunReader(SmallDataflash({16.8, 0.0, 16.6, 0.0}, {{0, 10}}), LogFormat::kDataflash);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 2u);
  EXPECT_EQ(With(run, "Minimum voltage: "), Lines{"Minimum voltage: 16.6V"});
}

TEST(AutopilotReaders, LogWithoutBatterySamplesHasInsufficientData) {
  for (const auto& [log, format] : {std::pair{SmallDataflash({}, {}), LogFormat::kDataflash},
                                    std::pair{loggen::UlogWriter().Take(), LogFormat::kUlog}}) {
    const ReaderRun run = RunReader(log, format);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.result.protocol.back(), "Insufficient data.");
    EXPECT_TRUE(run.result.chart.voltage.points.empty());
  }
}

TEST(AutopilotReaders, CutLogSaysSoAndKeepsWhatWasRead) {
  for (const auto& [log, format] : {std::pair{Dataflash(4, false, true), LogFormat::kDataflash},
                                    std::pair{Ulog(4, true), LogFormat::kUlog}}) {
    const std::string cut = log.substr(0, log.size() / 2 + 1);
    const ReaderRun whole = RunReader(log, format);
    const ReaderRun half = RunReader(cut, format);
    ASSERT_EQ(half.error, "");
    EXPECT_TRUE(With(whole, "                 Note: The log is cut off.").empty());
    EXPECT_EQ(With(half, "                 Note: The log is cut off.").size(), 1u);
    EXPECT_GT(half.result.chart.voltage.points.size(), 100u);
    EXPECT_LT(half.result.chart.voltage.points.size(), whole.result.chart.voltage.points.size());
  }
}

}  // namespace
}  // namespace zelvana
