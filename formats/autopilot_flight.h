// What the readers of autopilot flight logs (PX4 ULog, ArduPilot dataflash) gather from a log,
// and how it becomes a protocol, chart and verdict: the battery samples with their arming and
// landing state, clock time from GPS where known, the cell count from the log, estimated or set
// by the user.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/analysis_options.h"
#include "model/analysis_result.h"

namespace zelvana {

struct AutopilotSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t timeUs = 0;            // since boot
  double voltage = kNoValue;           // pack voltage, volts
  double current = kNoValue;           // amperes
  double remainingPercent = kNoValue;  // from the log; NaN or negative when it gives none
  double usedMah = kNoValue;           // drawn since boot, as logged
  double usedWh = kNoValue;            // drawn since boot, as logged
  double resistanceOhm = kNoValue;     // the autopilot's own estimate (see resistancePerCell)
  std::int32_t cells = 0;              // from the log; 0 when it gives none
  // Per-cell voltages where the log has them; entries of cells not measured are 0.
  std::array<float, 14> cellVoltages{};
  std::uint8_t cellVoltageCount = 0;
};

// A change of the vehicle's arming or landing state.
struct FlightStateChange {
  std::uint64_t timeUs = 0;
  bool on = false;  // armed, or landed
};

struct AutopilotFlight {
  std::string vehicle;  // the vehicle line's text
  std::vector<AutopilotSample> samples;
  std::vector<FlightStateChange> arming;
  std::vector<FlightStateChange> landing;
  // UTC minus boot time in microseconds, from the first GPS time; none without GPS time.
  std::optional<std::int64_t> utcOffsetUs;
  bool cut = false;  // the file ends inside a record
  // The logged resistance is per cell (PX4) rather than for the whole pack (ArduPilot).
  bool resistancePerCell = false;

  // Takes the first GPS time that is a plausible time (UTC before 2100, boot time below the
  // same bound) as the offset from boot time to UTC; a damaged log's wild values are passed by.
  void TakeGpsTime(std::uint64_t bootUs, std::uint64_t utcUs);
};

// Writes the protocol (vehicle, cells, begin and end time, the summary, the pack health where the
// log has the current), the chart and the verdict of the gathered flight.
void WriteAutopilotFlight(const AutopilotFlight& flight, const AnalysisOptions& options,
                          AnalysisResult& result);

}  // namespace zelvana
