// The MAVLink messages the telemetry-log reader knows, one row each: the message id, its
// CRC_EXTRA (the checksum's last byte, fixed by the message's name and field layout) and the
// payload offsets of the fields the reader takes. Offsets are in wire order: fields sorted by the
// size of their type, extension fields after them.
//
// The values are those of message_definitions/v1.0/common.xml of mavlink/mavlink after pull
// request #2173 (November 2024: BATTERY_INFO took the id 372, SMART_BATTERY_INFO kept 370 with
// char serial_number[16]), as mavlink/c_library_v2 generates them. SMART_BATTERY_INFO had an
// earlier layout in common.xml of 2019, with int32_t serial_number and no battery_function or
// type fields; logs of that time carry it, and its CRC_EXTRA (98) tells it apart.
#pragma once

#include <array>
#include <cstdint>

namespace zelvana {

// Each message the reader reads, with the fields it takes and their meaning there.

struct MavHeartbeat {  // HEARTBEAT
  static constexpr std::uint32_t kId = 0;
  static constexpr std::uint8_t kCrcExtra = 50;
  static constexpr int kTypeAt = 4;                 // uint8_t type: MAV_TYPE
  static constexpr int kAutopilotAt = 5;            // uint8_t autopilot: MAV_AUTOPILOT
  static constexpr int kBaseModeAt = 6;             // uint8_t base_mode: MAV_MODE_FLAG bits
  static constexpr std::uint8_t kArmedFlag = 0x80;  // MAV_MODE_FLAG_SAFETY_ARMED
  static constexpr int kNoAutopilot = 8;         // MAV_AUTOPILOT_INVALID: a station, a gimbal, ...
  static constexpr int kAutopilotComponent = 1;  // MAV_COMP_ID_AUTOPILOT1, the sender to follow
};

struct MavSysStatus {  // SYS_STATUS
  static constexpr std::uint32_t kId = 1;
  static constexpr std::uint8_t kCrcExtra = 124;
  static constexpr int kVoltageAt = 14;    // uint16_t voltage_battery, mV
  static constexpr int kCurrentAt = 16;    // int16_t current_battery, cA; -1: not measured
  static constexpr int kRemainingAt = 30;  // int8_t battery_remaining, %; -1: not estimated
  static constexpr std::uint64_t kVoltageNotSent = 0xFFFF;  // UINT16_MAX voltage_battery
};

struct MavSystemTime {  // SYSTEM_TIME
  static constexpr std::uint32_t kId = 2;
  static constexpr std::uint8_t kCrcExtra = 137;
  static constexpr int kUnixMicrosAt = 0;  // uint64_t time_unix_usec; 0: no time
};

// ATTITUDE, LOCAL_POSITION_NED and GLOBAL_POSITION_INT: only their boot time is read.
struct MavAttitude {
  static constexpr std::uint32_t kId = 30;
  static constexpr std::uint8_t kCrcExtra = 39;
  static constexpr int kBootMsAt = 0;  // uint32_t time_boot_ms
};
struct MavLocalPositionNed {
  static constexpr std::uint32_t kId = 32;
  static constexpr std::uint8_t kCrcExtra = 185;
  static constexpr int kBootMsAt = 0;  // uint32_t time_boot_ms
};
struct MavGlobalPositionInt {
  static constexpr std::uint32_t kId = 33;
  static constexpr std::uint8_t kCrcExtra = 104;
  static constexpr int kBootMsAt = 0;  // uint32_t time_boot_ms
};

struct MavBatteryStatus {  // BATTERY_STATUS
  static constexpr std::uint32_t kId = 147;
  static constexpr std::uint8_t kCrcExtra = 154;
  static constexpr int kVoltagesAt = 10;     // uint16_t voltages[10], mV: cells 1 to 10
  static constexpr int kVoltages = 10;       // slots of voltages
  static constexpr int kCurrentAt = 30;      // int16_t current_battery, cA; -1: not measured
  static constexpr int kIdAt = 32;           // uint8_t id
  static constexpr int kRemainingAt = 35;    // int8_t battery_remaining, %; -1: not estimated
  static constexpr int kVoltagesExtAt = 41;  // extension uint16_t voltages_ext[4]: cells 11 to 14
  static constexpr int kVoltagesExt = 4;     // slots of voltages_ext
  static constexpr std::uint64_t kSlotUnused = 0xFFFF;  // UINT16_MAX: the slot holds nothing
  static constexpr std::uint64_t kSpillMark = 0xFFFE;   // slot 0 of a pack above 65.534 V
};

struct MavExtendedSysState {  // EXTENDED_SYS_STATE
  static constexpr std::uint32_t kId = 245;
  static constexpr std::uint8_t kCrcExtra = 130;
  static constexpr int kLandedStateAt = 1;  // uint8_t landed_state: MAV_LANDED_STATE
};

// The battery information messages: only the battery's id and serial number are read. Their
// layouts differ by dialect and age, and so do their CRC_EXTRA values, which tell them apart.
struct MavSmartBatteryInfo {  // SMART_BATTERY_INFO
  static constexpr std::uint32_t kId = 370;
};
struct MavBatteryInfo {  // BATTERY_INFO
  static constexpr std::uint32_t kId = 372;
};

// Where one layout of a battery information message carries the id, the serial number and the
// design capacity.
struct MavSerialLayout {
  std::uint32_t messageId;
  std::uint8_t crcExtra;
  int idAt;         // uint8_t id
  int serialAt;     // serial_number
  int serialBytes;  // characters; 0 for a signed 32-bit number (-1 and 0: none)
  int capacityAt;   // the capacity the pack was made for (see capacityInAh)
  // float design_capacity in Ah (0: none); else the int32_t full capacity as the maker states
  // it, in mAh (-1: none).
  bool capacityInAh;
};
inline constexpr MavSerialLayout kMavSerialLayouts[] = {
    // BATTERY_INFO: char serial_number[32], float design_capacity
    {MavBatteryInfo::kId, 26, 44, 58, 32, 32, true},
    // SMART_BATTERY_INFO: char serial_number[16], the maker's int32_t full capacity first
    {MavSmartBatteryInfo::kId, 75, 18, 21, 16, 0, false},
    // SMART_BATTERY_INFO of 2019: int32_t serial_number, the maker's full capacity first
    {MavSmartBatteryInfo::kId, 98, 22, 8, 0, 0, false},
};

// PARAM_VALUE: one parameter of a component, sent when asked for and when it changes.
struct MavParamValue {
  static constexpr std::uint32_t kId = 22;
  static constexpr std::uint8_t kCrcExtra = 220;
  static constexpr int kValueAt = 0;  // float param_value
  static constexpr int kNameAt = 8;   // char param_id[16], NUL-terminated only when shorter
  static constexpr int kNameBytes = 16;
  static constexpr int kTypeAt = 24;             // uint8_t param_type: MAV_PARAM_TYPE
  static constexpr std::uint8_t kInt32Type = 6;  // MAV_PARAM_TYPE_INT32
};

// The messages whose frames are checked by their checksum: those the reader reads and a few that
// every vehicle sends often. The battery information messages are left out: their layouts, and
// so their CRC_EXTRA values, differ (see kMavSerialLayouts). So is PARAM_VALUE, whose few frames
// are checked where they are read (kMavReadMessages).
struct MavCheckedMessage {
  std::uint32_t id;
  std::uint8_t crcExtra;
};
inline constexpr MavCheckedMessage kMavCheckedMessages[] = {
    {MavHeartbeat::kId, MavHeartbeat::kCrcExtra},
    {MavSysStatus::kId, MavSysStatus::kCrcExtra},
    {MavSystemTime::kId, MavSystemTime::kCrcExtra},
    {24, 24},  // GPS_RAW_INT
    {MavAttitude::kId, MavAttitude::kCrcExtra},
    {MavLocalPositionNed::kId, MavLocalPositionNed::kCrcExtra},
    {MavGlobalPositionInt::kId, MavGlobalPositionInt::kCrcExtra},
    {74, 20},    // VFR_HUD
    {109, 185},  // RADIO_STATUS
    {MavBatteryStatus::kId, MavBatteryStatus::kCrcExtra},
    {MavExtendedSysState::kId, MavExtendedSysState::kCrcExtra},
};

// The messages the reader reads whose layout one CRC_EXTRA fixes: a frame of one of them whose
// checksum does not hold is damaged and passed by. The battery information messages, with
// layouts of their own, are checked where they are read (kMavSerialLayouts).
inline constexpr MavCheckedMessage kMavReadMessages[] = {
    {MavHeartbeat::kId, MavHeartbeat::kCrcExtra},
    {MavSysStatus::kId, MavSysStatus::kCrcExtra},
    {MavSystemTime::kId, MavSystemTime::kCrcExtra},
    {MavParamValue::kId, MavParamValue::kCrcExtra},
    {MavAttitude::kId, MavAttitude::kCrcExtra},
    {MavLocalPositionNed::kId, MavLocalPositionNed::kCrcExtra},
    {MavGlobalPositionInt::kId, MavGlobalPositionInt::kCrcExtra},
    {MavBatteryStatus::kId, MavBatteryStatus::kCrcExtra},
    {MavExtendedSysState::kId, MavExtendedSysState::kCrcExtra},
};

}  // namespace zelvana
