// Names of MAV_TYPE and MAV_AUTOPILOT numbers for the vehicle-type line.
#include <array>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "formats/mavlink.h"

namespace zelvana {

namespace {

// MAV_TYPE 0 to 43 of the MAVLink common set.
constexpr std::array<std::string_view, 44> kPlainTypeNames = {
    "Generic",
    "Fixed wing",
    "QuadRotor",
    "Coaxial helicopter",
    "Helicopter",
    "Antenna tracker",
    "Ground control station",
    "Airship",
    "Free balloon",
    "Rocket",
    "Ground rover",
    "Surface boat",
    "Submarine",
    "HexRotor",
    "OctoRotor",
    "Tricopter",
    "Flapping wing",
    "Kite",
    "Onboard controller",
    "VTOL tailsitter duorotor",
    "VTOL tailsitter quadrotor",
    "VTOL tiltrotor",
    "VTOL fixed rotor",
    "VTOL tailsitter",
    "VTOL tiltwing",
    "VTOL reserved 5",
    "Gimbal",
    "ADS-B",
    "Parafoil",
    "DodecaRotor",
    "Camera",
    "Charging station",
    "FLARM",
    "Servo",
    "Open Drone ID",
    "DecaRotor",
    "Battery",
    "Parachute",
    "Log",
    "OSD",
    "IMU",
    "GPS",
    "Winch",
    "Generic multirotor",
};

// MAV_AUTOPILOT 0 to 20 of the MAVLink common set.
constexpr std::array<std::string_view, 21> kAutopilotNames = {
    "Generic autopilot",
    "reserved autopilot",
    "SLUGS",
    "ArduPilot",
    "OpenPilot",
    "Generic autopilot, waypoints only",
    "Generic autopilot, waypoints and simple navigation",
    "Generic autopilot, full mission",
    "no autopilot",
    "Paparazzi",
    "UAV Dev Board",
    "FlexiPilot",
    "PX4",
    "SMACCMPilot",
    "AutoQuad",
    "Armazila",
    "Aerob",
    "ASLUAV",
    "SmartAP",
    "AirRails",
    "Reflex",
};

// A number is the index into its table, so each name must stand at its own number and N sets the
// upper bound: with 44 type names, 43 gives "Generic multirotor" and 44 gives kInvalidValue.
template <std::size_t N>
std::string NameIn(const std::array<std::string_view, N>& names, int number) {
  if (number < 0 || static_cast<std::size_t>(number) >= N) return std::string(msg::kInvalidValue);
  return std::string(names[static_cast<std::size_t>(number)]);
}

}  // namespace

// Knows fewer types than kPlainTypeNames, and for 2 and 13 adds model names in parentheses. Type
// 12 gives kInvalidValue here but "Submarine" from MavPlainTypeName, so the two are not
// interchangeable.
std::string MavTypeName(int number) {
  switch (number) {
    case 0:
      return "Generic";
    case 1:
      return "Fixed wing";
    case 2:
      return "QuadRotor (Mantis Q/G)";
    case 3:
      return "Coaxial helicopter";
    case 4:
      return "Helicopter";
    case 7:
      return "Airship";
    case 10:
      return "Ground rover";
    case 13:
      return "HexRotor (H520, H+, H3)";
    case 14:
      return "OctoRotor";
    case 15:
      return "Tricopter";
    case 26:
      return "Gimbal";
    case 30:
      return "Camera";
    default:
      return std::string(msg::kInvalidValue);
  }
}

std::string MavPlainTypeName(int number) { return NameIn(kPlainTypeNames, number); }

std::string MavAutopilotName(int number) { return NameIn(kAutopilotNames, number); }

// Joins the type's name with the autopilot's, except that on PX4 a name from MavTypeName stands
// alone: type 2 gives "QuadRotor (Mantis Q/G)" there, but "QuadRotor (ArduPilot)" with autopilot
// 3.
std::string MavVehicleName(int type, int autopilot) {
  const std::string plain = MavPlainTypeName(type);
  // The invalid text doubles as the failure signal, so no table entry may equal it. An unknown
  // type ends here, whatever the autopilot.
  if (plain == msg::kInvalidValue) return plain;
  if (autopilot == kMavAutopilotPx4) {
    std::string name = MavTypeName(type);
    // Reached with a type the plain table knows, so the fallback has a real name to show: type 12
    // becomes "Submarine (PX4)".
    return name == msg::kInvalidValue ? plain + " (PX4)" : name;
  }
  // An autopilot number outside 0 to 20 keeps the type's name and puts kInvalidValue in the
  // parentheses.
  return plain + " (" + MavAutopilotName(autopilot) + ")";
}

}  // namespace zelvana
