// MAVLink telemetry logs as ground stations record them: each record an 8-byte big-endian time
// stamp (microseconds since 1970) followed by one frame. Frames are valid MAVLink version 2
// (checksum with the message's CRC_EXTRA, trailing zero bytes of the payload dropped), so other
// MAVLink tools read these logs too.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tools/loggen/bytes.h"

namespace zelvana::loggen {

// CRC-16/MCRF4XX as MAVLink uses it: start 0xFFFF, then every byte accumulated.
std::uint16_t MavCrcAccumulate(std::uint16_t crc, std::uint8_t byte);
std::uint16_t MavCrc(std::string_view bytes, std::uint16_t crc = 0xFFFF);

// CRC_EXTRA of the messages written here; 0 for others.
std::uint8_t MavCrcExtra(std::uint32_t messageId);

// Payload (untrimmed, in wire order) of the messages written here.
using MavPayload = LittleEndianBytes;

std::string HeartbeatPayload(std::uint8_t type, std::uint8_t autopilot = 12,
                             std::uint8_t baseMode = 0, std::uint32_t customMode = 0,
                             std::uint8_t systemStatus = 3);
std::string SysStatusPayload(std::uint16_t voltageMv, std::int8_t remaining,
                             std::int16_t currentCa = -1);
std::string SystemTimePayload(std::uint64_t unixMicros, std::uint32_t bootMs);
// ATTITUDE, LOCAL_POSITION_NED and GLOBAL_POSITION_INT carry time_boot_ms first.
std::string AttitudePayload(std::uint32_t bootMs, float roll = 0, float pitch = 0, float yaw = 0);
std::string LocalPositionPayload(std::uint32_t bootMs, float x = 0, float y = 0, float z = 0);
std::string GlobalPositionPayload(std::uint32_t bootMs, std::int32_t lat = 0, std::int32_t lon = 0,
                                  std::int32_t altMm = 0, std::int32_t relAltMm = 0,
                                  std::uint16_t heading = 0);
// BATTERY_STATUS of battery `id`: `cellsMv` holds up to 10 cell voltages; the other slots are
// 65535 (no cell).
std::string BatteryStatusPayload(std::initializer_list<std::uint16_t> cellsMv,
                                 std::int8_t remaining, std::int16_t currentCa = -1,
                                 std::uint8_t id = 0);
std::string BatteryStatusPayload(const std::uint16_t* cellsMv, int count, std::int8_t remaining,
                                 std::int16_t currentCa = -1, std::uint8_t id = 0);
// BATTERY_STATUS with its extension fields as well: `extMv` holds up to 4 voltages of cells 11
// to 14 (voltages_ext; the other slots are 0, unused). Time remaining, charge state, mode and
// faults are 0. Version 2 frames only.
std::string BatteryStatusPayload(const std::uint16_t* cellsMv, int count, std::int8_t remaining,
                                 std::int16_t currentCa, const std::uint16_t* extMv, int extCount,
                                 std::uint8_t id = 0);
// The voltage slots of a pack voltage as MAVLink carries it when the cells are not measured:
// the total in slot 0, and above 65.534 V slot 0 at 65534 with the rest in the next slots.
// Returns the number of slots used (1 to 10); `slots` gets 65535 in the others.
int PackTotalSlots(std::uint32_t packMv, std::uint16_t (&slots)[10]);
std::string ExtendedSysStatePayload(std::uint8_t landedState, std::uint8_t vtolState = 0);
// PARAM_VALUE: `name` in param_id (cut to 16 characters, zero bytes after a shorter one), the
// value's float, and param_type (MAV_PARAM_TYPE: 6 INT32, 9 REAL32).
std::string ParamValuePayload(std::string_view name, float value, std::uint8_t type = 9,
                              std::uint16_t count = 1, std::uint16_t index = 0);

inline constexpr std::uint32_t kMavHeartbeat = 0, kMavSysStatus = 1, kMavSystemTime = 2,
                               kMavGpsRawInt = 24, kMavParamValue = 22, kMavAttitude = 30,
                               kMavLocalPositionNed = 32, kMavGlobalPositionInt = 33,
                               kMavVfrHud = 74, kMavRadioStatus = 109, kMavBatteryStatus = 147,
                               kMavExtendedSysState = 245, kMavSmartBatteryInfo = 370,
                               kMavBatteryInfo = 372;

// The message that names the pack's serial number, and its layout.
enum class MavSerialMessage {
  kNone,
  kBatteryInfo,          // BATTERY_INFO (372): char serial_number[32]
  kSmartBatteryInfo,     // SMART_BATTERY_INFO (370): char serial_number[16]
  kSmartBatteryInfoOld,  // SMART_BATTERY_INFO of older dialects: int32_t serial_number
};
// The payload (wire order, untrimmed) of that message for battery `id` with `serial` (a
// number for kSmartBatteryInfoOld), and the CRC_EXTRA of its layout. `capacityMah` goes into
// BATTERY_INFO's design_capacity (in Ah) and SMART_BATTERY_INFO's first field, the maker's full
// capacity; 0 leaves design_capacity 0 and the maker's capacity 5000.
std::string BatterySerialPayload(MavSerialMessage message, const std::string& serial,
                                 std::uint8_t id = 0, double capacityMah = 0);
std::uint8_t BatterySerialCrcExtra(MavSerialMessage message);

// A MAVLink version 2 frame with a correct checksum; trailing zero bytes of the payload are
// dropped when `trim` (as senders do).
std::string MavFrameV2(std::uint32_t messageId, std::string_view payload, std::uint8_t sequence,
                       std::uint8_t systemId = 1, std::uint8_t componentId = 1, bool trim = true);
// The same with the checksum's CRC_EXTRA given (for a message of another layout).
std::string MavFrameV2Extra(std::uint32_t messageId, std::string_view payload,
                            std::uint8_t sequence, std::uint8_t crcExtra, std::uint8_t systemId = 1,
                            std::uint8_t componentId = 1);
// A MAVLink version 1 frame (start byte 0xFE, one-byte message id).
std::string MavFrameV1(std::uint8_t messageId, std::string_view payload, std::uint8_t sequence,
                       std::uint8_t systemId = 1, std::uint8_t componentId = 1);

// Appends records to a log in memory.
class TlogWriter {
 public:
  explicit TlogWriter(std::string& out) : out_(out) {}
  // The time stamp of the next record.
  void SetTime(std::uint64_t unixMicros) { micros_ = unixMicros; }
  void TimeStamp();
  // A record: time stamp and a version 2 frame (the sequence number counts per writer).
  void Frame(std::uint32_t messageId, std::string_view payload, std::uint8_t componentId = 1,
             std::uint8_t systemId = 1);
  // A record with a version 2 frame whose checksum takes `crcExtra`.
  void FrameExtra(std::uint32_t messageId, std::string_view payload, std::uint8_t crcExtra);
  // A record with a version 1 frame.
  void FrameV1(std::uint8_t messageId, std::string_view payload, std::uint8_t componentId = 1,
               std::uint8_t systemId = 1);
  void Raw(std::string_view bytes) { out_.append(bytes); }

 private:
  std::string& out_;
  std::uint64_t micros_ = 0;
  std::uint8_t sequence_ = 0;
};

// Microseconds since 1970 of a date and time of day (UTC), as time stamps and SYSTEM_TIME carry.
constexpr std::uint64_t UnixMicros(int year, unsigned month, unsigned day, int hour = 0,
                                   int minute = 0, int second = 0) {
  namespace ch = std::chrono;
  const ch::sys_seconds time = ch::sys_days{ch::year{year} / ch::month{month} / ch::day{day}} +
                               ch::hours{hour} + ch::minutes{minute} + ch::seconds{second};
  return static_cast<std::uint64_t>(
      ch::duration_cast<ch::microseconds>(time.time_since_epoch()).count());
}

// A generated flight log. Defaults give a clean log of a PX4 hexacopter with a 4S pack.
struct MavlinkLogOptions {
  std::uint64_t seed = 1;
  double flightSeconds = 1200;  // per boot segment: ground time, flight and landing
  std::uint64_t startUnixMicros = UnixMicros(2021, 4, 18, 10, 15);
  std::uint8_t mavType = 13;  // HexRotor
  int cells = 4;    // cell voltages of up to 14 cells (11 to 14 in voltages_ext); packTotal: any
  int reboots = 0;  // restarts of the vehicle (with a fresh pack each)
  double attitudeHz = 10;     // the densest message; raises the log's size
  bool batteryStatus = true;  // BATTERY_STATUS beside SYS_STATUS
  // How the autopilot reports (the defaults as PX4 vehicles do; see ArduPilotStyle):
  std::uint8_t autopilot = 12;   // MAV_AUTOPILOT in the vehicle's heartbeat: 12 PX4, 3 ArduPilot
  bool armedFlag = false;        // base_mode armed from shortly before take-off to after landing
  bool extendedSysState = true;  // EXTENDED_SYS_STATE with the landed state
  bool packTotal = false;        // BATTERY_STATUS: the pack voltage in slot 0, no cell voltages
  bool v1Only = false;           // every frame in version 1 (an older station or vehicle)
  std::uint8_t batteryId = 0;    // the pack's id in BATTERY_STATUS and the serial message
  // A second battery monitor (a 5 V rail, a second pack): a BATTERY_STATUS of battery
  // secondBatteryId each second, just before the pack's, with a steady voltage of
  // secondBatteryMv in slot 0 (0: no second monitor), 1.5 A and a remaining charge of its own.
  std::uint32_t secondBatteryMv = 0;
  std::uint8_t secondBatteryId = 1;
  // The pack's serial number, sent once per boot segment a few seconds after boot (not with
  // v1Only: these messages have no version 1 frame).
  MavSerialMessage serialMessage = MavSerialMessage::kNone;
  std::string serialNumber = "ZP-4S-0042";
  // The pack's rated capacity in mAh: in the serial message (see BatterySerialPayload), and in
  // the vehicle's capacity parameter (a PARAM_VALUE of BATT_CAPACITY as ArduPilot sends it with
  // autopilot 3, else BAT1_CAPACITY as PX4 does) once per boot segment beside it. 0: neither.
  double designCapacityMah = 0;
  double ratedMah = 0;
  // Damage seen in real logs:
  bool noGpsTimeAtStart = true;  // SYSTEM_TIME of 0 until the vehicle has GPS time
  bool v1Frames = false;         // version 1 frames (station, telemetry radio) mixed in
  bool zeroRuns = false;         // runs of zero bytes between records
  bool junk = false;             // random bytes between records
  bool cutLastRecord = false;    // the last record is cut short
};

// Reports as ArduPilot does: ArduPilot heartbeats whose base_mode carries the armed flag, no
// EXTENDED_SYS_STATE, the pack voltage in BATTERY_STATUS slot 0.
void ArduPilotStyle(MavlinkLogOptions& options);

// Writes the whole log. Deterministic for the same options.
std::string GenerateMavlinkLog(const MavlinkLogOptions& options);

// The example logs in examples/ that are this generator's output (`gen-mavlink examples DIR`
// writes them): file name and options.
struct MavlinkExample {
  std::string name;
  MavlinkLogOptions options;
};
std::vector<MavlinkExample> MavlinkExamples();

// A clean log of about `bytes` bytes (at least one flight): 20-minute flights one after the
// other, the vehicle restarting between them.
std::string GenerateLargeMavlinkLog(std::size_t bytes);

}  // namespace zelvana::loggen
