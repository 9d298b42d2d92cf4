// The Hubsan semicolon flight log reader: protocol, tracking, controls and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battery/battery.h"
#include "common/datetime.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::RunReader;

// Ten lines that the reader skips, the Hubsan column line among them.
std::string HubsanHeader() {
  std::string text = "H501S FlightLog\n";
  for (int i = 1; i < 9; ++i) text += "Meta;" + std::to_string(i) + "\n";
  text += "Time;frames;Lat;Lon;Elev;Dist;Speed;Heading;Sats;Voltage;RSSI\n";
  return text;
}

// A sample line: time of day in field 0, voltage in field 9.
std::string HubsanLine(const std::string& time, const std::string& voltage) {
  return time + ";25;52.1;4.8;10.0;3.0;1.5;90;9;" + voltage + ";100\n";
}

std::string Clock(int secondsSinceTen) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 10 + secondsSinceTen / 3600,
                secondsSinceTen / 60 % 60, secondsSinceTen % 60);
  return buf;
}

// A log with one sample per entry, one second apart from 10:00:00 on.
std::string HubsanLog(const std::vector<std::string>& voltages) {
  std::string log = HubsanHeader();
  for (std::size_t i = 0; i < voltages.size(); ++i)
    log += HubsanLine(Clock(static_cast<int>(i)), voltages[i]);
  return log;
}

ReaderRun Analyse(const std::string& log, ReaderRun run = {}) {
  return RunReader(log, LogFormat::kHubsanSemicolon, std::move(run));
}

TEST(HubsanReader, WritesItsLinesInOrderWithTheFlightTime) {
  // 4.2 V per cell charges, 4.0 V is under load from 10:00:01, 3.7 V reaches the threshold.
  std::string log = HubsanHeader() + HubsanLine("10:00:00", "8.40") +
                    HubsanLine("10:00:01", "8.00") + HubsanLine("10:05:00", "7.40") +
                    HubsanLine("10:12:35", "7.60");
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  const std::vector<std::string> expected = {"Vehicle type:    Hubsan",
                                             "Number cells:    2S",
                                             "Begin time:      10:00:00",
                                             "End time:        10:12:35",
                                             "",
                                             "Flight time:     12:34min"};
  EXPECT_EQ(run.result.protocol, expected);
  // No summary: the lamp is untouched.
  EXPECT_FALSE(run.result.verdictLamp.color.has_value());
  EXPECT_EQ(run.result.verdictLamp.caption, "");
}

struct FinalStateCase {
  const char* name;
  std::vector<std::string> voltages;
  bool flightTimeLine;
};

class HubsanFinalState : public ::testing::TestWithParam<FinalStateCase> {};

TEST_P(HubsanFinalState, FlightTimeOnlyUnderLoadOrAtThreshold) {
  const ReaderRun run = Analyse(HubsanLog(GetParam().voltages));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.protocol.size(), GetParam().flightTimeLine ? 6u : 5u);
  EXPECT_EQ(run.result.protocol.back().rfind("Flight time:     ", 0) == 0,
            GetParam().flightTimeLine);
}

INSTANTIATE_TEST_SUITE_P(
    States, HubsanFinalState,
    ::testing::Values(FinalStateCase{"NotCharged", {"7.60", "7.60", "7.50"}, false},
                      FinalStateCase{"Charged", {"8.40", "8.38", "8.40"}, false},
                      FinalStateCase{"UnderLoad", {"8.40", "8.00", "7.90"}, true},
                      FinalStateCase{"ThresholdReached", {"8.40", "8.00", "7.40"}, true},
                      FinalStateCase{"BackToChargedAtTheEnd", {"8.40", "8.00", "8.40"}, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HubsanReader, FlightTimeKeepsTheMinutesPastAnHour) {
  // Under load at 10:00:01; the log ends 62 minutes later.
  const std::string log = HubsanHeader() + HubsanLine("10:00:00", "8.40") +
                          HubsanLine("10:00:01", "8.00") + HubsanLine("11:02:01", "7.90");
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.protocol.back(), "Flight time:     62:00min");
}

TEST(HubsanReader, NoFlightTimeWithoutARecordedDischargeStart) {
  // From charged straight to the threshold within one sample: the state is 3, but no start of
  // the discharge was recorded, so there is no flight time to show (not the time of day).
  const std::string log = HubsanHeader() + HubsanLine("10:00:00", "8.40") +
                          HubsanLine("10:34:12", "7.40") + HubsanLine("10:40:00", "7.30");
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  const std::vector<std::string> expected = {"Vehicle type:    Hubsan", "Number cells:    2S",
                                             "Begin time:      10:00:00",
                                             "End time:        10:40:00", ""};
  EXPECT_EQ(run.result.protocol, expected);
}

TEST(HubsanReader, TracksEverySampleWithTheChosenRule) {
  const std::vector<std::string> voltages = {"8.40", "8.10", "", "8,05", "7.95"};
  for (const ConversionRule rule :
       {ConversionRule::kYuneec, ConversionRule::kRcGroups, ConversionRule::kNone}) {
    ReaderRun setup;
    setup.options.conversionRule = rule;
    const ReaderRun run = Analyse(HubsanLog(voltages), setup);
    ASSERT_EQ(run.error, "");
    const ChartModel& chart = run.result.chart;
    EXPECT_DOUBLE_EQ(chart.minimumVoltageLine.position, 6.6);
    // A voltage that is not a number (also one with a decimal comma) reads as 0.
    const std::vector<double> volts = {8.40, 8.10, 0.0, 0.0, 7.95};
    ASSERT_EQ(chart.voltage.points.size(), volts.size());
    ASSERT_EQ(chart.capacity.points.size(), volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i) {
      EXPECT_DOUBLE_EQ(chart.voltage.points.at(i).y, volts[i]);
      EXPECT_NEAR(chart.voltage.points.at(i).x, *EncodeTime(10, 0, static_cast<int>(i), 0), 1e-12);
      PackState sample;
      sample.cells = 2;
      sample.voltage = volts[i];
      const double capacity = rule == ConversionRule::kYuneec     ? CapacityByCells(sample)
                              : rule == ConversionRule::kRcGroups ? CapacityByTable(sample)
                                                                  : 0.0;
      EXPECT_DOUBLE_EQ(chart.capacity.points.at(i).y, capacity)
          << "rule " << static_cast<int>(rule) << " " << i;
    }
  }
}

TEST(HubsanReader, ElevenLinesGiveOneSample) {
  const ReaderRun run = Analyse(HubsanHeader() + HubsanLine("09:15:00", "8.3"));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 1u);
  EXPECT_EQ(run.result.protocol[2], "Begin time:      09:15:00");
  EXPECT_EQ(run.result.protocol[3], "End time:        09:15:00");
}

TEST(HubsanReader, ShortLogLeavesTheRunWithAClearError) {
  const ReaderRun run = Analyse(HubsanHeader());
  EXPECT_EQ(run.error, "The log has fewer than 11 lines.");
  const std::vector<std::string> expected = {"Vehicle type:    Hubsan", "Number cells:    2S"};
  EXPECT_EQ(run.result.protocol, expected);
  EXPECT_TRUE(run.result.chart.voltage.points.empty());
  EXPECT_EQ(Analyse(HubsanHeader() + "\r\n\r\n").error, "The log has no data from line 11 on.");
}

TEST(HubsanReader, EmptyAndShortLines) {
  // An empty line is no sample; a line without field 9 is a sample of 0 V.
  const std::string log = HubsanHeader() + "\n" + HubsanLine("10:00:00", "8.40") + "\n" +
                          "10:00:02;25;52.1\n" + HubsanLine("10:00:03", "8.30") + "\n";
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  const auto& points = run.result.chart.voltage.points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points.at(1).y, 0.0);
  EXPECT_EQ(run.result.protocol[2], "Begin time:      10:00:00");
  EXPECT_EQ(run.result.protocol[3], "End time:        10:00:03");
}

TEST(HubsanReader, DamagedLineOfManySemicolonsReadsItsFirstFields) {
  std::string line = HubsanLine("10:00:00", "8.40");
  line.insert(line.size() - 1, std::string(200'000, ';'));
  const std::string damaged = HubsanHeader() + line + std::string(300'000, ';');
  // Followed by a sample, the line of semicolons is a sample itself.
  const ReaderRun run = Analyse(damaged + "\n" + HubsanLine("10:00:03", "8.30"));
  ASSERT_EQ(run.error, "");
  const auto& points = run.result.chart.voltage.points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points.at(0).y, 8.40);
  EXPECT_EQ(points.at(1).y, 0.0);
  EXPECT_EQ(points.at(2).y, 8.30);
  // At the end of the log it is none: its time cannot be read.
  const ReaderRun atEnd = Analyse(damaged);
  ASSERT_EQ(atEnd.error, "");
  EXPECT_EQ(atEnd.result.chart.voltage.points.size(), 1u);
  EXPECT_EQ(atEnd.result.protocol[3], "End time:        10:00:00");
}

TEST(HubsanReader, UnreadableTimeIsMidnight) {
  const ReaderRun run = Analyse(HubsanHeader() + HubsanLine("10:0x:00", "8.4") +
                                HubsanLine("25:00:00", "8.4") + HubsanLine("10:00:02", "8.4"));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.protocol[2], "Begin time:      00:00:00");
  EXPECT_EQ(run.result.chart.voltage.points.at(1).x, 0.0);
  EXPECT_EQ(run.result.protocol[3], "End time:        10:00:02");
}

}  // namespace
}  // namespace zelvana
