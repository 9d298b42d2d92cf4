// zelvana-cli: analyses telemetry logs (files and folders, several at a time) and prints each
// protocol, the whole results as JSON, or one summary table.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/chart_png.h"
#include "cli/command.h"
#include "cli/options.h"
#include "common/messages.h"
#include "common/version.h"

namespace {

// Folder of the running executable (links resolved), where FormatDefs.txt is looked for.
std::filesystem::path ProgramDir(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

int Usage(const std::string& problem) {
  std::cerr << "zelvana-cli: " << problem << '\n'
            << zelvana::cli::kUsage << '\n'
            << "Try 'zelvana-cli --help' for more information.\n";
  return zelvana::cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string problem;
  std::optional<zelvana::cli::CliOptions> options = zelvana::cli::ParseCommandLine(args, problem);
  if (!options) return Usage(problem);
  if (options->help) {
    std::cout << zelvana::cli::HelpText();
    return zelvana::cli::kExitOk;
  }
  if (options->version) {
    std::cout << "zelvana-cli " << zelvana::version::kFull << '\n';
    return zelvana::cli::kExitOk;
  }
  std::string why;
  if (options->png && !zelvana::cli::LoadChartPngModule(why))
    return Usage("--png is not available: " + why);
  if (options->analysis.formatDefinitionPath.empty())
    options->analysis.formatDefinitionPath =
        ProgramDir(argv[0]) / zelvana::msg::kFormatDefinitionFileName;
  return zelvana::cli::RunCommand(*options);
}
