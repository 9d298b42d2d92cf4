// gen-autopilot: writes example flight logs of the autopilot families: PX4 ULog and ArduPilot
// dataflash (recent firmware and 2014 firmware).
//   gen-autopilot [--large BYTES | --pack MILLIOHM [--hover]] [--rated-mah MAH] OUTDIR
// OUTDIR receives px4_flight.ulg, ardupilot_flight.bin and ardupilot_2014_flight.bin; with
// --large, large_flight.ulg and large_flight.bin of about BYTES each instead (benchmarks); with
// --pack, pack_flight.ulg and pack_flight.bin of a 4S 5000 mAh pack of that resistance flying
// climbs, descents and fast legs (--hover: hovering only) instead. --rated-mah writes MAH as
// the pack's rated capacity (PX4: BAT1_CAPACITY and battery_status.capacity, ArduPilot:
// BATT_CAPACITY; 0 or -1: not set) instead of the flight's own capacity.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "tools/gen_util.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/ulog.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& content) {
  return zelvana::loggen::WriteGeneratedFile("gen-autopilot", path, content);
}

int Usage() {
  std::cerr << "usage: gen-autopilot [--large BYTES | --pack MILLIOHM [--hover]] [--rated-mah "
               "MAH] OUTDIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace loggen = zelvana::loggen;
  std::filesystem::path outDir;
  std::size_t large = 0;
  double packMilliohm = 0;
  bool hover = false;
  std::optional<double> ratedMah;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pack" && i + 1 < argc) {
      char* end = nullptr;
      packMilliohm = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(packMilliohm > 0)) return Usage();
    } else if (arg == "--rated-mah" && i + 1 < argc) {
      char* end = nullptr;
      ratedMah = std::strtod(argv[++i], &end);
      if (*end != '\0' || !std::isfinite(*ratedMah)) return Usage();
    } else if (arg == "--hover") {
      hover = true;
    } else if (arg == "--large" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long bytes = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0' || bytes == 0) return Usage();
      large = static_cast<std::size_t>(bytes);
    } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
      outDir = arg;
    } else {
      return Usage();
    }
  }
  if (outDir.empty() || (large > 0 && (packMilliohm > 0 || ratedMah)) ||
      (hover && packMilliohm == 0))
    return Usage();
  std::filesystem::create_directories(outDir);
  if (packMilliohm > 0) {
    loggen::PackModelOptions pack;
    pack.resistanceOhm = packMilliohm / 1000;
    if (hover) pack.profile = loggen::PackProfile::kHoverOnly;
    loggen::UlogFlightOptions ulog;
    ulog.pack = pack;
    ulog.ratedMah = ratedMah;
    loggen::DataflashFlightOptions dataflash;
    dataflash.pack = pack;
    dataflash.ratedMah = ratedMah;
    return WriteFile(outDir / "pack_flight.ulg", loggen::UlogFlight(ulog)) &&
                   WriteFile(outDir / "pack_flight.bin", loggen::DataflashFlight(dataflash))
               ? 0
               : 1;
  }
  if (large > 0)
    return WriteFile(outDir / "large_flight.ulg", loggen::UlogLargeFlight(large)) &&
                   WriteFile(outDir / "large_flight.bin", loggen::DataflashLargeFlight(large))
               ? 0
               : 1;
  loggen::UlogFlightOptions px4;
  px4.ratedMah = ratedMah;
  loggen::DataflashFlightOptions recent;
  recent.ratedMah = ratedMah;
  loggen::DataflashFlightOptions old;
  old.oldFirmware = true;
  old.cells = 3;
  old.flightSeconds = 420;
  old.ratedMah = ratedMah;
  const bool ok = WriteFile(outDir / "px4_flight.ulg", loggen::UlogFlight(px4)) &&
                  WriteFile(outDir / "ardupilot_flight.bin", loggen::DataflashFlight(recent)) &&
                  WriteFile(outDir / "ardupilot_2014_flight.bin", loggen::DataflashFlight(old));
  return ok ? 0 : 1;
}
