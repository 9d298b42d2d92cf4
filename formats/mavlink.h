// MAVLink telemetry logs (as ground stations record them): the frames, the names of vehicle
// types and autopilots.
#pragma once

#include <cstdint>
#include <string>

#include "formats/mavlink_frames.h"

namespace zelvana {

// MAV_AUTOPILOT of PX4, whose vehicles keep the model hints in their names.
inline constexpr int kMavAutopilotPx4 = 12;

// Text of a MAV_TYPE number as PX4 vehicles (and logs without an autopilot heartbeat) show it,
// model hints included; "invalid value" for numbers without a name here.
std::string MavTypeName(int number);

// Plain name of a MAV_TYPE number of the MAVLink common set; "invalid value" for others.
std::string MavPlainTypeName(int number);

// Name of a MAV_AUTOPILOT number of the MAVLink common set; "invalid value" for others.
std::string MavAutopilotName(int number);

// The vehicle-type line's text for a HEARTBEAT's type and autopilot: for PX4 the names above
// (a type without one there gets its plain name and "(PX4)"), for other autopilots the plain
// name and the autopilot, e.g. "QuadRotor (ArduPilot)". An unknown type is "invalid value".
std::string MavVehicleName(int type, int autopilot);

// The first battery's capacity setting that a PARAM_VALUE frame gives, mAh, as the vehicle
// sends it: ArduPilot's BATT_CAPACITY (0: not set), PX4's BAT1_CAPACITY or its older name
// BAT_CAPACITY (-1: not set). NaN for other frames, other parameters (BATT2_CAPACITY, ...) and
// a checksum that does not hold.
double MavParamCapacityMah(const MavFrame& frame);

// The capacity the pack of battery `batteryId` was made for, mAh, that a battery information
// frame gives (BATTERY_INFO's design_capacity, SMART_BATTERY_INFO's full capacity as its maker
// states it); NaN where it gives none.
double MavDesignCapacityMah(const MavFrame& frame, std::uint8_t batteryId);

// A current_battery field (SYS_STATUS, BATTERY_STATUS: centiamperes as a signed 16-bit number,
// -1 where the vehicle does not measure it) in amperes; NaN for -1.
double MavCurrentAmperes(std::uint64_t field);

}  // namespace zelvana
