// gen-mavlink: writes a generated MAVLink telemetry log (see tools/loggen/mavlink.h).
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/loggen/mavlink.h"

namespace {

constexpr const char* kUsage =
    "usage: gen-mavlink [--seconds S] [--reboots N] [--seed N] [--cells N] [--type N]\n"
    "                   [--attitude-hz HZ] [--no-battery-status] [--gps-time-at-start]\n"
    "                   [--ardupilot] [--autopilot N] [--armed-flag] [--no-extended-sys-state]\n"
    "                   [--pack-total] [--v1-only] [--v1] [--zeros] [--junk] [--cut]\n"
    "                   [--battery-id N] [--second-battery MV] [--second-battery-id N]\n"
    "                   [--serial battery-info|smart|smart-old SERIAL] [--design-mah MAH]\n"
    "                   [--rated-mah MAH] OUT.tlog\n"
    "       gen-mavlink --large BYTES OUT.tlog\n"
    "       gen-mavlink examples DIR      (the example logs of examples/)";

bool WriteLog(const std::string& name, const std::string& log) {
  std::ofstream out(name, std::ios::binary);
  out.write(log.data(), static_cast<std::streamsize>(log.size()));
  if (!out.flush()) {
    std::cerr << "gen-mavlink: cannot write " << name << ": " << std::strerror(errno) << '\n';
    return false;
  }
  std::cout << name << ": " << std::to_string(log.size()) << " bytes\n";
  return true;
}

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "gen-mavlink: " << problem << '\n';
  std::cerr << kUsage << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--large") {
    // One large log of about BYTES bytes, for timing runs.
    const std::string log =
        zelvana::loggen::GenerateLargeMavlinkLog(std::strtoull(argv[2], nullptr, 10));
    std::ofstream out(argv[3], std::ios::binary);
    out.write(log.data(), static_cast<std::streamsize>(log.size()));
    return out.flush() ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "examples") {
    for (const auto& example : zelvana::loggen::MavlinkExamples())
      if (!WriteLog(std::string(argv[2]) + "/" + example.name,
                    zelvana::loggen::GenerateMavlinkLog(example.options)))
        return 1;
    return 0;
  }
  zelvana::loggen::MavlinkLogOptions o;
  std::string outName;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A number with a decimal point whatever the locale.
    const auto value = [&](double& target) {
      if (i + 1 >= argc) return false;
      const std::string_view text = argv[++i];
      const char* const end = text.data() + text.size();
      const auto result = std::from_chars(text.data(), end, target);
      return result.ec == std::errc{} && result.ptr == end;
    };
    double number = 0;
    if (arg == "--seconds" || arg == "--reboots" || arg == "--seed" || arg == "--cells" ||
        arg == "--type" || arg == "--attitude-hz" || arg == "--autopilot" ||
        arg == "--battery-id" || arg == "--second-battery" || arg == "--second-battery-id" ||
        arg == "--design-mah") {
      if (!value(number) || number < 0) return Usage(arg + " needs a number");
      if (arg == "--seconds") o.flightSeconds = number;
      if (arg == "--reboots") o.reboots = static_cast<int>(number);
      if (arg == "--seed") o.seed = static_cast<std::uint64_t>(number);
      if (arg == "--cells") {
        if (number < 1 || number > 30) return Usage("--cells takes 1 to 30");
        o.cells = static_cast<int>(number);
      }
      if (arg == "--autopilot") o.autopilot = static_cast<std::uint8_t>(number);
      if (arg == "--type") o.mavType = static_cast<std::uint8_t>(number);
      if (arg == "--battery-id" || arg == "--second-battery-id") {
        if (number > 255) return Usage(arg + " takes 0 to 255");
        (arg == "--battery-id" ? o.batteryId : o.secondBatteryId) =
            static_cast<std::uint8_t>(number);
      }
      // A second battery monitor's steady voltage in millivolts (0: none).
      if (arg == "--second-battery") {
        if (number > 600000) return Usage("--second-battery takes 0 to 600000 mV");
        o.secondBatteryMv = static_cast<std::uint32_t>(number);
      }
      // The pack's capacity in the --serial message (mAh).
      if (arg == "--design-mah") o.designCapacityMah = number;
      if (arg == "--attitude-hz") {
        if (number <= 0) return Usage("--attitude-hz must be above 0");
        o.attitudeHz = number;
      }
    } else if (arg == "--rated-mah") {
      // The vehicle's capacity parameter (mAh; ArduPilot's 0 and PX4's -1 mean not set).
      if (!value(number) || number == 0) return Usage("--rated-mah needs a number other than 0");
      o.ratedMah = number;
    } else if (arg == "--no-battery-status") {
      o.batteryStatus = false;
    } else if (arg == "--gps-time-at-start") {
      o.noGpsTimeAtStart = false;
    } else if (arg == "--ardupilot") {
      zelvana::loggen::ArduPilotStyle(o);
    } else if (arg == "--armed-flag") {
      o.armedFlag = true;
    } else if (arg == "--no-extended-sys-state") {
      o.extendedSysState = false;
    } else if (arg == "--pack-total") {
      o.packTotal = true;
    } else if (arg == "--v1-only") {
      o.v1Only = true;
    } else if (arg == "--v1") {
      o.v1Frames = true;
    } else if (arg == "--zeros") {
      o.zeroRuns = true;
    } else if (arg == "--junk") {
      o.junk = true;
    } else if (arg == "--cut") {
      o.cutLastRecord = true;
    } else if (arg == "--serial") {
      // The pack's serial number in BATTERY_INFO, SMART_BATTERY_INFO or its older layout (a
      // number).
      if (i + 2 >= argc) return Usage("--serial needs a message and a serial number");
      const std::string message = argv[++i];
      o.serialNumber = argv[++i];
      if (message == "battery-info")
        o.serialMessage = zelvana::loggen::MavSerialMessage::kBatteryInfo;
      else if (message == "smart")
        o.serialMessage = zelvana::loggen::MavSerialMessage::kSmartBatteryInfo;
      else if (message == "smart-old")
        o.serialMessage = zelvana::loggen::MavSerialMessage::kSmartBatteryInfoOld;
      else
        return Usage("--serial takes battery-info, smart or smart-old");
      if (message == "smart-old" &&
          o.serialNumber.find_first_not_of("-0123456789") != std::string::npos)
        return Usage("smart-old takes a whole number as the serial");
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (outName.empty()) {
      outName = arg;
    } else {
      return Usage("one output file only");
    }
  }
  if (outName.empty()) return Usage("");
  if (o.designCapacityMah > 0 && o.serialMessage == zelvana::loggen::MavSerialMessage::kNone)
    return Usage("--design-mah needs --serial");
  return WriteLog(outName, zelvana::loggen::GenerateMavlinkLog(o)) ? 0 : 1;
}
