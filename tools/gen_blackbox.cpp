// gen-blackbox: writes generated blackbox logs (see tools/loggen/blackbox.h).
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/gen_util.h"
#include "tools/loggen/blackbox.h"

namespace {

constexpr const char* kUsage =
    "usage: gen-blackbox DIR              (one log of each firmware and a file of three logs)\n"
    "       gen-blackbox --examples DIR   (the example logs of FPV quads)\n"
    "       gen-blackbox --large BYTES OUT.bbl";

using zelvana::loggen::BlackboxFirmware;
using zelvana::loggen::BlackboxLogOptions;

BlackboxLogOptions Log(BlackboxFirmware firmware, std::uint64_t seed, double flightSeconds) {
  BlackboxLogOptions o;
  o.firmware = firmware;
  o.pack.seed = seed;
  o.pack.flightSeconds = flightSeconds;
  o.pDenom =
      firmware == BlackboxFirmware::kBetaflight4 || firmware == BlackboxFirmware::kInav ? 2 : 4;
  return o;
}

// A 5-inch FPV quad: small packs, high currents, short flights, logging at 62.5 Hz to keep the
// examples small.
BlackboxLogOptions Fpv(BlackboxFirmware firmware, std::uint64_t seed, double flightSeconds,
                       double hoverAmps, double capacityMah) {
  BlackboxLogOptions o = Log(firmware, seed, flightSeconds);
  o.pDenom = 4;
  o.pack.capacityMah = capacityMah;
  o.pack.hoverAmps = hoverAmps;
  o.pack.resistanceOhm = 0.024;
  o.pack.groundSeconds = 8;
  o.pack.sampleHz = 50;
  return o;
}

std::vector<std::pair<const char*, std::vector<BlackboxLogOptions>>> Examples() {
  using zelvana::loggen::BlackboxFirmware;
  std::vector<BlackboxLogOptions> day{Fpv(BlackboxFirmware::kBetaflight4, 21, 150, 14, 1500),
                                      Fpv(BlackboxFirmware::kBetaflight4, 22, 120, 14, 1500),
                                      Fpv(BlackboxFirmware::kBetaflight4, 23, 100, 14, 1500)};
  day[0].startDatetime = "2026-05-02T12:15:00.000+02:00";
  day[1].startDatetime = "2026-05-02T12:22:30.000+02:00";
  day[2].startDatetime = "2026-05-02T12:30:10.000+02:00";
  BlackboxLogOptions saturated = Fpv(BlackboxFirmware::kBetaflight3, 5, 120, 38, 3000);
  BlackboxLogOptions inav = Fpv(BlackboxFirmware::kInav, 25, 300, 9, 2200);
  inav.pack.cells = 3;
  return {{"betaflight4_three_flights.bbl", day},
          {"betaflight3_saturated.bfl", {saturated}},
          {"inav_flight.txt", {inav}}};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvana::loggen;
  if (argc == 4 && std::string(argv[1]) == "--large") {
    const std::string log = GenerateLargeBlackboxLog(std::strtoull(argv[2], nullptr, 10));
    return WriteGeneratedFile("gen-blackbox", argv[3], log) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--examples") {
    for (const auto& [name, logs] : Examples())
      if (!WriteGeneratedFile("gen-blackbox", std::filesystem::path(argv[2]) / name,
                              GenerateBlackboxFile(logs)))
        return 1;
    return 0;
  }
  if (argc != 2 || std::string(argv[1]).starts_with("-")) {
    std::cerr << kUsage << '\n';
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  struct Item {
    const char* name;
    std::vector<BlackboxLogOptions> logs;
  };
  const std::vector<Item> items{
      {"cleanflight.txt", {Log(BlackboxFirmware::kCleanflight, 7, 200)}},
      {"betaflight3.bfl", {Log(BlackboxFirmware::kBetaflight3, 1, 240)}},
      {"betaflight4.bbl", {Log(BlackboxFirmware::kBetaflight4, 2, 240)}},
      {"inav.bbl", {Log(BlackboxFirmware::kInav, 3, 240)}},
      {"three_flights.bbl",
       {Log(BlackboxFirmware::kBetaflight4, 4, 120), Log(BlackboxFirmware::kBetaflight4, 5, 180),
        Log(BlackboxFirmware::kBetaflight4, 6, 90)}},
  };
  for (const auto& item : items)
    if (!WriteGeneratedFile("gen-blackbox", dir / item.name, GenerateBlackboxFile(item.logs)))
      return 1;
  return 0;
}
