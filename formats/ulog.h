// What PX4's ULog topics mean for a battery check: the topics and fields the ULog reader takes
// (battery_status, vehicle_land_detected, vehicle_status, vehicle_gps_position, sensor_gps) and
// the events they give, decoded by the generic ULog decoder (formats/ulog_decoder.h).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "formats/ulog_decoder.h"

namespace zelvana {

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

// Receives what a PX4 log tells, in file order. Every callback does nothing by default.
class Px4UlogVisitor {
 public:
  virtual ~Px4UlogVisitor() = default;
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
  // battery_status.capacity of instance 0, mAh: the first value above 0 (PX4 writes 0 or -1 for
  // a capacity it does not know). A smart battery gives its own; otherwise PX4 copies the
  // capacity parameter there.
  virtual void OnBatteryCapacity(double /*mah*/) {}
};

// Decodes a whole PX4 log held in memory (see DecodeUlog).
UlogInfo DecodePx4Ulog(std::string_view bytes, Px4UlogVisitor& visitor);

}  // namespace zelvana
