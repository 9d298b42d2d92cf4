/*
 * Checks the text lines and the verdict lamp that come out of a tracked pack state. Each test
 * builds a PackState by hand, usually with Flown, and Summarise passes it through SummariseSegment
 * and ReportFlight; the lines are returned fresh, while the lamp lives in the run's result and
 * carries over to the next call. The tests cover the order of the lines, the limits of the
 * verdicts, the states that get no verdict, and the formatting of voltage and flight time.
 * DischargeSeconds, which supplies the graded time in whole seconds, is also tested on its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "battery/battery.h"
#include "battery/pack_tracker.h"
#include "report/protocol.h"

namespace zelvana {
namespace {

using Lines = std::vector<std::string>;

// What a summary reads and writes besides the pack's state.
struct SummaryRun {
  AnalysisOptions options;
  // Kept between calls of Summarise on the same run, so a test that needs an untouched lamp must
  // start a new SummaryRun.
  AnalysisResult result;
  char decimalSeparator = '.';
  VoltageWarning warning = VoltageWarning::kNone;  // the highest raised in flight
};

// A time of 2020-06-18 as a date-time value.
DateTime At(int hour, int minute, int second) {
  // The day is the whole part and the time its fraction: 10:00:00 is 36000 / 86400, giving
  // 44000.41667. Most such fractions are not exact in binary, so seconds computed back from them
  // have to be rounded.
  return 44000.0 + (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
}

// A flown segment of a 3-cell pack that came under load at 10:00:00, reached the threshold
// `seconds` later and ended at 10:12:34.
PackState Flown(std::int32_t seconds, double maxCellVoltage = 4.1) {
  PackState s;
  s.flightDetected = true;
  // State 3 is kThresholdReached, the state in which a segment with both discharge times gets a
  // verdict.
  s.batteryState = static_cast<BatteryState>(3);
  s.cells = 3;
  s.maxCellVoltage = maxCellVoltage;
  // 10.9 V over 3 cells is 3.63 V per cell, above 3.3 V, so the voltage drop note stays out unless
  // a test lowers this value or raises the cell count.
  s.minVoltage = 10.9;
  s.dischargeStart = At(10, 0, 0);
  s.thresholdTime = At(10, 0, 0) + seconds / kSecondsPerDay;
  s.time = At(10, 12, 34);
  return s;
}

// With header set, the summary opens with the segment number. The lines start empty on each call,
// but the lamp is written into run.result on top of what is there.
Lines Summarise(SummaryRun& run, const PackState& state, bool header = false) {
  Lines summary;
  ReportFlight(SummariseSegment(state, run.warning),
               {run.decimalSeparator, run.options.diagnosticMode}, header, summary, run.result);
  return summary;
}

// 500 s is over the 400 s limit of a standard pack, so the verdict is good. The flight time runs
// from the start of the load at 10:00:00 to the last sample at 10:12:34, not to the threshold, and
// an empty line closes the summary.
TEST(WriteSummary, GradedFlight) {
  SummaryRun run;
  EXPECT_EQ(
      Summarise(run, Flown(500)),
      (Lines{"Minimum voltage: 10.9V", "Flight time:     12:34min", "Battery quality: Good", ""}));
  EXPECT_EQ(run.result.verdictLamp.color, kGreen);
  EXPECT_EQ(run.result.verdictLamp.caption, "");
}

// Sets off every optional line at once to fix their order. 4.3 V per cell makes it a high-voltage
// pack, 13.0 V over 4 cells is 3.25 V and so below 3.3 V, and 500 s, good for a standard pack, is
// under the 600 s that a high-voltage pack needs.
TEST(WriteSummary, EveryNoteInOrder) {
  SummaryRun run;
  run.warning = VoltageWarning::kLevel1;
  PackState s = Flown(500, 4.3);
  s.cells = 4;
  s.minVoltage = 13.0;
  s.segment = 2;
  EXPECT_EQ(
      Summarise(run, s, true),
      (Lines{"Segment # 2", "                 HV-LiPo", "Minimum voltage: 13.0V",
             "                 Voltage warning 1 raised", "                 Note: Voltage drop!",
             "Flight time:     12:34min", "Battery quality: Needs observation", ""}));
  EXPECT_EQ(run.result.verdictLamp.color, kYellow);
}

// A time exactly on a limit gets the worse verdict. The limits are 400, 100 and 30 s for a
// standard pack and 600, 120 and 75 s above 4.25 V per cell. Critical and waste share the red
// lamp, so the caption is what tells them apart. A threshold before the load start gives a
// negative time, which ends up as waste.
TEST(WriteSummary, VerdictBoundaries) {
  struct Case {
    double maxCellVoltage;
    std::int32_t seconds;
    const char* verdict;
    Rgb color;
    const char* caption;
  };
  const Case cases[] = {
      {4.1, 401, "Good", kGreen, ""},
      {4.1, 400, "Needs observation", kYellow, ""},
      {4.1, 101, "Needs observation", kYellow, ""},
      {4.1, 100, "Critical", kRed, ""},
      {4.1, 31, "Critical", kRed, ""},
      {4.1, 30, "Waste!", kRed, "Waste!"},
      {4.1, 0, "Waste!", kRed, "Waste!"},
      {4.1, -20, "Waste!", kRed, "Waste!"},
      {4.3, 601, "Good", kGreen, ""},
      {4.3, 600, "Needs observation", kYellow, ""},
      {4.3, 121, "Needs observation", kYellow, ""},
      {4.3, 120, "Critical", kRed, ""},
      {4.3, 76, "Critical", kRed, ""},
      {4.3, 75, "Waste!", kRed, "Waste!"},
      // Exactly 4.25 V per cell is a standard pack.
      {4.25, 401, "Good", kGreen, ""},
      {4.25, 31, "Critical", kRed, ""},
  };
  for (const auto& c : cases) {
    SummaryRun run;
    const Lines lines = Summarise(run, Flown(c.seconds, c.maxCellVoltage));
    const std::string what = std::to_string(c.maxCellVoltage) + " V, " + std::to_string(c.seconds);
    const bool highVoltage = c.maxCellVoltage > 4.25;
    // Minimum voltage, flight time, verdict and the closing empty line make four; a high-voltage
    // pack adds its heading in front.
    ASSERT_EQ(lines.size(), highVoltage ? 5u : 4u) << what;
    EXPECT_EQ(lines.front() == "                 HV-LiPo", highVoltage) << what;
    // The verdict is counted from the end, because the heading shifts the lines from the front.
    EXPECT_EQ(lines[lines.size() - 2], std::string("Battery quality: ") + c.verdict) << what;
    EXPECT_EQ(run.result.verdictLamp.color, c.color) << what;
    EXPECT_EQ(run.result.verdictLamp.caption, c.caption) << what;
  }
}

// The diagnostic lines stand between the verdict and the closing empty line. They show the
// measured seconds and the limits of the pack type in use, so the second call, with 75 s at 4.3 V,
// must list the high-voltage limits.
TEST(WriteSummary, DiagnosticLinesFollowTheVerdict) {
  SummaryRun run;
  run.options.diagnosticMode = true;
  EXPECT_EQ(Summarise(run, Flown(500)),
            (Lines{"Minimum voltage: 10.9V", "Flight time:     12:34min", "Battery quality: Good",
                   "Entladung bis Schwellwert: 500s",
                   "Schwellwerte: 400 (gelb), 100 (rot), 30 (Schrott)", ""}));
  EXPECT_EQ(
      Summarise(run, Flown(75, 4.3)),
      (Lines{"                 HV-LiPo", "Minimum voltage: 10.9V", "Flight time:     12:34min",
             "Battery quality: Waste!", "Entladung bis Schwellwert: 75s",
             "Schwellwerte: 600 (gelb), 120 (rot), 75 (Schrott)", ""}));
}

// States 0, 1 and 2 each give their own sentence and 7, a number outside those states, gives none.
// Only state 2 shows a flight time, although the load start is set in every case. Diagnostic mode
// is on to show that its lines appear only together with a verdict.
TEST(WriteSummary, UngradedStatesLeaveTheLamp) {
  struct Case {
    std::int32_t state;
    Lines lines;
  };
  const Case cases[] = {
      {0, {"Minimum voltage: 10.9V", "Battery quality: battery not charged enough.", ""}},
      {1, {"Minimum voltage: 10.9V", "Discharge load not detected. Analysis not possible.", ""}},
      {2,
       {"Minimum voltage: 10.9V", "Flight time:     12:34min",
        "Insufficient data. Analysis not possible.", ""}},
      {7, {"Minimum voltage: 10.9V", ""}},
  };
  for (const auto& c : cases) {
    SummaryRun run;
    run.options.diagnosticMode = true;
    PackState s = Flown(500);
    s.batteryState = static_cast<BatteryState>(c.state);
    if (c.state != 3) s.thresholdTime = 0.0;
    EXPECT_EQ(Summarise(run, s), c.lines) << "state " << c.state;
    // The colour is still empty rather than some neutral colour, so a caller can tell that no
    // verdict was given.
    EXPECT_FALSE(run.result.verdictLamp.color.has_value()) << "state " << c.state;
    EXPECT_EQ(run.result.verdictLamp.caption, "");
  }
}

// Without a detected flight the battery state no longer matters, not even state 3 with both times
// set. The heading and the voltage notes are still written: 9.0 V over 3 cells is 3.0 V per cell.
TEST(WriteSummary, NoFlightDetected) {
  SummaryRun run;
  for (std::int32_t state : {0, 1, 2, 3}) {
    PackState s = Flown(500, 4.3);
    s.flightDetected = false;
    s.batteryState = static_cast<BatteryState>(state);
    s.minVoltage = 9.0;
    EXPECT_EQ(Summarise(run, s),
              (Lines{"                 HV-LiPo", "Minimum voltage: 9.0V",
                     "                 Note: Voltage drop!", "No flight detected.", ""}))
        << "state " << state;
  }
  EXPECT_FALSE(run.result.verdictLamp.color.has_value());
}

// 999 V is the start value of the minimum, and it is printed as it is when no sample has lowered
// it.
TEST(WriteSummary, UntrackedSegment) {
  SummaryRun run;
  PackState s;
  ResetState(s);
  EXPECT_EQ(Summarise(run, s), (Lines{"Minimum voltage: 999.0V", "No flight detected.", ""}));
}

// The voltage is rounded to one decimal, 0.04 to 0.0 and 10.94 to 10.9, and the separator comes
// from the run on each call.
TEST(WriteSummary, MinimumVoltageUsesTheRunsDecimalSeparator) {
  SummaryRun run;
  PackState s;
  s.minVoltage = 0.04;
  EXPECT_EQ(Summarise(run, s)[0], "Minimum voltage: 0.0V");
  run.decimalSeparator = ',';
  s.minVoltage = 10.94;
  EXPECT_EQ(Summarise(run, s)[0], "Minimum voltage: 10,9V");
}

TEST(WriteSummary, VoltageWarningTwoWins) {
  struct Case {
    bool vw1, vw2;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {false, false, std::nullopt},
      {true, false, "                 Voltage warning 1 raised"},
      {false, true, "                 Voltage warning 2 raised"},
      {true, true, "                 Voltage warning 2 raised"},
  };
  for (const auto& c : cases) {
    SummaryRun run;
    run.warning = c.vw2   ? VoltageWarning::kLevel2
                  : c.vw1 ? VoltageWarning::kLevel1
                          : VoltageWarning::kNone;
    PackState s;
    s.minVoltage = 12.0;
    Lines expected{"Minimum voltage: 12.0V"};
    if (c.line) expected.push_back(*c.line);
    // The fixed lines go in after the optional warning, which keeps the expected order for all
    // four cases.
    expected.insert(expected.end(), {"No flight detected.", ""});
    EXPECT_EQ(Summarise(run, s), expected) << c.vw1 << c.vw2;
  }
}

TEST(WriteSummary, VoltageDropBelowThreePointThreeVoltsPerCell) {
  struct Case {
    std::int32_t cells;
    double minVoltage;
    bool note;
  };
  // 4 x 3.3 formed wide lies just above the double 13.2; 3 x 3.3 just below the double 9.9.
  const Case cases[] = {{4, 13.2, true},  {3, 9.9, false}, {6, 19.7, true},
                        {4, 13.3, false}, {3, 9.8, true},  {6, 19.8, false}};
  for (const auto& c : cases) {
    SummaryRun run;
    PackState s;
    s.cells = c.cells;
    s.minVoltage = c.minVoltage;
    const Lines lines = Summarise(run, s);
    ASSERT_EQ(lines.size(), c.note ? 4u : 3u) << c.cells << " cells, " << c.minVoltage << " V";
    if (c.note) {
      EXPECT_EQ(lines[1], "                 Note: Voltage drop!");
    }
  }
}

// Flights of an hour and more keep their whole minutes ("73:59min"), both where the pack was
// graded and where it was still under load at the end, and so does the time under load of a log
// whose pack is followed but not graded.
TEST(WriteSummary, FlightTimeKeepsTheMinutesPastAnHour) {
  struct Case {
    double seconds;  // from the start of the load to the end
    const char* text;
  };
  const Case cases[] = {
      {754.0, "12:34"},  {3599.0, "59:59"}, {3599.9996, "60:00"},  {3600.0, "60:00"},
      {3725.0, "62:05"}, {4439.6, "73:59"}, {6089.6, "101:29"},    {36000.0, "600:00"},
      {59.4, "00:59"},   {0.0, "00:00"},    {359999.0, "5999:59"},
  };
  for (const Case& c : cases) {
    PackState s = Flown(500);
    s.time = s.dischargeStart + c.seconds / kSecondsPerDay;
    const std::string expected = std::string("Flight time:     ") + c.text + "min";
    SummaryRun graded;
    EXPECT_EQ(Summarise(graded, s)[1], expected) << c.seconds;
    // State 2 without a threshold time takes the path without a verdict; the flight time must read
    // the same there.
    s.batteryState = static_cast<BatteryState>(2);
    s.thresholdTime = 0.0;
    SummaryRun underLoad;
    EXPECT_EQ(Summarise(underLoad, s)[1], expected) << c.seconds;

    // WriteDischargeTime gets a summary filled by hand and writes its one line straight into the
    // protocol.
    FlightSummary followed;
    followed.finalState = BatteryState::kUnderLoad;
    followed.dischargeStart = At(10, 0, 0);
    followed.lastTime = followed.dischargeStart + c.seconds / kSecondsPerDay;
    AnalysisResult result;
    WriteDischargeTime(followed, result);
    ASSERT_EQ(result.protocol.size(), 1u) << c.seconds;
    EXPECT_EQ(result.protocol[0], expected) << c.seconds;
  }
}

// State 3 without both discharge times recorded: there is no span under load, so nothing is
// graded and the lamp stays as it is.
TEST(WriteSummary, ThresholdWithoutRecordedTimesIsNotGraded) {
  struct Case {
    const char* what;
    DateTime dischargeStart;
    DateTime thresholdTime;
    Lines lines;
  };
  const Case cases[] = {
      {"charged straight to the threshold",
       0.0,
       0.0,
       {"Minimum voltage: 10.9V", "Discharge load not detected. Analysis not possible.", ""}},
      {"an earlier load start but no threshold time",
       At(10, 0, 0),
       0.0,
       {"Minimum voltage: 10.9V", "Flight time:     12:34min",
        "Discharge load not detected. Analysis not possible.", ""}},
      {"a threshold time but no load start",
       0.0,
       At(10, 8, 20),
       {"Minimum voltage: 10.9V", "Discharge load not detected. Analysis not possible.", ""}},
      {"a load start that is not a number",
       std::numeric_limits<double>::quiet_NaN(),
       At(10, 8, 20),
       {"Minimum voltage: 10.9V", "Discharge load not detected. Analysis not possible.", ""}},
  };
  for (const auto& c : cases) {
    SummaryRun run;
    run.options.diagnosticMode = true;
    PackState s = Flown(500);
    s.dischargeStart = c.dischargeStart;
    s.thresholdTime = c.thresholdTime;
    EXPECT_EQ(Summarise(run, s), c.lines) << c.what;
    EXPECT_FALSE(run.result.verdictLamp.color.has_value()) << c.what;
    EXPECT_EQ(run.result.verdictLamp.caption, "") << c.what;
  }
}

TEST(WriteSummary, HugeSpanWrapsLikeThe32BitField) {
  // A load start on 1899-12-31 (a damaged stamp) and a threshold 44000 days later: 3801600000 s,
  // whose low 32 bits read as signed are negative.
  SummaryRun run;
  // Needed here because the wrapped number of seconds is visible only in the diagnostic lines.
  run.options.diagnosticMode = true;
  PackState s = Flown(0);
  s.dischargeStart = 1.0;
  s.thresholdTime = 44001.0;
  const Lines lines = Summarise(run, s);
  ASSERT_EQ(lines.size(), 6u);
  // 3801600000 - 4294967296 is -493367296, and a negative time is below every limit.
  EXPECT_EQ(lines[2], "Battery quality: Waste!");
  EXPECT_EQ(lines[3], "Entladung bis Schwellwert: -493367296s");
}

// Two segments reported into one result: the colour follows the latest verdict, but the caption,
// once set, is not cleared by a better one.
TEST(WriteSummary, WasteCaptionStaysForTheRun) {
  SummaryRun run;
  Summarise(run, Flown(10), true);
  EXPECT_EQ(run.result.verdictLamp.caption, "Waste!");
  Summarise(run, Flown(500), true);
  EXPECT_EQ(run.result.verdictLamp.color, kGreen);
  EXPECT_EQ(run.result.verdictLamp.caption, "Waste!");
}

// 1/256 and 3/256 of a day are exact in binary and give exactly 337.5 and 1012.5 s, so the results
// 338 and 1012 show halves going to the even number. 24855 days still fit in 32 signed bits and
// 24856 days wrap to a negative value. NaN, infinity and spans as huge as 1e300 days give 0
// instead of a wrapped number.
TEST(DischargeSeconds, RoundsHalvesToEvenAndKeepsTheLow32Bits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    DateTime start, threshold;
    std::int32_t seconds;
  };
  const Case cases[] = {
      {At(10, 0, 0), At(10, 8, 20), 500},
      {At(10, 1, 40), At(10, 0, 0), -100},
      {0.0, 1.0 / 256, 338},   // 337.5 s
      {0.0, 3.0 / 256, 1012},  // 1012.5 s
      {0.0, 0.5, 43200},
      {0.0, 44000.0, -493367296},  // 3801600000 s
      {-44000.0, 0.0, -493367296},
      {0.0, 24855.0, 2147472000},
      {0.0, 24856.0, -2147408896},  // 2147558400 s
      {nan, 1.0, 0},
      {0.0, nan, 0},
      {0.0, inf, 0},
      {-inf, 0.0, 0},
      {0.0, 1e300, 0},
      {-1e300, 1e300, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DischargeSeconds(c.start, c.threshold), c.seconds)
        << c.start << " to " << c.threshold;
  }
}

}  // namespace
}  // namespace zelvana
