/*
 * Checks how TrackSample carries a pack through its states as samples arrive. Tracker keeps the
 * current and previous state and the chart, and each Feed adds one sample, so maximum, minimum,
 * state and times build up over the calls. The state goes from not charged over charged and under
 * load to threshold reached; it may fall back from load to charged, but does not leave the
 * threshold within a segment. A new segment number starts the tracking over, and every sample also
 * adds its points to the chart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "battery/battery.h"

namespace zelvana {
namespace {

// Feeds samples to TrackSample the way an analyser does: fill the current state, track it,
// then keep a copy as the previous state.
class Tracker {
 public:
  // Both states start from the same values, including segment 1, so a first sample in segment 1
  // does not count as a change of segment.
  Tracker() {
    ResetState(current);
    ResetState(previous);
  }

  // Only the measured fields are overwritten; the maximum, minimum, state and times stay from the
  // last call. The returned reference is to the live state, so a test can hold on to it and see
  // later samples.
  const PackState& Feed(double voltage, DateTime time, std::int32_t cells = 3,
                        std::int32_t segment = 1, double capacity = 50.0) {
    current.voltage = voltage;
    current.time = time;
    current.cells = cells;
    current.segment = segment;
    current.capacity = capacity;
    // Set again for each sample, so when it reads false after a call, TrackSample itself has
    // cleared it.
    current.flightDetected = true;
    chart.capacityShowsBatteryState = diagnosticMode;
    TrackSample(chart, current, previous);
    // Must come after TrackSample: copied earlier, the previous state would already hold the new
    // segment number and a change could not be noticed.
    previous = current;
    return current;
  }

  ChartModel chart;
  bool diagnosticMode = false;
  PackState current;
  PackState previous;
};

// Every field is first given another value, so a field that ResetState left alone would show up.
TEST(ResetState, StartValues) {
  PackState s;
  s.voltage = 12.0;
  s.capacity = 50.0;
  s.maxCellVoltage = 4.2;
  s.minVoltage = 10.0;
  s.cells = 6;
  s.segment = 4;
  s.batteryState = static_cast<BatteryState>(3);
  s.time = 45000.5;
  s.dischargeStart = 45000.4;
  s.thresholdTime = 45000.45;
  s.flightDetected = true;
  ResetState(s);
  EXPECT_EQ(s.voltage, 0.0);
  EXPECT_EQ(s.capacity, 0.0);
  EXPECT_EQ(s.maxCellVoltage, 0.0);
  // Starts far above any pack voltage, so the first tracked sample becomes the minimum.
  EXPECT_EQ(s.minVoltage, 999.0);
  EXPECT_EQ(s.cells, 3);
  EXPECT_EQ(s.segment, 1);
  EXPECT_EQ(s.batteryState, BatteryState::kNotCharged);
  EXPECT_EQ(s.time, 0.0);
  EXPECT_EQ(s.dischargeStart, 0.0);
  EXPECT_EQ(s.thresholdTime, 0.0);
  EXPECT_FALSE(s.flightDetected);
}

TEST(TrackSample, ChargedLoadedThresholdAndFinal) {
  Tracker t;
  // 12.3 V over 3 cells is 4.1 V per cell, above the 3.9 V that counts as charged.
  const auto& s = t.Feed(12.3, 1.0);
  EXPECT_DOUBLE_EQ(s.maxCellVoltage, 4.1);
  EXPECT_EQ(s.minVoltage, 12.3);
  EXPECT_EQ(s.batteryState, BatteryState::kCharged);

  t.Feed(12.0, 2.0);  // 4.0 V per cell, under 98 % of 4.1 (4.018)
  EXPECT_EQ(s.batteryState, BatteryState::kUnderLoad);
  EXPECT_EQ(s.dischargeStart, 2.0);

  // 3.867 V per cell is still above 3.75 V, and the start of the load keeps the time of the first
  // loaded sample.
  t.Feed(11.6, 3.0);
  EXPECT_EQ(s.batteryState, BatteryState::kUnderLoad);
  EXPECT_EQ(s.dischargeStart, 2.0);
  EXPECT_EQ(s.thresholdTime, 0.0);

  t.Feed(11.2, 4.0);  // 3.733 V per cell
  EXPECT_EQ(s.batteryState, BatteryState::kThresholdReached);
  EXPECT_EQ(s.thresholdTime, 4.0);
  EXPECT_EQ(s.minVoltage, 11.2);

  // Once reached, the threshold state holds even at 12.6 V, a full 4.2 V per cell. Maximum and
  // minimum go on following the samples, while both recorded times stay.
  for (double v : {12.0, 12.6, 10.0}) {
    t.Feed(v, 5.0);
    EXPECT_EQ(s.batteryState, BatteryState::kThresholdReached) << v;
  }
  EXPECT_EQ(s.dischargeStart, 2.0);
  EXPECT_EQ(s.thresholdTime, 4.0);
  EXPECT_DOUBLE_EQ(s.maxCellVoltage, 4.2);
  EXPECT_EQ(s.minVoltage, 10.0);
}

// Charged needs more than 3.9 V, load less than 98 % of the maximum, and the threshold less than
// 3.75 V; a value exactly on a limit does not count. In the last case 98 % of 4.1 V is 4.018 V, so
// 4.05 V ends the load.
TEST(TrackSample, BoundariesAreStrict) {
  struct Case {
    const char* what;
    std::vector<double> cellVoltages;  // one cell, so pack and cell voltage are the same
    std::int32_t expectedState;
  };
  const Case cases[] = {
      {"maximum exactly 3.9 V is not charged", {3.9, 3.8}, 0},
      {"just above 3.9 V is charged", {3.91}, 1},
      // 3.90625 and 3.828125 are exact doubles, the latter exactly 98 % of the former.
      {"exactly 98 % of the maximum stays charged", {3.90625, 3.828125}, 1},
      {"below 98 % is under load", {3.90625, 3.828}, 2},
      {"exactly 3.75 V under load stays under load", {4.1, 3.75}, 2},
      {"below 3.75 V under load reaches the threshold", {4.1, 3.8, 3.74}, 3},
      {"recovering to 98 % falls back to charged", {4.1, 3.9, 4.05}, 1},
  };
  for (const auto& c : cases) {
    Tracker t;
    // Times start at 1, since 0 stands for a time that was not recorded.
    for (std::size_t i = 0; i < c.cellVoltages.size(); ++i)
      t.Feed(c.cellVoltages[i], static_cast<double>(i + 1), 1);
    EXPECT_EQ(static_cast<std::int32_t>(t.current.batteryState), c.expectedState) << c.what;
  }
}

// The load start is noted on each step from charged to load, the threshold time only on a step
// from load to the threshold. A drop from 12.3 V to 11.1 V, 3.7 V per cell, skips the load state
// and so records nothing, leaving any earlier load start in place.
TEST(TrackSample, TimesOfLoadAndThreshold) {
  struct Case {
    const char* what;
    std::vector<double> packVoltages;  // 3 cells, sample i at time i + 1
    std::int32_t state;
    DateTime dischargeStart;
    DateTime thresholdTime;
  };
  const Case cases[] = {
      {"charged straight to the threshold records neither time", {12.3, 11.1}, 3, 0.0, 0.0},
      {"the last step to load wins", {12.3, 12.0, 12.3, 11.9}, 2, 4.0, 0.0},
      {"an earlier load start stays when the threshold comes from charged",
       {12.3, 12.0, 12.3, 11.1},
       3,
       2.0,
       0.0},
      {"load, recovery, load, threshold", {12.3, 12.0, 12.3, 11.9, 11.0}, 3, 4.0, 5.0},
  };
  for (const auto& c : cases) {
    Tracker t;
    for (std::size_t i = 0; i < c.packVoltages.size(); ++i)
      t.Feed(c.packVoltages[i], static_cast<double>(i + 1));
    EXPECT_EQ(static_cast<std::int32_t>(t.current.batteryState), c.state) << c.what;
    EXPECT_EQ(t.current.dischargeStart, c.dischargeStart) << c.what;
    EXPECT_EQ(t.current.thresholdTime, c.thresholdTime) << c.what;
  }
}

TEST(TrackSample, NoCellsAndNoVoltage) {
  // 0 V over 0 cells is not a number per cell: the maximum stays, the minimum takes 0 V and
  // a state 2 falls back to 1.
  Tracker t;
  t.Feed(12.3, 1.0);
  t.Feed(12.0, 2.0);
  ASSERT_EQ(t.current.batteryState, BatteryState::kUnderLoad);
  // 0.0 / 0 is NaN, and comparisons with NaN are false: it is neither a new maximum nor below 98 %
  // of the old one, so the load ends. The minimum uses the pack voltage and does take the 0 V.
  t.Feed(0.0, 3.0, 0);
  EXPECT_DOUBLE_EQ(t.current.maxCellVoltage, 4.1);
  EXPECT_EQ(t.current.minVoltage, 0.0);
  EXPECT_EQ(t.current.batteryState, BatteryState::kCharged);

  // Before the pack ever was charged nothing changes but the minimum.
  Tracker fresh;
  fresh.Feed(0.0, 1.0, 0);
  EXPECT_EQ(fresh.current.maxCellVoltage, 0.0);
  EXPECT_EQ(fresh.current.minVoltage, 0.0);
  EXPECT_EQ(fresh.current.batteryState, BatteryState::kNotCharged);
}

TEST(TrackSample, NewSegmentStartsAfterItsFirstSample) {
  Tracker t;
  t.Feed(12.3, 1.0);
  t.Feed(12.0, 2.0);
  t.Feed(11.0, 3.0);
  ASSERT_EQ(t.current.batteryState, BatteryState::kThresholdReached);

  // The first sample of a segment triggers the reset and is not tracked itself: its 9.0 V does not
  // become the minimum. Its own voltage, capacity, segment and time survive the reset.
  t.Feed(9.0, 4.0, 3, 2, 77.0);
  EXPECT_EQ(t.current.maxCellVoltage, 0.0);
  EXPECT_EQ(t.current.minVoltage, 999.0);
  EXPECT_EQ(t.current.batteryState, BatteryState::kNotCharged);
  EXPECT_EQ(t.current.dischargeStart, 0.0);
  EXPECT_EQ(t.current.thresholdTime, 0.0);
  EXPECT_FALSE(t.current.flightDetected);
  EXPECT_EQ(t.current.voltage, 9.0);
  EXPECT_EQ(t.current.capacity, 77.0);
  EXPECT_EQ(t.current.segment, 2);
  EXPECT_EQ(t.current.time, 4.0);
  // Its point is still drawn.
  ASSERT_EQ(t.chart.voltage.points.size(), 4u);
  EXPECT_EQ(t.chart.voltage.points.back().y, 9.0);

  // Tracking resumes here, and the minimum of 12.6 V shows that nothing of the 9.0 V sample or of
  // segment 1 is left.
  t.Feed(12.6, 5.0, 3, 2);
  EXPECT_DOUBLE_EQ(t.current.maxCellVoltage, 4.2);
  EXPECT_EQ(t.current.minVoltage, 12.6);
  EXPECT_EQ(t.current.batteryState, BatteryState::kCharged);
}

TEST(TrackSample, UntrackedRunKeepsStartValues) {
  Tracker t;
  EXPECT_EQ(t.current.minVoltage, 999.0);
  EXPECT_EQ(t.current.batteryState, BatteryState::kNotCharged);
  EXPECT_TRUE(t.chart.voltage.points.empty());
}

// In diagnostic mode the capacity curve shows the number of the battery state. The samples are
// 4.1, 4.0 and 3.67 V per cell and so give 1, 2 and 3 in place of 90, 80 and 20; the voltage curve
// is the same in both modes.
TEST(TrackSample, ChartPointsShowCapacityOrStateInDiagnosticMode) {
  for (bool diagnostic : {false, true}) {
    Tracker t;
    t.diagnosticMode = diagnostic;
    t.Feed(12.3, 10.0, 3, 1, 90.0);
    t.Feed(12.0, 11.0, 3, 1, 80.0);
    t.Feed(11.0, 12.0, 3, 1, 20.0);
    const auto& volts = t.chart.voltage.points;
    const auto& capacity = t.chart.capacity.points;
    ASSERT_EQ(volts.size(), 3u);
    ASSERT_EQ(capacity.size(), 3u);
    // Indexed by the diagnostic flag: the first row is for false, the second for true.
    const double expected[2][3] = {{90.0, 80.0, 20.0}, {1.0, 2.0, 3.0}};
    const double voltages[3] = {12.3, 12.0, 11.0};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(volts[i].x, 10.0 + static_cast<double>(i));
      EXPECT_EQ(volts[i].y, voltages[i]);
      EXPECT_EQ(capacity[i].x, 10.0 + static_cast<double>(i));
      EXPECT_EQ(capacity[i].y, expected[diagnostic][i]) << "diagnostic " << diagnostic;
    }
  }
}

}  // namespace
}  // namespace zelvana
