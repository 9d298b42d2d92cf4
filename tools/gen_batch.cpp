// gen-batch: writes a folder of logs of mixed families (the batch benchmark's input).
//   gen-batch [--count N] OUTDIR
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "tools/loggen/batch.h"

int main(int argc, char** argv) {
  int count = 1000;
  std::string outDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      char* end = nullptr;
      count = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || count < 1) outDir.clear(), i = argc;
    } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
      outDir = arg;
    } else {
      outDir.clear();
      break;
    }
  }
  if (outDir.empty()) {
    std::cerr << "usage: gen-batch [--count N] OUTDIR\n";
    return 2;
  }
  try {
    const std::uint64_t bytes = zelvana::loggen::WriteMixedLogFolder(outDir, count);
    std::cout << outDir << ": " << count << " logs, " << bytes / 1000000 << " MB\n";
  } catch (const std::exception& e) {
    std::cerr << "gen-batch: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
