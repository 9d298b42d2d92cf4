// Follows the pack sample by sample: extremes, battery state, discharge times, chart points.
#include "battery/battery.h"

namespace zelvana {

void ResetState(PackState& state) { state = PackState{}; }

void TrackSample(ChartModel& chart, PackState& current, const PackState& previous) {
  // With 0 cells the voltage per cell is not a number (or infinite), and every comparison with a
  // NaN below is false, so such a sample leaves the maximum alone.
  if (!current.segmentStarted) {
    current.segmentStarted = true;
    current.segmentStart = current.time;
  }
  const double u = current.voltage / static_cast<double>(current.cells);
  if (u > current.maxCellVoltage) current.maxCellVoltage = u;
  if (current.voltage < current.minVoltage) current.minVoltage = current.voltage;

  // The breakpoints and the 98 % load test are evaluated in extended precision.
  const long double maxCell = current.maxCellVoltage;
  if (current.batteryState != BatteryState::kThresholdReached && maxCell > 3.9L) {
    current.batteryState = BatteryState::kCharged;
    if (static_cast<long double>(u) < 0.98L * maxCell) {
      current.batteryState = BatteryState::kUnderLoad;
      if (static_cast<long double>(u) < 3.75L)
        current.batteryState = BatteryState::kThresholdReached;
    }
  }

  if (previous.batteryState == BatteryState::kCharged &&
      current.batteryState == BatteryState::kUnderLoad)
    current.dischargeStart = current.time;
  if (previous.batteryState == BatteryState::kUnderLoad &&
      current.batteryState == BatteryState::kThresholdReached)
    current.thresholdTime = current.time;

  // A new segment: this sample still counted for the old one; tracking starts afresh after it.
  if (current.segment != previous.segment) {
    current.maxCellVoltage = 0.0;
    current.minVoltage = 999.0;
    current.batteryState = BatteryState::kNotCharged;
    current.dischargeStart = 0.0;
    current.thresholdTime = 0.0;
    current.flightDetected = false;
    current.segmentStarted = false;
  }

  chart.AddPoint(chart.voltage, current.time, current.voltage);
  chart.AddCapacityPoint(current.time, current.capacity, static_cast<double>(current.batteryState));
}

}  // namespace zelvana
