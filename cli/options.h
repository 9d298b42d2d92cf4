// The command line of zelvana-cli: what it asks for, read from the arguments.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The limits of --reserve and --rated-mah.
inline constexpr double kReserveVoltsLow = 2.5;
inline constexpr double kReserveVoltsHigh = 4.2;
inline constexpr double kReservePercentHigh = 90.0;
inline constexpr double kRatedMahHigh = 1e6;

// Reads the arguments after the program name. Returns the options, or writes the problem to
// `problem` and returns nullopt (a usage error).
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& problem);

// The groups of options in --help and in the manual page.
enum class OptionSection { kAnalysis, kOutput, kBatch, kFlightHistory, kGeneral };
inline constexpr OptionSection kOptionSections[] = {
    OptionSection::kAnalysis, OptionSection::kOutput, OptionSection::kBatch,
    OptionSection::kFlightHistory, OptionSection::kGeneral};

// One option of zelvana-cli: the command line is read with the rows of OptionTable(), and --help
// and the manual page are written from them.
struct OptionRow {
  std::string_view names;       // as the help shows them: "-j, --jobs"
  std::string_view value = {};  // the value's name: "N", "0|1|none"; empty for a switch
  std::string_view needs = {};  // what a missing value is called: "-j needs a number"
  OptionSection section;
  std::string_view help;    // --help text, lines broken where the help breaks them
  std::string_view manual;  // manual page text (troff)
  // Stores the value (empty for a switch) given with `name`, or throws UsageError with the
  // problem. Null for "--", which only ends the options.
  void (*apply)(CliOptions& options, const std::string& name, const std::string& value) = nullptr;
};

// A wrong command line, with the problem as the user reads it.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::span<const OptionRow> OptionTable();
// The names of a row, one by one: "-j", "--jobs".
std::vector<std::string> OptionNames(const OptionRow& row);
// "Analysis", ...; empty for the options that close the list (--help, --version, --).
std::string_view SectionTitle(OptionSection section);

// The one-line synopsis and the whole help text.
extern const char* const kUsage;
std::string HelpText();

}  // namespace zelvana::cli
