// ArduPilot dataflash logs (.bin): a stream of packets 0xA3 0x95 <type> <payload>, where FMT
// packets (type 128) describe every other type's name, length, format characters and column
// names. The decoder walks the stream once and hands what matters for a battery check (battery
// samples, arming, landing, GPS time, text messages, parameters) to a visitor; columns are always
// found by name, so layouts of any firmware version are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace zelvana {

// True when `head` (the first bytes of a file) starts with a packet header followed by the FMT
// message that describes FMT itself (type 128, length 89, name "FMT").
bool LooksLikeDataflash(std::string_view head);

// One battery sample from BAT (instance 0, where the message has an Instance or Inst column) or,
// in logs without BAT, from CURR. CURR is not read once an FMT has defined BAT with a Volt column
// (ArduPilot writes the FMTs at the start of a log). Volt and Curr columns of integer format
// characters (CURR of 2014 firmware: 'h') hold hundredths. Values the message does not carry are
// NaN.
struct DataflashBatterySample {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t timeUs = 0;            // since boot
  double voltage = 0;                  // V
  double current = kNoValue;           // A
  double consumedMah = kNoValue;       // mAh drawn since boot
  double energyWh = kNoValue;          // Wh drawn since boot
  double remainingPercent = kNoValue;  // %
  double resistance = kNoValue;        // ohm, the flight controller's estimate
  bool fromCurr = false;               // old CURR message rather than BAT
};

// The cell columns of BCL: V1 to V12.
inline constexpr std::size_t kBclCells = 12;

// Receives what the decoder finds, in log order. Times are microseconds since boot; a message
// without a time column gets the time of the last message that had one (0 before any).
class DataflashVisitor {
 public:
  virtual ~DataflashVisitor() = default;
  virtual void OnBattery(const DataflashBatterySample&) {}
  // BCL (instance 0, where it has an Instance or Inst column): the voltages of the battery's
  // cells in volts, V1 first, as many as the message has columns. ArduPilot writes it right
  // after the BAT of the same time; a column of no cell holds 0 or 65.535 V.
  virtual void OnCellVoltages(std::uint64_t /*timeUs*/, std::span<const double> /*volts*/) {}
  // ARM messages (ArmState) or, in logs without ARM, EV events 10 (armed) and 11 (disarmed).
  virtual void OnArming(std::uint64_t /*timeUs*/, bool /*armed*/) {}
  // EV events 18 (land complete: true) and 28 (not landed: false).
  virtual void OnLanded(std::uint64_t /*timeUs*/, bool /*landed*/) {}
  // GPS (instance 0) with a fix and a week number: its time of week as UTC, microseconds since
  // 1970, corrected by the leap seconds in force at that date.
  virtual void OnGpsUtc(std::uint64_t /*timeUs*/, std::uint64_t /*unixUs*/) {}
  // MSG text (firmware version, frame type, ...), cut at its first NUL.
  virtual void OnMessage(std::uint64_t /*timeUs*/, std::string_view /*text*/) {}
  // Every PARM message; IsCellCountHintParameter picks the ones that tell about the pack.
  // A parameter's value and, where the log says it, its default (NaN where it does not).
  virtual void OnParameter(std::string_view /*name*/, double /*value*/, double /*defaultValue*/) {}
};

struct DataflashInfo {
  bool truncated = false;        // the log ends inside a message
  std::string problem;           // short English text on damage; empty for a clean log
  std::size_t messages = 0;      // packets read (FMT included)
  std::size_t skippedBytes = 0;  // bytes passed over while searching for the next packet
};

// Decodes `bytes` in one pass. Never reads outside `bytes`; damaged logs give what could be read.
DataflashInfo DecodeDataflash(std::string_view bytes, DataflashVisitor& visitor);

// Parameters whose values hint at the pack's cell count or size: voltage thresholds of the
// battery failsafe and of motor compensation, and the capacity (first battery only).
bool IsCellCountHintParameter(std::string_view name);

// UTC (microseconds since 1970) of a GPS week and time of week, with the GPS-UTC leap seconds in
// force at that date (13 before 2006, 18 from 2017 on; no later leap second had been announced).
std::uint64_t GpsToUnixMicros(std::uint32_t week, std::uint64_t weekMs);

}  // namespace zelvana
