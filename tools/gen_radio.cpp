// gen-radio OUTDIR: writes example EdgeTX / OpenTX SD-card telemetry logs (OUTDIR/<name>.csv):
// a Crossfire / ExpressLRS day, a FrSky day and a FrSky model with only the receiver's voltage.
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/gen_util.h"
#include "tools/loggen/radio.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: gen-radio OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& [name, scenario] : zelvana::loggen::RadioExamples())
    if (!zelvana::loggen::WriteGeneratedFile("gen-radio", dir / (name + ".csv"),
                                             zelvana::loggen::GenerateRadioLog(scenario).text))
      return 1;
  return 0;
}
