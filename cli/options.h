// The command line of zelvana-cli: what it asks for, read from the arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/analysis_options.h"

namespace zelvana::cli {

enum class OutputMode {
  kProtocol,     // the protocol of each log
  kJson,         // the whole result of each log as one line of JSON
  kSummaryCsv,   // one row per log and segment, CSV
  kSummaryJson,  // the same rows as a JSON array
};

struct CliOptions {
  AnalysisOptions analysis;
  OutputMode mode = OutputMode::kProtocol;
  std::vector<std::string> paths;
  std::optional<std::string> outputFile;  // -o
  unsigned jobs = 0;                      // 0: one per core
  bool recursive = true;
  bool save = false;  // <log>BT.txt
  bool png = false;   // <log>BT.png
  bool strict = false;
  std::optional<int> failOnSeverity;  // exit 3 at a verdict this bad or worse (2 or 3)
  bool quiet = false;
  // --history, --history-db URL: record every analysed log in the flight history at
  // `historyUrl` (empty: the default file); --pack NAME names the pack of those flights.
  bool history = false;
  std::string historyUrl;
  std::string pack;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name. Returns the options, or writes the problem to
// `problem` and returns nullopt (a usage error).
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& problem);

// The one-line synopsis and the whole help text.
extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace zelvana::cli
