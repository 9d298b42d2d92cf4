// The telemetry log that EdgeTX and OpenTX transmitters write to their SD card
// (LOGS/<model>-<date>.csv): a header line "Date,Time,<column>,..." whose sensor columns are
// named "Name(unit)" (RxBt(V), VFAS(V), Curr(A), Capa(mAh), ...) and whose stick and switch
// columns carry bare names (Rud, Thr, SA, ...), then one line per logging interval with the
// radio's date (yyyy-mm-dd) and time (hh:mm:ss.sss). One file holds a model's whole day;
// logging restarted with other sensors writes a new header line in the middle of the file.
//
// This file decodes such a log into a neutral stream of samples cut into flights; it does not
// judge the pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/messages.h"

namespace zelvana {

// Where a sample's pack voltage comes from.
enum class RadioVoltageSource : std::uint8_t {
  kNone,          // no sensor of the flight pack in the log
  kVfas,          // VFAS: the flight controller's or FrSky sensor's pack voltage
  kCellSum,       // Cels: the cells of an FLVSS sensor, summed
  kCrsfRxBt,      // RxBt over Crossfire or ExpressLRS: the flight controller's pack
  kReceiverRxBt,  // RxBt of a receiver powered straight from the flight pack (above 5.5 V)
};

// A receiver's own supply (a BEC or a receiver pack) stays below this; an RxBt column that reads
// more is the flight pack that powers the receiver.
inline constexpr double kReceiverSupplyMaxVolts = 5.5;

// The telemetry link, as far as the columns tell it.
enum class RadioLink : std::uint8_t {
  kUnknown,
  kCrsf,   // Crossfire or ExpressLRS: link columns such as RQly, TQly, RFMD
  kFrSky,  // FrSky (S.Port / D16): VFAS, Cels or an RSSI column without the CRSF link columns
};

struct RadioSample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  // The radio's clock (its local time; the log does not say the time zone).
  DateTime time = 0.0;
  double secondsOfDay = 0.0;
  double voltage = kNoValue;         // the flight pack, volts
  double current = kNoValue;         // amperes
  double capacityMah = kNoValue;     // drawn, as the flight controller or sensor counts it
  double batteryPercent = kNoValue;  // remaining, as the flight controller reports it
  double throttle = kNoValue;        // 0..100 %
  bool armed = false;
  // The voltage is the receiver's RxBt, the pack's only where the log shows it is (see
  // kReceiverSupplyMaxVolts); otherwise it is removed once the whole log is read.
  bool voltageFromReceiver = false;
  // The FM column's text: a view into the parsed log text.
  std::string_view flightMode;
};

// One flight with the ground time around it, or a stretch of the log with no flight.
struct RadioSegment {
  bool flown = false;  // at least one armed sample
  std::vector<RadioSample> samples;
};

struct RadioLogFacts {
  RadioLink link = RadioLink::kUnknown;
  // The first pack source that a header of the log offers.
  RadioVoltageSource voltageSource = RadioVoltageSource::kNone;
  bool hasPackVoltage = false;  // some sample has a pack voltage
  // Arming follows the flight controller's flight-mode text (FM); else the current and throttle.
  bool armingFromFlightMode = false;
  int headerLines = 0;
  int cells = 0;                  // the cell count most Cels lists gave (0: none)
  double maxReceiverVoltage = 0;  // RxBt where it is no CRSF link's pack voltage
  std::size_t skippedLines = 0;   // lines without a readable date and time
  // Lines with a value no pack or sensor can have (a glitch of the link): no sample.
  std::size_t implausibleLines = 0;
  std::vector<std::string> sensors;  // every column name after Date and Time, first seen first
};

struct RadioLog {
  RadioLogFacts facts;
  std::vector<RadioSegment> segments;
  // Empty, or why the log cannot be judged (e.g. it has no pack voltage).
  std::string problem;
};

// A pack voltage or a current beyond these is a glitch of the link, no reading: no pack that
// a radio-controlled model flies has more volts, and no current sensor of one reads more amps.
inline constexpr double kRadioMaxPlausibleVolts = 150.0;
inline constexpr double kRadioMaxPlausibleAmps = 1000.0;

// Ground time that separates two flights, and a pause in the log's lines that does.
inline constexpr double kRadioGroundSplitSeconds = 30.0;
inline constexpr double kRadioGapSeconds = 5.0;

// True when the first line of `head` is a radio log's header: "Date,Time," followed by at
// least one sensor column "Name(unit)" or the radio's stick columns.
bool RecognisesRadioLog(std::string_view head);

// Reads the whole log. Never throws for bad content: lines it cannot read are counted and
// passed over. The samples' flight-mode texts point into `log`.
RadioLog ParseRadioLog(std::string_view log);

}  // namespace zelvana
