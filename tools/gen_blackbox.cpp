// gen-blackbox: writes generated blackbox logs (see tools/loggen_blackbox.h).
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/gen_util.h"
#include "tools/loggen_blackbox.h"

namespace {

constexpr const char* kUsage =
    "usage: gen-blackbox DIR              (one log of each firmware and a file of three logs)\n"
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

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvana::loggen;
  if (argc == 4 && std::string(argv[1]) == "--large") {
    const std::string log = GenerateLargeBlackboxLog(std::strtoull(argv[2], nullptr, 10));
    return WriteGeneratedFile("gen-blackbox", argv[3], log) ? 0 : 1;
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
