// zelvana-cli: analyses one telemetry log and prints the protocol (or, with --json, the whole
// result of the run).
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "analysis/analyse_file.h"
#include "cli/json.h"
#include "common/messages.h"

namespace {

constexpr const char* kUsage =
    "usage: zelvana-cli [--rule 0|1|none] [--cells N] [--diagnostic] [--show-capacity] "
    "[--defs FILE] [--json] LOG";

// The highest cell count --cells takes.
constexpr int kMostCells = 30;

// Folder of the running executable (links resolved), where FormatDefs.txt is looked for.
std::filesystem::path ProgramDir(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

// A cell count as --cells takes it: digits only, 1 to kMostCells; 0 for anything else.
int ParseCells(std::string_view text) {
  int cells = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, cells);
  if (text.empty() || text[0] == '-' || ec != std::errc{} || ptr != end) return 0;
  return cells >= 1 && cells <= kMostCells ? cells : 0;
}

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "zelvana-cli: " << problem << '\n';
  std::cerr << kUsage << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zelvana::AnalysisOptions options;
  options.formatDefinitionPath = ProgramDir(argv[0]) / zelvana::msg::kFormatDefinitionFileName;
  bool json = false;
  std::string logFile;
  bool haveLog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rule") {
      if (++i >= argc) return Usage("--rule needs a value");
      const std::string value = argv[i];
      if (value == "0")
        options.conversionRule = zelvana::ConversionRule::kYuneec;
      else if (value == "1")
        options.conversionRule = zelvana::ConversionRule::kRcGroups;
      else if (value == "none")
        options.conversionRule = zelvana::ConversionRule::kNone;
      else
        return Usage("--rule takes 0, 1 or none");
    } else if (arg == "--cells") {
      if (++i >= argc) return Usage("--cells needs a value");
      options.cellCount = ParseCells(argv[i]);
      if (options.cellCount == 0)
        return Usage("--cells takes a whole number from 1 to " + std::to_string(kMostCells));
    } else if (arg == "--diagnostic") {
      options.diagnosticMode = true;
    } else if (arg == "--show-capacity") {
      options.showCapacity = true;
    } else if (arg == "--defs") {
      if (++i >= argc) return Usage("--defs needs a file name");
      options.formatDefinitionPath = argv[i];
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage << '\n';
      return 0;
    } else if (arg == "--") {
      if (++i >= argc || haveLog || i + 1 != argc) return Usage("one log file expected");
      logFile = argv[i];
      haveLog = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      if (haveLog) return Usage("one log file expected");
      logFile = arg;
      haveLog = true;
    }
  }
  if (!haveLog) return Usage("no log file given");

  zelvana::AnalysisResult result;
  auto logFormat = zelvana::LogFormat::kUnknown;
  std::string error;
  bool failed = false;
  try {
    zelvana::AnalyseFile(options, result, logFile, &logFormat);
  } catch (const std::exception& e) {
    error = e.what();
    failed = true;
  }
  if (json) {
    std::cout << zelvana::JsonText(
                     zelvana::ResultToJson(result, logFormat, failed ? &error : nullptr))
              << '\n';
  } else {
    for (const std::string& line : result.protocol) std::cout << line << '\n';
  }
  std::cout.flush();
  if (failed) {
    std::cerr << "error: " << error << '\n';
    return 1;
  }
  return 0;
}
