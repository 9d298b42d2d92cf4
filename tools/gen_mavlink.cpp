// gen-mavlink: writes a generated MAVLink telemetry log (see tools/loggen_mavlink.h).
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/loggen_mavlink.h"

namespace {

constexpr const char* kUsage =
    "usage: gen-mavlink [--seconds S] [--reboots N] [--seed N] [--cells N] [--type N]\n"
    "                   [--attitude-hz HZ] [--no-battery-status] [--gps-time-at-start]\n"
    "                   [--v1] [--zeros] [--junk] [--cut] OUT.tlog\n"
    "       gen-mavlink --large BYTES OUT.tlog";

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
        arg == "--type" || arg == "--attitude-hz") {
      if (!value(number) || number < 0) return Usage(arg + " needs a number");
      if (arg == "--seconds") o.flightSeconds = number;
      if (arg == "--reboots") o.reboots = static_cast<int>(number);
      if (arg == "--seed") o.seed = static_cast<std::uint64_t>(number);
      if (arg == "--cells") o.cells = static_cast<int>(number);
      if (arg == "--type") o.mavType = static_cast<std::uint8_t>(number);
      if (arg == "--attitude-hz") {
        if (number <= 0) return Usage("--attitude-hz must be above 0");
        o.attitudeHz = number;
      }
    } else if (arg == "--no-battery-status") {
      o.batteryStatus = false;
    } else if (arg == "--gps-time-at-start") {
      o.noGpsTimeAtStart = false;
    } else if (arg == "--v1") {
      o.v1Frames = true;
    } else if (arg == "--zeros") {
      o.zeroRuns = true;
    } else if (arg == "--junk") {
      o.junk = true;
    } else if (arg == "--cut") {
      o.cutLastRecord = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (outName.empty()) {
      outName = arg;
    } else {
      return Usage("one output file only");
    }
  }
  if (outName.empty()) return Usage("");
  const std::string log = zelvana::loggen::GenerateMavlinkLog(o);
  std::ofstream out(outName, std::ios::binary);
  out.write(log.data(), static_cast<std::streamsize>(log.size()));
  if (!out) {
    std::cerr << "gen-mavlink: cannot write " << outName << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  std::cout << outName << ": " << std::to_string(log.size()) << " bytes\n";
  return 0;
}
