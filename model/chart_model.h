// The chart as the analysis sees it: two series, three marker lines and a zoom request.
// The chart widget draws this model; nothing here knows about drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvana {

struct ChartPoint {
  double x;  // date-time, days since 1899-12-30
  double y;  // volts, percent or a battery state number
};

// A line series: points joined in the order they were added (never sorted).
struct ChartSeries {
  std::vector<ChartPoint> points;
  bool active = true;  // shown
  // False for a run whose outputs draw no chart: AddPoint then drops the points, which on a
  // large log are most of the run's memory.
  bool collectsPoints = true;
};

// A constant line: horizontal (volts) for the minimum voltage, vertical (date-time) for the
// voltage warnings.
struct MarkerLine {
  double position = 0.0;
  bool active = false;  // shown
};

struct ChartRange {
  double min, max;
};

class ChartModel {
 public:
  ChartSeries voltage;   // pack voltage, left axis
  ChartSeries capacity;  // remaining capacity (or battery state number), right axis
  MarkerLine minimumVoltageLine;
  MarkerLine voltageWarning1Line;
  MarkerLine voltageWarning2Line;

  void ClearSeries(ChartSeries& series) { series.points.clear(); }
  void AddPoint(ChartSeries& series, double x, double y) {
    if (series.collectsPoints) series.points.push_back({x, y});
  }
  // The capacity series shows the battery state numbers instead of the capacity (a diagnostic
  // view of the tracking).
  bool capacityShowsBatteryState = false;
  void AddCapacityPoint(double x, double capacityPercent, double batteryStateNumber) {
    AddPoint(capacity, x, capacityShowsBatteryState ? batteryStateNumber : capacityPercent);
  }
  void SetSeriesActive(ChartSeries& series, bool on) { series.active = on; }
  void SetMarkerActive(MarkerLine& line, bool on) { line.active = on; }
  bool IsMarkerActive(const MarkerLine& line) const { return line.active; }
  void SetMarkerPosition(MarkerLine& line, double value) { line.position = value; }

  // Full time extent of the shown series and the shown vertical marker lines; nullopt when
  // nothing shown has a finite time.
  std::optional<ChartRange> TimeExtent() const;
  // Value range of one series (finite values only); nullopt when it has none.
  static std::optional<ChartRange> ValueRange(const ChartSeries& series);
};

}  // namespace zelvana
