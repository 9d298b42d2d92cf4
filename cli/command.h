// zelvana-cli's work once the command line is read: finding the logs, running the batch and
// writing protocols, JSON or the summary table, the saved files and the exit status.
#pragma once

#include "analysis/flight_history.h"
#include "cli/options.h"

namespace zelvana::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some log or path could not be read (or written)
inline constexpr int kExitUsage = 2;
inline constexpr int kExitVerdict = 3;  // --fail-on matched

int RunCommand(const CliOptions& options);

// The analysis options of a run with --pack and a history: --rated-mah and --chemistry, where
// given, are stored as the pack's; where not, the pack's stored ones are taken. Without --pack,
// the options as given. Throws HistoryError where the history fails.
AnalysisOptions WithPackDetails(const CliOptions& options, FlightHistory& history);

// Logs analysed at once by default: the cores this process may run on.
unsigned DefaultJobs();

}  // namespace zelvana::cli
