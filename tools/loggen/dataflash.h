// ArduPilot dataflash logs (.bin) built in memory: packets 0xA3 0x95 <type> <payload>, each type
// described by an FMT packet before its first use. Tests build small logs message by message;
// DataflashFlight writes a whole plausible flight of a recent or of a 2014 firmware.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "tools/loggen/pack_model.h"

namespace zelvana::loggen {

// One column value for DataflashWriter::Write. Numbers are physical values: the writer applies
// the scale of the column's format character (c, C, e, E: times 100; L: times 1e7), so a 'c'
// column given 12.41 holds 1241. Text goes to n, N and Z columns (cut to their size).
struct DfValue {
  enum class Kind : std::uint8_t { kSigned, kUnsigned, kReal, kText } kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view text;

  DfValue(int v) : kind(Kind::kSigned), i(v) {}
  DfValue(long v) : kind(Kind::kSigned), i(v) {}
  DfValue(long long v) : kind(Kind::kSigned), i(v) {}
  DfValue(unsigned v) : kind(Kind::kUnsigned), u(v) {}
  DfValue(unsigned long v) : kind(Kind::kUnsigned), u(v) {}
  DfValue(unsigned long long v) : kind(Kind::kUnsigned), u(v) {}
  DfValue(double v) : kind(Kind::kReal), d(v) {}
  DfValue(const char* v) : kind(Kind::kText), text(v) {}
  DfValue(std::string_view v) : kind(Kind::kText), text(v) {}
  DfValue(const std::string& v) : kind(Kind::kText), text(v) {}
};

// A message type as an FMT packet describes it.
struct DfType {
  std::uint8_t type;
  std::string_view name;     // up to 4 characters
  std::string_view format;   // up to 16 format characters
  std::string_view columns;  // comma-separated names, up to 64 characters
};

// Bytes of one column of format character `c`; 0 for characters not known here.
int DfColumnSize(char c);
// Payload bytes of `format`, unknown characters counting 0.
int DfPayloadSize(std::string_view format);

// Appends packets to a log in memory. The log starts with the FMT packet that describes FMT.
class DataflashWriter {
 public:
  DataflashWriter();

  // Defines a type: an FMT packet with the length its format gives.
  DataflashWriter& Define(const DfType& t);
  // An FMT packet as given, for damaged definitions (wrong length, unknown characters).
  DataflashWriter& DefineRaw(std::uint8_t type, std::uint8_t length, std::string_view name,
                             std::string_view format, std::string_view columns);
  // A packet of a defined type, values in column order (missing ones written as 0). The packet
  // has the length of the type's last definition, filled with zero bytes where the format ends
  // early or has unknown characters.
  DataflashWriter& Write(std::uint8_t type, std::initializer_list<DfValue> values) {
    return Write(type, values.begin(), values.size());
  }
  DataflashWriter& Write(std::uint8_t type, const DfValue* values, std::size_t count);
  // A packet header and `payload` as given.
  DataflashWriter& Packet(std::uint8_t type, std::string_view payload);
  DataflashWriter& Raw(std::string_view bytes);

  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }
  std::size_t size() const { return out_.size(); }

 private:
  std::string out_;
  std::array<std::string, 256> formats_;
  std::array<std::uint8_t, 256> lengths_{};
};

// Layouts as ArduPilot writes them (the decoder finds columns by name, so the type numbers are
// only this writer's choice).
namespace df {
// Recent firmware (ArduPilot 4.x).
inline constexpr DfType kParm{64, "PARM", "QNff", "TimeUS,Name,Value,Default"};
inline constexpr DfType kMsg{65, "MSG", "QZ", "TimeUS,Message"};
inline constexpr DfType kBat{66, "BAT", "QBfffffcfBBB",
                             "TimeUS,Inst,Volt,VoltR,Curr,CurrTot,EnrgTot,Temp,Res,RemPct,H,SH"};
inline constexpr DfType kGps{67, "GPS", "QBBIHBcLLeffffB",
                             "TimeUS,I,Status,GMS,GWk,NSats,HDop,Lat,Lng,Alt,Spd,GCrs,VZ,Yaw,U"};
inline constexpr DfType kArm{68, "ARM", "QBIBB", "TimeUS,ArmState,ArmChecks,Forced,Method"};
inline constexpr DfType kEv{69, "EV", "QB", "TimeUS,Id"};
inline constexpr DfType kAtt{70, "ATT", "QccccCCCCB",
                             "TimeUS,DesRoll,Roll,DesPitch,Pitch,DesYaw,Yaw,ErrRP,ErrYaw,AEKF"};
inline constexpr DfType kMode{71, "MODE", "QMBB", "TimeUS,Mode,ModeNum,Rsn"};
inline constexpr DfType kUnit{72, "UNIT", "QbZ", "TimeUS,Id,Label"};
inline constexpr DfType kMult{73, "MULT", "Qbd", "TimeUS,Id,Mult"};
inline constexpr DfType kFmtu{74, "FMTU", "QBNN", "TimeUS,FmtType,UnitIds,MultIds"};
// Cell voltages in millivolts (65535: no cell), written after the BAT of the same time.
inline constexpr DfType kBcl{75, "BCL", "QBfHHHHHHHHHHHH",
                             "TimeUS,Instance,Volt,V1,V2,V3,V4,V5,V6,V7,V8,V9,V10,V11,V12"};
// 2014 firmware (ArduCopter 3.2): times in milliseconds, voltages and currents of CURR in
// hundredths, GPS time of week in TimeMS and time since boot in T, no time in PARM, MSG and EV.
inline constexpr DfType kParmOld{129, "PARM", "Nf", "Name,Value"};
inline constexpr DfType kMsgOld{132, "MSG", "Z", "Message"};
inline constexpr DfType kGpsOld{130, "GPS", "BIHBcLLeeEefI",
                                "Status,TimeMS,Week,NSats,HDop,Lat,Lng,RelAlt,Alt,Spd,GCrs,VZ,T"};
inline constexpr DfType kCurrOld{166, "CURR", "IhhhHfh",
                                 "TimeMS,Throttle,Volt,Curr,Vcc,CurrTot,Volt2"};
inline constexpr DfType kAttOld{165, "ATT", "IccccCCCC",
                                "TimeMS,DesRoll,Roll,DesPitch,Pitch,DesYaw,Yaw,ErrRP,ErrYaw"};
inline constexpr DfType kModeOld{170, "MODE", "IMB", "TimeMS,Mode,ModeNum"};
inline constexpr DfType kEvOld{13, "EV", "B", "Id"};
// EV ids.
inline constexpr int kEvArmed = 10, kEvDisarmed = 11, kEvLandCompleteMaybe = 17,
                     kEvLandComplete = 18, kEvNotLanded = 28;
}  // namespace df

// A generated flight log. Defaults give a 4S quadcopter flight of recent firmware.
struct DataflashFlightOptions {
  std::uint64_t seed = 1;
  int cells = 4;
  double flightSeconds = 600;  // armed time, take-off to landing
  double groundSeconds = 30;   // before arming, and half of it (at least 1 s) after disarming
  double batteryHz = 10;       // BAT or CURR
  double attitudeHz = 25;      // ATT, the densest message; raises the log's size
  double gpsHz = 5;
  double hoverCurrent = 18;    // A
  double capacityMah = 0;      // 0: chosen so that the flight uses about 75 %
  bool oldFirmware = false;    // 2014 firmware: CURR, TimeMS, EV arming, old GPS and PARM
  bool armMessages = true;     // ARM messages (recent firmware only; else EV 10 and 11)
  bool gps = true;             // GPS messages with a fix and the time
  bool secondBattery = false;  // BAT of instance 1 too (recent firmware only)
  // BCL with the cell voltages after each BAT (recent firmware only): one cell sags more
  // under load than the others.
  bool cellVoltages = false;
  std::uint64_t bootUnixMicros = 1618740900000000;  // UTC at boot: 2021-04-18 10:15:00
  int flights = 1;                                  // arm, fly, land and disarm this many times
  // BAT (or CURR) from a pack model with a known resistance: its readings at its sample rate,
  // its cells, capacity and one flight with its phases (they replace the fields above), its
  // counters, and BAT.Res holding the pack's resistance.
  std::optional<PackModelOptions> pack;
  // The BATT_CAPACITY parameter in mAh (0: not set); none: the pack's capacity.
  std::optional<double> ratedMah;
};

// Writes the whole log. Deterministic for the same options.
std::string DataflashFlight(const DataflashFlightOptions& options);

// A log of about `bytes` bytes (at least one flight) for benchmarks: flights one after another.
std::string DataflashLargeFlight(std::size_t bytes, bool oldFirmware = false);

}  // namespace zelvana::loggen
