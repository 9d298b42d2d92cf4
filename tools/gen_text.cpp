// gen-text: writes the example logs of the Breeze, Hubsan and user-described families.
//   gen-text [--seed N] [--flight-seconds N] OUTDIR
// OUTDIR receives breeze_telemetry.csv, hubsan_flight.csv and custom/ with
// flight_recorder.txt and its FormatDefs.txt.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/gen_util.h"
#include "tools/loggen/text.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& content) {
  return zelvana::loggen::WriteGeneratedFile("gen-text", path, content);
}

int Usage() {
  std::cerr << "usage: gen-text [--seed N] [--flight-seconds N] OUTDIR\n";
  return 2;
}

}  // namespace

// Goes through the arguments once, creates the output folders, then builds each log from the same
// options. It returns 2 for bad usage and 1 when a folder or file can't be written.
int main(int argc, char** argv) {
  zelvana::loggen::TextFlightOptions options;
  std::filesystem::path outDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given as the last argument has no value, so it fails this test, and its leading
    // dash also keeps it from becoming the folder name; the run ends in the usage text.
    if ((arg == "--seed" || arg == "--flight-seconds") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return Usage();
      if (arg == "--seed")
        options.seed = value;
      else
        options.flightSeconds = static_cast<int>(value);
    } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
      // The folder is taken once; a second plain argument falls through to the usage text.
      outDir = arg;
    } else {
      return Usage();
    }
  }
  if (outDir.empty()) return Usage();
  std::error_code ec;
  // Also creates outDir itself, as the parent of custom.
  std::filesystem::create_directories(outDir / "custom", ec);
  if (ec) {
    std::cerr << "gen-text: cannot create " << outDir / "custom"
              << ": " << ec.message() << '\n';
    return 1;
  }
  namespace gen = zelvana::loggen;
  // The chain stops at the first file that can't be written, which WriteGeneratedFile has already
  // reported.
  const bool ok = WriteFile(outDir / "breeze_telemetry.csv", gen::BreezeLog(options)) &&
                  WriteFile(outDir / "hubsan_flight.csv", gen::HubsanLog(options)) &&
                  WriteFile(outDir / "custom" / "flight_recorder.txt", gen::CustomLog(options)) &&
                  WriteFile(outDir / "custom" / "FormatDefs.txt", gen::CustomFormatDefs());
  return ok ? 0 : 1;
}
