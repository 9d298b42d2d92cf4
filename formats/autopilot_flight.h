// What the readers of autopilot flight logs (PX4 ULog, ArduPilot dataflash) gather from a log,
// and how it becomes a protocol, chart and verdict: the battery samples with their arming and
// landing state, clock time from GPS where known, the cell count from the log, estimated or set
// by the user.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_sink.h"

namespace zelvana {

// One battery record, 64 bytes: the per-cell voltages of the records that have them live in
// the flight's side store (AutopilotFlight::cellVoltages), in the order of the samples.
struct AutopilotSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t timeUs = 0;            // since boot
  double voltage = kNoValue;           // pack voltage, volts
  double current = kNoValue;           // amperes
  double remainingPercent = kNoValue;  // from the log; NaN or negative when it gives none
  double usedMah = kNoValue;           // drawn since boot, as logged
  double usedWh = kNoValue;            // drawn since boot, as logged
  double resistanceOhm = kNoValue;     // the autopilot's own estimate (see resistancePerCell)
  std::uint8_t cells = 0;              // from the log; 0 when it gives none
  // How many per-cell voltages of the side store belong to this sample (0 to kMaxCells).
  std::uint8_t cellVoltageCount = 0;

  static constexpr std::size_t kMaxCells = 14;
};
static_assert(sizeof(AutopilotSample) <= 64);

// A change of the vehicle's arming or landing state.
struct FlightStateChange {
  std::uint64_t timeUs = 0;
  bool on = false;  // armed, or landed
};

struct AutopilotFlight {
  std::string vehicle;  // the vehicle line's text
  std::vector<AutopilotSample> samples;
  // The per-cell voltages of the samples, one after the other (entries of cells not measured
  // are 0); each sample's cellVoltageCount says how many are its own.
  std::vector<float> cellVoltages;
  std::vector<FlightStateChange> arming;
  std::vector<FlightStateChange> landing;
  // UTC minus boot time in microseconds, from the first GPS time; none without GPS time.
  std::optional<std::int64_t> utcOffsetUs;
  bool cut = false;  // the file ends inside a record
  // The logged resistance is per cell (PX4) rather than for the whole pack (ArduPilot).
  bool resistancePerCell = false;
  // The pack's rated capacity as the log gives it (a parameter or the battery's own record),
  // mAh; NaN where it gives none.
  double ratedCapacityMah = std::numeric_limits<double>::quiet_NaN();

  // Takes the first GPS time that is a plausible time (UTC before 2100, boot time below the
  // same bound) as the offset from boot time to UTC; a damaged log's wild values are passed by.
  void TakeGpsTime(std::uint64_t bootUs, std::uint64_t utcUs);

  // Room for the samples of a log of `logBytes` bytes, guessed from its size (one battery
  // record per this many bytes is more than the logs seen have), so that the store is seldom
  // copied while it grows. Room never touched costs address space only.
  static constexpr std::size_t kLogBytesPerSampleGuess = 128;
  void ReserveFor(std::size_t logBytes);

  // Adds a sample and its per-cell voltages (at most AutopilotSample::kMaxCells are kept).
  void AddSample(AutopilotSample sample, std::span<const float> cells = {}) {
    const std::size_t count = std::min(cells.size(), AutopilotSample::kMaxCells);
    sample.cellVoltageCount = static_cast<std::uint8_t>(count);
    cellVoltages.insert(cellVoltages.end(), cells.begin(),
                        cells.begin() + static_cast<std::ptrdiff_t>(count));
    samples.push_back(sample);
  }
  // Gives the last sample its per-cell voltages, where it has none yet (logs that write them in
  // a message of their own after the battery's).
  void AddCellsToLastSample(std::span<const float> cells) {
    if (samples.empty() || samples.back().cellVoltageCount != 0) return;
    const std::size_t count = std::min(cells.size(), AutopilotSample::kMaxCells);
    samples.back().cellVoltageCount = static_cast<std::uint8_t>(count);
    cellVoltages.insert(cellVoltages.end(), cells.begin(),
                        cells.begin() + static_cast<std::ptrdiff_t>(count));
  }
};

// How the pack of an autopilot log is followed: the user's cell count applies, the log has no
// restarts, and a log without any voltage still names its cell count.
inline constexpr PackTraits kAutopilotTraits{
    .currentMeasured = true, .takesUserCells = true, .cellsLineWithoutVoltage = true};

// What the ULog and dataflash readers gather from a whole log, as they hand it to
// HandOnAutopilotFlight.
AutopilotFlight GatherUlogFlight(std::string_view log);
AutopilotFlight GatherDataflashFlight(std::string_view log);

// Hands the gathered flight on to `sink` as one segment of samples with their flight state and
// clock time; `packSerial` names the pack where the log does (empty where not).
void HandOnAutopilotFlight(const AutopilotFlight& flight, LogSink& sink,
                           std::string packSerial = {});

}  // namespace zelvana
