// Follows the pack sample by sample: extremes, battery state, discharge times, chart points.
#include "battery/battery.h"

namespace zelvana {

namespace {

// The battery states of AnalysisState::state.
constexpr std::int32_t kNotCharged = 0;
constexpr std::int32_t kCharged = 1;
constexpr std::int32_t kUnderLoad = 2;
constexpr std::int32_t kThresholdReached = 3;

}  // namespace

void ResetState(AnalysisState& state) { state = AnalysisState{}; }

void TrackSample(AnalysisWindow& window, AnalysisState& current, const AnalysisState& previous) {
  // With 0 cells the voltage per cell is not a number (or infinite), and every comparison with a
  // NaN below is false, so such a sample leaves the maximum alone.
  const double u = current.voltage / static_cast<double>(current.cells);
  if (u > current.maxCellVoltage) current.maxCellVoltage = u;
  if (current.voltage < current.minVoltage) current.minVoltage = current.voltage;

  // The breakpoints and the 98 % load test are evaluated in extended precision.
  const long double maxCell = current.maxCellVoltage;
  if (current.state != kThresholdReached && maxCell > 3.9L) {
    current.state = kCharged;
    if (static_cast<long double>(u) < 0.98L * maxCell) {
      current.state = kUnderLoad;
      if (static_cast<long double>(u) < 3.75L) current.state = kThresholdReached;
    }
  }

  if (previous.state == kCharged && current.state == kUnderLoad)
    current.dischargeStart = current.time;
  if (previous.state == kUnderLoad && current.state == kThresholdReached)
    current.thresholdTime = current.time;

  // A new segment: this sample still counted for the old one; tracking starts afresh after it.
  if (current.segment != previous.segment) {
    current.maxCellVoltage = 0.0;
    current.minVoltage = 999.0;
    current.state = kNotCharged;
    current.dischargeStart = 0.0;
    current.thresholdTime = 0.0;
    current.flightDetected = false;
  }

  ChartModel& chart = window.Chart1;
  chart.AddPoint(chart.VoltSerie, current.time, current.voltage);
  chart.AddPoint(chart.CapacitySerie, current.time,
                 window.DiagnosticMode ? static_cast<double>(current.state) : current.capacity);
}

}  // namespace zelvana
