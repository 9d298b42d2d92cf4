#include "battery/cell_count.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelvana {
namespace {

TEST(EstimateCells, SmallestCountWhoseCellsStayAtOrBelow4_35Volts) {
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
  const double second = 1.0 / kSecondsPerDay;
  peak.Add(10.0, 16.2);
  peak.Add(10.0 + 5 * second, 16.6);
  peak.Add(10.0 + 29 * second, 15.9);
  EXPECT_FALSE(peak.Closed(10.0 + 29 * second));
  peak.Add(10.0 + 31 * second, 30.0);  // after the window: passed over
  EXPECT_TRUE(peak.Closed(10.0 + 31 * second));
  EXPECT_EQ(EstimateCells(peak.Highest()), 4);
}

TEST(CellsText, SaysWhereTheCountCameFrom) {
  EXPECT_EQ(CellsText(4, CellCountSource::kLog), "4S");
  EXPECT_EQ(CellsText(4, CellCountSource::kEstimated), "4S (estimated)");
  EXPECT_EQ(CellsText(6, CellCountSource::kUser), "6S (set by user)");
}

}  // namespace
}  // namespace zelvana
