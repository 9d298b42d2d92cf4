// PX4 ULog flight logs: a single pass over the whole file that reports the battery, landing,
// arming, vehicle type and GPS time topics to a visitor. Pure decoding: no battery rules here.
//
// A ULog file is a 16-byte header followed by messages, each with a 3-byte header (uint16_t size
// of the body, one type letter). Format messages ('F') describe the layout of every topic as
// text; a subscription ('A') binds a message id to a topic instance; data messages ('D') carry the
// topic's bytes. The decoder resolves a topic's layout once per subscription and then only reads
// fields at known offsets. It needs nothing but the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zelvana {

// True if `head` starts with the ULog file magic ("ULog" 0x01 0x12 0x35).
bool LooksLikeUlog(std::string_view head);

// The basic field types of ULog formats.
enum class UlogType : std::uint8_t {
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kFloat,
  kDouble,
  kBool,
  kChar,
};

// Size in bytes of one value of `type`.
std::size_t UlogTypeSize(UlogType type);

// The basic type named `name` ("uint8_t", "float", ...); false for other names.
bool UlogTypeFromName(std::string_view name, UlogType& type);

// The value of `type` stored little-endian at `offset` of `data`, as a double (bool: 0 or 1);
// NaN if the value does not lie wholly inside `data`.
double UlogReadNumber(std::string_view data, std::size_t offset, UlogType type);

inline constexpr int kUlogMaxCells = 14;

// One battery_status message of the first battery (instance 0). Values are as logged (PX4 writes
// -1 for an unknown current or remaining charge); NaN or 0 only where the field is absent.
struct UlogBatterySample {
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  std::uint64_t timestampUs = 0;  // since boot
  double voltage = kNaN;          // voltage_v, else voltage_filtered_v (older logs)
  double current = kNaN;          // current_a
  double dischargedMah = kNaN;    // discharged_mah
  double remaining = kNaN;        // remaining, 0..1
  int cellCount = 0;              // cell_count; 0 if absent
  std::array<double, kUlogMaxCells> cellVoltages{};  // voltage_cell_v[...] as logged
  int cellVoltageCount = 0;          // how many of cellVoltages were logged (the array's length)
  double internalResistance = kNaN;  // internal_resistance_estimate
  std::uint32_t serialNumber = 0;    // serial_number; 0 if absent
};

// Receives what the decoder finds, in file order. Every callback does nothing by default.
class UlogVisitor {
 public:
  virtual ~UlogVisitor() = default;
  // Every battery_status message of instance 0 that holds a timestamp.
  virtual void OnBattery(const UlogBatterySample& /*sample*/) {}
  // vehicle_land_detected.landed: the first value and every change.
  virtual void OnLanded(std::uint64_t /*timestampUs*/, bool /*landed*/) {}
  // vehicle_status.arming_state (2 is armed): the first value and every change.
  virtual void OnArming(std::uint64_t /*timestampUs*/, bool /*armed*/) {}
  // vehicle_status.vehicle_type: the first value and every change.
  virtual void OnVehicleType(std::uint8_t /*type*/) {}
  // time_utc_usec of vehicle_gps_position or sensor_gps (instance 0) when not 0: every message
  // of both topics, the time since boot beside the UTC time in microseconds since 1970.
  virtual void OnGpsUtc(std::uint64_t /*timestampUs*/, std::uint64_t /*utcUs*/) {}
  // Every parameter message ('P'), from the definitions and from the data.
  virtual void OnParameter(std::string_view /*name*/, double /*value*/) {}
};

// What the decoder learnt about the file itself.
struct UlogInfo {
  int version = 0;            // the header's format version
  std::uint64_t startUs = 0;  // the header's time stamp: start of logging, since boot
  std::string sysName;        // info sys_name
  std::string verHw;          // info ver_hw
  std::string verSw;          // info ver_sw
  bool appendedData = false;  // the file carries appended data, which was read too
  int dropouts = 0;           // dropout marks and their total length
  std::uint64_t dropoutMs = 0;
  bool truncated = false;  // the file ends inside a message or its header
  std::string problem;     // one short sentence on the first damage found; empty if none
};

// Decodes a whole file held in memory. Never reads outside `bytes`; keeps everything read before
// any damage.
UlogInfo DecodeUlog(std::string_view bytes, UlogVisitor& visitor);

}  // namespace zelvana
