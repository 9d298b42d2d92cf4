// Telemetry logs as EdgeTX and OpenTX transmitters write them to their SD card
// (LOGS/<model>-<date>.csv): a header "Date,Time,<sensor>(<unit>),...,<sticks>,<switches>",
// then one line per logging interval. A day of flights with one model: each flight on a fresh
// pack of the project's pack model, ground time or a pause of the logging between them, and
// optionally logging restarted with another set of columns (a second header line).
//
// Two links: Crossfire / ExpressLRS (the flight controller's pack in RxBt, the link columns
// 1RSS, RQly, RFMD, TQly ..., the flight mode FM with '*' while disarmed) and FrSky (VFAS and the
// FLVSS cells in Cels as "3.91:3.92:...", RxBt the receiver's own ~5 V supply).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zelvana::loggen {

enum class RadioLinkKind : std::uint8_t { kCrsf, kFrSky };

struct RadioFlightPlan {
  int cells = 4;
  double capacityMah = 1500;
  double hoverAmps = 12;
  double groundSeconds = 20;  // powered on the ground around the flight (before and after)
  double flightSeconds = 180;
  // Before this flight (not the first): the time since the last one ended, and whether the
  // radio logged it (ground lines of the unplugged model) or logging was off (no lines).
  double pauseBeforeSeconds = 60;
  bool loggedPause = true;
};

struct RadioScenario {
  RadioLinkKind link = RadioLinkKind::kCrsf;
  std::uint64_t seed = 1;
  double intervalSeconds = 0.2;  // the radio's logging interval
  // The radio's clock at the first line.
  int year = 2023, month = 5, day = 14, hour = 15, minute = 23, second = 11;
  std::vector<RadioFlightPlan> flights;
  // The header is written again, with another set of columns, before this flight (-1: never).
  int secondHeaderBeforeFlight = -1;
  // FrSky only: false for a model with no pack sensor (VFAS, Cels), only the receiver's RxBt.
  bool packSensor = true;
  // FrSky only: the second header keeps Cels but not VFAS (the pack voltage from the cells).
  bool cellsOnlyAfterSecondHeader = false;
};

// What a line of the log says, as written (rounded as in the text).
struct RadioTruthLine {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  double secondsOfDay = 0;
  double voltage = kNoValue;  // the flight pack, where the log has it
  double current = kNoValue;
  double capacityMah = kNoValue;
  double batteryPercent = kNoValue;
  bool armed = false;   // by the flight controller
  bool flying = false;  // take-off to landing
  int flight = -1;      // index of the flight whose pack is in the model; -1: none
};

struct GeneratedRadioLog {
  std::string text;
  std::vector<RadioTruthLine> lines;  // one per sample line, in order
};

GeneratedRadioLog GenerateRadioLog(const RadioScenario& scenario);

// A day of three flights for each link (for the generator program).
std::vector<std::pair<std::string, RadioScenario>> RadioExamples();

}  // namespace zelvana::loggen
