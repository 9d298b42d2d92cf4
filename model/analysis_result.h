// What one analysis produced: protocol, chart, verdict lamp and the log's figures. The window
// shows it; zelvana-cli prints it. How the window presents it (its caption, which controls it
// enables, the chart's zoom) is the window's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chart_model.h"
#include "model/colors.h"
#include "model/flight_record.h"
#include "model/pack_health.h"

namespace zelvana {

// The small panel that repeats the verdict: no colour means the top panel's colour.
struct VerdictLamp {
  std::optional<Rgb> color;
  std::string caption;
  void Reset() {
    color.reset();
    caption.clear();
  }
};

struct AnalysisResult {
  std::vector<std::string> protocol;  // one entry per line
  ChartModel chart;
  VerdictLamp verdictLamp;
  // The remaining capacity comes from the log itself, so no conversion rule applies to it.
  bool capacityFromLog = false;
  // The capacity series is drawn whatever the user chose (a log that gives only a level).
  bool capacityAlwaysShown = false;

  // The same run as values: the vehicle line's text, what the times are, and one record per
  // summarised segment.
  std::string vehicle;
  TimeKind timeKind = TimeKind::kCalendar;
  std::vector<FlightRecord> flights;
  // The pack's health over the last segment, where the log has the current.
  std::optional<PackHealth> health;
  // The pack's serial number where the log names it (ULog battery_status, MAVLink
  // BATTERY_INFO or SMART_BATTERY_INFO of the first battery); empty where it does not. Not
  // part of the protocol: the flight history keys the pack by it.
  std::string packSerial;
  // The log's damage as the reader found it: the file ends inside a record, and the frames
  // passed by because they failed their checks.
  bool logCut = false;
  std::size_t damagedFrames = 0;
  std::size_t implausibleSamples = 0;  // values no pack can have, left out

  void Write(std::string line) { protocol.push_back(std::move(line)); }
};

}  // namespace zelvana
