/*
 * Checks how the number of cells in a pack is found and shown. EstimateCells turns a voltage into
 * a count, EarlyVoltagePeak supplies such a voltage from the start of a log, and
 * ChooseSegmentCells ranks the user's count before the log's and that before an estimate. The
 * current ceiling is tested here as well, by peaks with their frame counts.
 */
#include "battery/cell_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvana {
namespace {

TEST(EstimateCells, SmallestCountWhoseCellsStayAtOrBelow4_35Volts) {
  // The count is the voltage divided by 4.35, rounded up: 17.4 V is exactly 4 cells and 17.41 V
  // needs a fifth. Voltages that are not positive and finite give 0, as does 1e300, whose quotient
  // fits no 32-bit count.
  const struct {
    double volts;
    std::int32_t cells;
  } cases[] = {
      {8.4, 2},
      {7.4, 2},
      {12.6, 3},
      {11.1, 3},
      {16.6, 4},
      {16.8, 4},
      {14.8, 4},
      {17.4, 4},
      {17.41, 5},
      {25.2, 6},
      {26.1, 6},
      {22.2, 6},
      {4.2, 1},
      {4.36, 2},
      {50.4, 12},
      {0.0, 0},
      {-3.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EstimateCells(c.volts), c.cells) << c.volts;
}

TEST(EarlyVoltagePeak, OnlyTheFirstThirtySecondsCount) {
  EarlyVoltagePeak peak;
  EXPECT_EQ(EstimateCells(peak.Highest()), 0);
  // The times are in days, so one second is this fraction.
  const double second = 1.0 / kSecondsPerDay;
  peak.Add(10.0, 16.2);
  peak.Add(10.0 + 5 * second, 16.6);
  peak.Add(10.0 + 29 * second, 15.9);
  EXPECT_FALSE(peak.Closed(10.0 + 29 * second));
  peak.Add(10.0 + 31 * second, 30.0);  // after the window: passed over
  EXPECT_TRUE(peak.Closed(10.0 + 31 * second));
  // 16.6 / 4.35 = 3.8 makes 4 cells; the late 30 V would have made 7.
  EXPECT_EQ(EstimateCells(peak.Highest()), 4);
}

// A segment of a 4S pack at rest for 40 s (16.6 V, one 25 V spike while armed after 10 s).
GatheredSegment RestingFourCells() {
  GatheredSegment segment;
  for (int second = 0; second < 40; ++second) {
    // The reference holds only until the next emplace_back may move the samples, so it stays
    // within one pass.
    GatheredSample& s = segment.samples.emplace_back();
    s.seconds = second;
    s.time = 10.0 + second / kSecondsPerDay;
    s.voltage = second == 10 ? 25.0 : 16.6;
    s.flying = second >= 10;
  }
  return segment;
}

TEST(ChooseSegmentCells, TheUsersCountThenTheLogsThenTheEstimate) {
  const GatheredSegment resting = RestingFourCells();
  GatheredSegment stated = resting;
  stated.cellsFromLog = 3;
  GatheredSegment empty;
  // The cases refer to these segments without copying them. A user count of 0 means none was
  // given. The 25 V spike makes 25 / 4.35 = 5.7, so 6 cells, and 16.6 V makes 4.
  const struct {
    std::int32_t user;
    const GatheredSegment& segment;
    CellEstimate estimate;
    std::int32_t cells;
    CellCountSource source;
  } cases[] = {
      {6, stated, CellEstimate::kEarlyPeak, 6, CellCountSource::kUser},
      {0, stated, CellEstimate::kEarlyPeak, 3, CellCountSource::kLog},
      // The peak takes the spike, the quantile of the quiet samples does not.
      {0, resting, CellEstimate::kEarlyPeak, 6, CellCountSource::kEstimated},
      {0, resting, CellEstimate::kEarlyQuantile, 4, CellCountSource::kEstimated},
      {0, empty, CellEstimate::kEarlyQuantile, kCellsWithoutEstimate, CellCountSource::kEstimated},
  };
  for (const auto& c : cases) {
    const CellChoice choice = ChooseSegmentCells(c.user, c.segment, c.estimate);
    EXPECT_EQ(choice.cells, c.cells) << c.user;
    EXPECT_EQ(choice.source, c.source) << c.user;
  }
}

TEST(FindCurrentCeiling, AReadingHeldOftenEnoughAtTenAmpsOrMore) {
  // Three limits must hold together: 10 A, 50 frames and 1 % of the frames. 49 of 4900 is exactly
  // 1 % and fails by the number alone.
  const struct {
    CurrentPeak peak;
    bool ceiling;
  } cases[] = {
      {{82.5, 500, 5000}, true},   // 10 % of the frames at 82.5 A
      {{82.5, 50, 5000}, true},    // 50 frames, exactly 1 %
      {{82.5, 49, 4900}, false},   // too few frames
      {{82.5, 60, 6001}, false},   // under 1 %
      {{9.99, 500, 5000}, false},  // an idle current may hold still
      {{}, false},                 // no current at all
  };
  for (const auto& c : cases) {
    const CurrentCeiling found = FindCurrentCeiling(c.peak);
    EXPECT_EQ(!std::isnan(found.amps), c.ceiling) << c.peak.framesAtHighest;
    // Without a ceiling the amps are NaN, which equals nothing, so the value is compared only
    // where one is expected.
    if (c.ceiling) {
      EXPECT_EQ(found.amps, c.peak.highestAmps);
    }
  }
}

TEST(CellsText, SaysWhereTheCountCameFrom) {
  EXPECT_EQ(CellsText(4, CellCountSource::kLog), "4S");
  EXPECT_EQ(CellsText(4, CellCountSource::kEstimated), "4S (estimated)");
  EXPECT_EQ(CellsText(6, CellCountSource::kUser), "6S (set by user)");
}

}  // namespace
}  // namespace zelvana
