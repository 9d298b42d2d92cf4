// The Breeze telemetry reader: protocol, capacity curve, controls and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::RunReader;

// Ten lines that the reader skips, the Breeze identification among them.
std::string BreezeHeader(const char* lineBreak = "\n") {
  std::string text;
  text += "YC Breeze telemetry";
  text += lineBreak;
  for (int i = 1; i < 9; ++i) text += "Meta," + std::to_string(i) + lineBreak;
  text += "UTC,TimeStamp,flightMode,distance,a,b,c,d,e,f,g,h,i,j,fMode,k,l,m,n,o,p,battery";
  text += lineBreak;
  return text;
}

// A sample line: time in field 0, flight mode in field 14, battery level in field 21.
std::string BreezeLine(const std::string& time, const std::string& mode, const std::string& level) {
  // The line gets 24 fields, 0 to 23. Every filler field holds its own index, so a reader that is
  // off by one picks up a wrong number, such as 20 or 22 in place of the level, and the expected
  // values no longer match.
  std::string line = time;
  for (int field = 1; field <= 23; ++field) {
    line += ',';
    if (field == 14)
      line += mode;
    else if (field == 21)
      line += level;
    else
      line += std::to_string(field);
  }
  return line;
}

ReaderRun Analyse(const std::string& log, ReaderRun run = {}) {
  // The run goes in as well as out: a test can preset options or chart state in it and then see
  // what the reader keeps or overrides.
  return RunReader(log, LogFormat::kBreeze, std::move(run));
}

TEST(BreezeReader, WritesVehicleCellsBeginAndEndInOrder) {
  const std::string log = BreezeHeader() + BreezeLine("2019-07-14 10:31:05", "3", "250") + "\n" +
                          BreezeLine("2019-07-14 10:31:06", "1", "249") + "\n" +
                          BreezeLine("2019-07-14 10:52:34", "3", "120") + "\n";
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  // The protocol ends with an empty line when a flight was found. The single line with mode 1
  // between two with mode 3 is enough for that.
  const std::vector<std::string> expected = {
      "Vehicle type:    Yuneec Breeze", "Number cells:    3S",
      "Begin time:      2019-07-14 10:31:05", "End time:        2019-07-14 10:52:34", ""};
  EXPECT_EQ(run.result.protocol, expected);
}

TEST(BreezeReader, ShowsOnlyTheLoggedCapacityAndLocksTheCheckBox) {
  const std::string log = BreezeHeader() + BreezeLine("2019-07-14 10:31:05", "1", "255") + "\n" +
                          BreezeLine("2019-07-14 10:31:06", "1", "128") + "\n" +
                          BreezeLine("2019-07-14 10:31:07", "1", "") + "\n" +
                          BreezeLine("2019-07-14 10:31:08", "1", "12.5") + "\n" +
                          BreezeLine("2019-07-14 10:31:09", "1", " 51") + "\n";
  // Capacity is switched off both in the options and in the chart, so the checks below pass only
  // if the reader itself turns the series on again.
  ReaderRun setup;
  setup.options.showCapacity = false;
  setup.result.chart.SetSeriesActive(setup.result.chart.capacity, false);
  const ReaderRun run = Analyse(log, setup);
  ASSERT_EQ(run.error, "");
  const ChartModel& chart = run.result.chart;
  EXPECT_TRUE(chart.capacity.active);
  EXPECT_FALSE(chart.voltage.active);
  EXPECT_TRUE(chart.voltage.points.empty());
  EXPECT_TRUE(run.result.capacityAlwaysShown);
  EXPECT_DOUBLE_EQ(chart.minimumVoltageLine.position, 9.9);
  // Levels 0..255 become percent; a level that is not a whole number counts as 0.
  const std::vector<double> percent = {100.0, 128 / 2.55, 0.0, 0.0, 20.0};
  // The levels are divided by 2.55: 255 gives 100 %, 128 about 50.2 %, and " 51" gives 20 %
  // despite its leading space. The empty level and 12.5 give 0 but remain samples, so there are
  // five points.
  ASSERT_EQ(chart.capacity.points.size(), percent.size());
  // A DateTime counts in days, so one second is 1/86400. The tolerance of 1e-9 days below is under
  // a tenth of a millisecond, far finer than the one-second spacing of the samples.
  const DateTime first = *EncodeDate(2019, 7, 14) + *EncodeTime(10, 31, 5, 0);
  for (std::size_t i = 0; i < percent.size(); ++i) {
    EXPECT_NEAR(chart.capacity.points.at(i).x, first + static_cast<double>(i) / 86400.0, 1e-9);
    EXPECT_DOUBLE_EQ(chart.capacity.points.at(i).y, percent[i]) << i;
  }
  // The reader leaves the verdict lamp and the tracking alone.
  EXPECT_FALSE(run.result.verdictLamp.color.has_value());
}

TEST(BreezeReader, IgnoresConversionRuleAndDiagnosticMode) {
  const std::string log = BreezeHeader() + BreezeLine("2019-07-14 10:31:05", "1", "200") + "\n" +
                          BreezeLine("2019-07-14 10:31:06", "16", "150") + "\n";
  ReaderRun other;
  other.options.conversionRule = ConversionRule::kNone;
  other.options.diagnosticMode = true;
  const ReaderRun plain = Analyse(log);
  const ReaderRun changed = Analyse(log, other);
  EXPECT_EQ(plain.result.protocol, changed.result.protocol);
  // Equal protocols alone would not show a lost or rescaled sample, so the curve is checked too:
  // the line with mode 16 is still there, and its level 150 gives about 58.8 %.
  ASSERT_EQ(changed.result.chart.capacity.points.size(), 2u);
  EXPECT_DOUBLE_EQ(changed.result.chart.capacity.points.at(1).y, 150 / 2.55);
}

// One log per case, with one sample line for each entry of modes; flown tells whether at least one
// of them counts as flying.
struct FlightCase {
  const char* name;
  std::vector<std::string> modes;
  bool flown;
};

class BreezeFlightModes : public ::testing::TestWithParam<FlightCase> {};

TEST_P(BreezeFlightModes, NoFlightLineOnlyWithoutAFlyingMode) {
  std::string log = BreezeHeader();
  // Starting at 10 keeps the seconds at two digits without padding. A case can hold up to 50 modes
  // before the time stamp stops being valid.
  int second = 10;
  for (const std::string& mode : GetParam().modes)
    log += BreezeLine("2019-07-14 10:31:" + std::to_string(second++), mode, "200") + "\n";
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  // A log without a flying mode has the usual five lines and this one as the sixth and last, so
  // both the text and the line count are checked.
  const bool noFlightLine = run.result.protocol.back() == "No flight detected.";
  EXPECT_EQ(noFlightLine, !GetParam().flown);
  EXPECT_EQ(run.result.protocol.size(), GetParam().flown ? 5u : 6u);
}

// The ground modes lie next to the flying ones: 0 and 3 enclose 1 and 2, while 17 and 19 adjoin 16
// and 18. A range check from 16 to 18 would wrongly take 17 as flying. The case names become part
// of the test names, where GoogleTest wants them unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Modes, BreezeFlightModes,
    ::testing::Values(FlightCase{"OnlyGroundModes", {"0", "3", "17", "19", "-1"}, false},
                      FlightCase{"OneJourneyLine", {"3", "3", "16", "3"}, true},
                      FlightCase{"Selfie", {"2"}, true},
                      FlightCase{"ReturnHome", {"0", "18"}, true},
                      // A flight mode that is not a whole number counts as mode 1.
                      FlightCase{"UnreadableMode", {"3", "x", "3"}, true},
                      FlightCase{"EmptyMode", {"3", "", "3"}, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BreezeReader, ElevenLinesGiveOnePointWithEqualBeginAndEnd) {
  // The only sample has no line break after it, so this also shows that the last line counts
  // without one.
  const ReaderRun run = Analyse(BreezeHeader() + BreezeLine("2019-07-14 10:31:05", "1", "255"));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.capacity.points.size(), 1u);
  EXPECT_EQ(run.result.protocol[2], "Begin time:      2019-07-14 10:31:05");
  EXPECT_EQ(run.result.protocol[3], "End time:        2019-07-14 10:31:05");
}

TEST(BreezeReader, ShortLogLeavesTheRunWithAClearError) {
  std::string tenLines = BreezeHeader();
  const ReaderRun run = Analyse(tenLines);
  EXPECT_EQ(run.error, "The log has fewer than 11 lines.");
  // The vehicle and cell lines stand before the error; no marker position was set.
  const std::vector<std::string> expected = {"Vehicle type:    Yuneec Breeze",
                                             "Number cells:    3S"};
  EXPECT_EQ(run.result.protocol, expected);
  EXPECT_TRUE(run.result.capacityAlwaysShown);

  EXPECT_EQ(Analyse("").error, "The log has fewer than 11 lines.");
  EXPECT_EQ(Analyse(BreezeHeader() + "\n\n\n").error, "The log has no data from line 11 on.");
}

TEST(BreezeReader, EmptyLinesAreNoSamples) {
  const std::string log = BreezeHeader() + "\n" + BreezeLine("2019-07-14 10:31:05", "1", "255") +
                          "\n\n" + BreezeLine("2019-07-14 10:31:09", "3", "200") + "\n\n\n";
  const ReaderRun run = Analyse(log);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.capacity.points.size(), 2u);
  EXPECT_EQ(run.result.protocol[2], "Begin time:      2019-07-14 10:31:05");
  EXPECT_EQ(run.result.protocol[3], "End time:        2019-07-14 10:31:09");
}

TEST(BreezeReader, ShortLinesReadMissingFieldsAsEmpty) {
  // Only a time: level 0 and the default mode 1, which is a flying mode.
  const ReaderRun run = Analyse(BreezeHeader() + "2019-07-14 10:31:05,7,Idle");
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.result.chart.capacity.points.size(), 1u);
  EXPECT_EQ(run.result.chart.capacity.points.at(0).y, 0.0);
  EXPECT_NE(run.result.protocol.back(), "No flight detected.");
}

TEST(BreezeReader, DamagedLineOfManyCommasReadsItsFirstFields) {
  // The first run of commas is attached to a complete sample, which keeps its values because its
  // fields come first. The second run forms a line of its own with nothing but empty fields.
  const std::string damaged = BreezeHeader() + BreezeLine("2019-07-14 10:31:05", "3", "255") +
                              std::string(200'000, ',') + "\n" + std::string(300'000, ',');
  // Followed by a sample, the damaged lines are samples themselves.
  const ReaderRun run = Analyse(damaged + "\n" + BreezeLine("2019-07-14 10:31:08", "3", "250"));
  ASSERT_EQ(run.error, "");
  const auto& points = run.result.chart.capacity.points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points.at(0).y, 100.0);
  EXPECT_EQ(points.at(1).x, 0.0);  // empty time, level and mode: time 0, 0 %, mode 1 (flying)
  EXPECT_EQ(points.at(1).y, 0.0);
  EXPECT_DOUBLE_EQ(points.at(2).y, 250 / 2.55);
  // Both real samples have mode 3, which is no flying mode, so the flight can only come from the
  // line of commas and its default mode.
  EXPECT_NE(run.result.protocol.back(), "No flight detected.");
  // At the end of the log they are none: their time stamp cannot be read.
  const ReaderRun atEnd = Analyse(damaged);
  ASSERT_EQ(atEnd.error, "");
  ASSERT_EQ(atEnd.result.chart.capacity.points.size(), 1u);
  EXPECT_EQ(atEnd.result.protocol[3], "End time:        2019-07-14 10:31:05");
}

TEST(BreezeReader, UnreadableTimeStampsGiveTimeZero) {
  // Two kinds of unreadable time: the first has its date in another notation, the third is well
  // formed but names a day that does not exist.
  const std::string log = BreezeHeader() + BreezeLine("14.07.2019 10:31:05", "1", "255") + "\n" +
                          BreezeLine("2019-07-14 10:31:06", "1", "255") + "\n" +
                          BreezeLine("2019-02-30 10:31:07", "1", "255");
  const ReaderRun run = Analyse(log + "\n" + BreezeLine("2019-07-14 10:31:08", "1", "255"));
  ASSERT_EQ(run.error, "");
  // Day 0 of a DateTime is 1899-12-30, so an unreadable first time stamp appears as that date. The
  // line still counts as a sample.
  EXPECT_EQ(run.result.protocol[2], "Begin time:      1899-12-30 00:00:00");
  EXPECT_EQ(run.result.protocol[3], "End time:        2019-07-14 10:31:08");
  ASSERT_EQ(run.result.chart.capacity.points.size(), 4u);
  EXPECT_EQ(run.result.chart.capacity.points.at(0).x, 0.0);
  EXPECT_GT(run.result.chart.capacity.points.at(1).x, 0.0);
  EXPECT_EQ(run.result.chart.capacity.points.at(2).x, 0.0);
  // The last line's time stamp cannot be read: at the end of the log it is no sample.
  const ReaderRun atEnd = Analyse(log);
  ASSERT_EQ(atEnd.error, "");
  // Only the unreadable line at the end is dropped. The one at the start stays as a sample at time
  // 0, so two of the three lines give points.
  EXPECT_EQ(atEnd.result.protocol[2], "Begin time:      1899-12-30 00:00:00");
  EXPECT_EQ(atEnd.result.protocol[3], "End time:        2019-07-14 10:31:06");
  ASSERT_EQ(atEnd.result.chart.capacity.points.size(), 2u);
}

TEST(BreezeReader, ReadsEveryKindOfLineBreak) {
  const std::string lf = BreezeHeader("\n") + BreezeLine("2019-07-14 10:31:05", "1", "255") + "\n" +
                         BreezeLine("2019-07-14 10:31:06", "1", "254") + "\n";
  // Header and samples use the same break. If "\r\n" counted as two breaks, the ten header lines
  // would become twenty, and skipping ten would end among the Meta lines. If "\r" were no break at
  // all, the log would be one line and too short.
  for (const char* lineBreak : {"\r\n", "\r"}) {
    const std::string other = BreezeHeader(lineBreak) +
                              BreezeLine("2019-07-14 10:31:05", "1", "255") + lineBreak +
                              BreezeLine("2019-07-14 10:31:06", "1", "254") + lineBreak;
    const ReaderRun a = Analyse(lf);
    const ReaderRun b = Analyse(other);
    EXPECT_EQ(a.result.protocol, b.result.protocol);
    ASSERT_EQ(b.result.chart.capacity.points.size(), 2u);
    EXPECT_DOUBLE_EQ(b.result.chart.capacity.points.at(1).y, 254 / 2.55);
  }
}

}  // namespace
}  // namespace zelvana
