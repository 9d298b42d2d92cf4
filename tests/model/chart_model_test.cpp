#include "model/chart_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvana {
namespace {

TEST(ChartModel, PointsKeepTheirAddingOrder) {
  ChartModel chart;
  chart.AddPoint(chart.voltage, 2.0, 12.0);
  chart.AddPoint(chart.voltage, 0.0, 11.0);  // a time stamp that did not parse
  chart.AddPoint(chart.voltage, 3.0, 10.0);
  ASSERT_EQ(chart.voltage.points.size(), 3u);
  EXPECT_EQ(chart.voltage.points[1].x, 0.0);
  EXPECT_EQ(chart.voltage.points[2].y, 10.0);
  chart.SetSeriesActive(chart.voltage, false);
  chart.ClearSeries(chart.voltage);
  EXPECT_TRUE(chart.voltage.points.empty());
  EXPECT_FALSE(chart.voltage.active);  // clearing keeps the shown state
}

TEST(ChartModel, HiddenMarkerKeepsItsPosition) {
  ChartModel chart;
  EXPECT_FALSE(chart.IsMarkerActive(chart.minimumVoltageLine));
  chart.SetMarkerPosition(chart.minimumVoltageLine, 13.2);
  EXPECT_FALSE(chart.IsMarkerActive(chart.minimumVoltageLine));
  chart.SetMarkerActive(chart.minimumVoltageLine, true);
  EXPECT_TRUE(chart.IsMarkerActive(chart.minimumVoltageLine));
  EXPECT_EQ(chart.minimumVoltageLine.position, 13.2);
}

TEST(ChartModel, TimeExtentOfShownSeriesAndWarningLines) {
  ChartModel chart;
  EXPECT_FALSE(chart.TimeExtent());
  chart.AddPoint(chart.voltage, 5.0, 1.0);
  chart.AddPoint(chart.voltage, 3.0, std::nan(""));
  chart.AddPoint(chart.capacity, 9.0, 1.0);
  chart.SetSeriesActive(chart.capacity, false);
  chart.voltageWarning1Line = {1.0, true};
  chart.voltageWarning2Line = {20.0, false};
  const auto extent = chart.TimeExtent();
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->min, 1.0);
  EXPECT_EQ(extent->max, 5.0);
}

TEST(ChartModel, ValueRangeSkipsNonFiniteValues) {
  ChartSeries s;
  s.points = {{0, 12.0}, {1, std::nan("")}, {2, INFINITY}, {3, 10.5}};
  const auto range = ChartModel::ValueRange(s);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->min, 10.5);
  EXPECT_EQ(range->max, 12.0);
}

}  // namespace
}  // namespace zelvana
