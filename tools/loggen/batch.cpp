/*
 * Builds a numbered series of example logs whose family, length and other settings follow from the
 * number alone. MixedFolderLog maps a number to a file name and its bytes by handing options to
 * the generator of the chosen family, and WriteMixedLogFolder calls it for each number in turn and
 * saves the result. Neither keeps state between calls, so one log can be rebuilt without those
 * before it.
 */
#include "tools/loggen/batch.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tools/loggen/dataflash.h"
#include "tools/loggen/legacy.h"
#include "tools/loggen/mavlink.h"
#include "tools/loggen/text.h"
#include "tools/loggen/ulog.h"

namespace zelvana::loggen {

MixedLog MixedFolderLog(int index) {
  char number[16];
  // Zero padding makes the names sort by number up to 9999.
  std::snprintf(number, sizeof number, "%04d-", index);
  const auto seed = static_cast<std::uint64_t>(index) + 1;
  // The family repeats every 7 numbers and the length every 5, so a pairing returns after 35.
  // Number 9 gives 9 % 7 = 2 and 9 % 5 = 4: a ULog flight of 600 + 60 * 4 = 840 seconds named
  // 0009-ulog.ulg.
  const double vary = index % 5;  // 0 to 4: longer flights, different packs
  switch (index % 7) {
    case 0:
    case 4: {
      LegacyScenario scenario;
      scenario.seed = seed;
      scenario.vehicle = index % 2 ? 1 : 5;
      scenario.flights.push_back({.dischargeSeconds = 300 + 120 * vary, .flightSeconds = 1500});
      scenario.flights.push_back({.dischargeSeconds = 600, .flightSeconds = 900});
      return {std::string(number) + "legacy.csv", GenerateLegacyLog(scenario)};
    }
    case 1: {
      MavlinkLogOptions options;
      options.seed = seed;
      options.flightSeconds = 1200 + 120 * vary;
      options.attitudeHz = 20;
      return {std::string(number) + "mavlink.tlog", GenerateMavlinkLog(options)};
    }
    case 2: {
      UlogFlightOptions options;
      options.flightSeconds = 600 + 60 * vary;
      options.fillerHz = 25;
      return {std::string(number) + "ulog.ulg", UlogFlight(options)};
    }
    case 3: {
      DataflashFlightOptions options;
      options.seed = seed;
      options.flightSeconds = 600 + 60 * vary;
      options.attitudeHz = 50;
      // Seven is odd, so successive dataflash logs alternate: 3 is not old firmware, 10 is, 17 is
      // not.
      options.oldFirmware = index % 2 == 0;
      return {std::string(number) + "dataflash.bin", DataflashFlight(options)};
    }
    case 5: {
      TextFlightOptions options;
      options.seed = seed;
      options.flightSeconds = 1200 + 60 * static_cast<int>(vary);
      return {std::string(number) + "breeze.csv", BreezeLog(options)};
    }
    default: {
      TextFlightOptions options;
      options.seed = seed;
      options.flightSeconds = 1200 + 60 * static_cast<int>(vary);
      return {std::string(number) + "hubsan.csv", HubsanLog(options)};
    }
  }
}

std::uint64_t WriteMixedLogFolder(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  std::uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const MixedLog log = MixedFolderLog(i);
    std::ofstream out(folder / log.name, std::ios::binary);
    out << log.bytes;
    // Closing flushes the buffer, so the check below also sees a failure of the last write.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + (folder / log.name).string());
    total += log.bytes.size();
  }
  return total;
}

}  // namespace zelvana::loggen
