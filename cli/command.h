// zelvana-cli's work once the command line is read: finding the logs, running the batch and
// writing protocols, JSON or the summary table, the saved files and the exit status.
#pragma once

#include "cli/options.h"

namespace zelvana::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some log or path could not be read (or written)
inline constexpr int kExitUsage = 2;
inline constexpr int kExitVerdict = 3;  // --fail-on matched

int RunCommand(const CliOptions& options);

// Logs analysed at once by default: the cores this process may run on.
unsigned DefaultJobs();

}  // namespace zelvana::cli
