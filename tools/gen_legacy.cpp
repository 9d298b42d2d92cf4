// gen-legacy OUTDIR: writes the example legacy telemetry logs (OUTDIR/<name>.csv).
// gen-legacy --large BYTES FILE: writes one large log of about BYTES bytes (for timing runs).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/loggen/legacy.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--large") {
    const auto bytes = std::strtoull(argv[2], nullptr, 10);
    std::ofstream out(argv[3], std::ios::binary);
    out << zelvana::loggen::GenerateLargeLegacyLog(bytes);
    if (!out.flush()) {
      std::cerr << "gen-legacy: cannot write " << argv[3] << '\n';
      return 1;
    }
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: gen-legacy OUTDIR | gen-legacy --large BYTES FILE\n";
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
