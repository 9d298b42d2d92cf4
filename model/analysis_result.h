// What one analysis produced: caption, protocol, chart, verdict lamp and which controls the
// window enables. The window shows it; zelvana-cli prints it.
#pragma once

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
  std::string caption;                // the window caption
  std::vector<std::string> protocol;  // one entry per line
  ChartModel chart;
  VerdictLamp verdictLamp;
  bool conversionRuleEnabled = true;  // the conversion-rule choice applies to this log
  bool showCapacityEnabled = true;    // the capacity check box applies to this log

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

  void Write(std::string line) { protocol.push_back(std::move(line)); }
};

}  // namespace zelvana
