// gen-legacy OUTDIR: writes the example legacy telemetry logs (OUTDIR/<name>.csv).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/loggen_legacy.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen-legacy OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& example : zelvana::loggen::LegacyExamples()) {
    const auto file = dir / (example.name + ".csv");
    std::ofstream out(file, std::ios::binary);
    out << zelvana::loggen::GenerateLegacyLog(example.scenario);
    if (!out.flush()) {
      std::cerr << "gen-legacy: cannot write " << file << '\n';
      return 1;
    }
    std::cout << file.string() << '\n';
  }
  return 0;
}
