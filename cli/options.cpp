#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace zelvana::cli {

const char* const kUsage = "usage: zelvana-cli [options] PATH...";

const char* const kHelp =
    R"(usage: zelvana-cli [options] PATH...

Checks the flight battery in drone telemetry logs. Each PATH is a log file or a
folder; folders are searched for logs (below them too, unless --no-recursive).
Hidden files and folders are left out. Logs are analysed in parallel; the output
keeps the order of the paths, a folder's files sorted by name.

One log prints its protocol, as the window shows it. Several logs print one
protocol after the other, each after a line "== PATH ==".

Analysis:
  --rule 0|1|none        conversion rule of the remaining capacity: 0 "Yuneec"
                         (default), 1 "RC-Groups", none
  --show-capacity        the capacity series is shown (as the window's check box)
  --diagnostic           diagnostic mode: battery state numbers in the chart,
                         discharge seconds and limits in the protocol
  --cells N              the pack has N cells (N >= 1), for MAVLink, PX4 and
                         ArduPilot logs; other families use their own count
  --defs FILE            format definition file (default: FormatDefs.txt
                         beside the program); while valid, it reads every log

Output:
  --json                 the whole result of each log as one line of JSON
                         (several logs: one line per log, JSON Lines)
  --summary csv|json     one row per log and flight segment instead of the
                         protocols: CSV (RFC 4180, with a header line) or a JSON
                         array of objects; columns: file, format, vehicle, cells,
                         cellsSource, segment, begin, end, flightSeconds,
                         minimumVoltage, dischargeSeconds, verdict,
                         resistanceMilliohm, usedMah, error
  -o, --output FILE      write the output to FILE instead of standard output;
                         FILE is replaced only when everything was written
  --save                 write <log>BT.txt beside each recognised log: the
                         protocol, as the window's File > Save writes it
  --png                  write <log>BT.png beside each recognised log: the
                         window's chart, drawn off screen

Batch:
  -j, --jobs N           analyse N logs at a time (default: number of cores)
  --no-recursive         do not search the folders below a named folder
  --strict               files that no family recognises (and skipped special
                         files) count as failures (exit 1)
  --fail-on critical|waste
                         exit 3 when a pack was rated this or worse
                         (critical: Critical or Waste!; waste: Waste!)
  -q, --quiet            no progress bar and no notes on standard error

Flight history:
  --history              record every analysed flight in the flight history
                         ($XDG_DATA_HOME/zelvana/history.sqlite, by default
                         ~/.local/share/zelvana/history.sqlite); a log is known
                         by the SHA-256 of its content, so analysing it again
                         (renamed, copied, other options) updates its flights
  --history-db URL       record in another history (implies --history): a
                         SQLite file (PATH or sqlite:PATH) or a PostgreSQL
                         server (postgresql://USER:PASSWORD@HOST:PORT/DB)
  --pack NAME            name the pack of every flight recorded in this run
                         (free text); a serial number in the log wins over it

  -h, --help             this text
  --version              the program's version
  --                     the arguments that follow are paths

A progress bar (logs done, MB/s, time left) is shown on standard error when it
is a terminal and more than one log is named. Special files (FIFOs, devices,
sockets) in folders are skipped with a note; they are never opened.

A history that cannot be opened, or a log that cannot be recorded, is reported
once on standard error; the output of the analysis stays the same, and no
further logs are recorded in that run.

Exit status: 0 every log was read; 1 some log (or path) could not be read, or
the flight history could not be opened or written; the others were still
analysed and reported; 2 wrong usage; 3 --fail-on matched (takes precedence
over 1).
)";

namespace {

// A whole number from `low` to `high`, the whole text and nothing else.
std::optional<unsigned> WholeNumber(const std::string& text, unsigned low, unsigned high) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
    return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& problem) {
  CliOptions o;
  bool optionsEnd = false;
  bool summary = false;
  bool json = false;
  const auto fail = [&problem](std::string text) {
    problem = std::move(text);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // "--name=value" is the same as "--name value".
    std::optional<std::string> inlineValue;
    if (arg.starts_with("--")) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    bool tookValue = false;
    const auto value = [&](const char* what) -> std::optional<std::string> {
      tookValue = true;
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) {
        problem = arg + " needs " + what;
        return std::nullopt;
      }
      return args[++i];
    };
    if (arg == "--rule") {
      const auto v = value("a value");
      if (!v) return std::nullopt;
      if (*v == "0")
        o.analysis.conversionRule = ConversionRule::kYuneec;
      else if (*v == "1")
        o.analysis.conversionRule = ConversionRule::kRcGroups;
      else if (*v == "none")
        o.analysis.conversionRule = ConversionRule::kNone;
      else
        return fail("--rule takes 0, 1 or none");
    } else if (arg == "--diagnostic") {
      o.analysis.diagnosticMode = true;
    } else if (arg == "--show-capacity") {
      o.analysis.showCapacity = true;
    } else if (arg == "--defs") {
      const auto v = value("a file name");
      if (!v) return std::nullopt;
      o.analysis.formatDefinitionPath = *v;
    } else if (arg == "--cells") {
      const auto v = value("a number of cells");
      if (!v) return std::nullopt;
      const auto cells =
          WholeNumber(*v, 1, static_cast<unsigned>(std::numeric_limits<std::int32_t>::max()));
      if (!cells) return fail("--cells takes a whole number of 1 or more");
      o.analysis.cellCount = static_cast<std::int32_t>(*cells);
    } else if (arg == "--json") {
      o.mode = OutputMode::kJson;
      json = true;
    } else if (arg == "--summary") {
      const auto v = value("csv or json");
      if (!v) return std::nullopt;
      if (*v == "csv")
        o.mode = OutputMode::kSummaryCsv;
      else if (*v == "json")
        o.mode = OutputMode::kSummaryJson;
      else
        return fail("--summary takes csv or json");
      summary = true;
    } else if (arg == "-o" || arg == "--output") {
      const auto v = value("a file name");
      if (!v) return std::nullopt;
      if (v->empty()) return fail(arg + " needs a file name");
      o.outputFile = *v;
    } else if (arg == "--save") {
      o.save = true;
    } else if (arg == "--png") {
      o.png = true;
    } else if (arg == "-j" || arg == "--jobs") {
      const auto v = value("a number");
      if (!v) return std::nullopt;
      const auto jobs = WholeNumber(*v, 1, 1024);
      if (!jobs) return fail(arg + " takes a whole number from 1 to 1024");
      o.jobs = *jobs;
    } else if (arg == "--no-recursive") {
      o.recursive = false;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--fail-on") {
      const auto v = value("critical or waste");
      if (!v) return std::nullopt;
      if (*v == "critical")
        o.failOnSeverity = 2;
      else if (*v == "waste")
        o.failOnSeverity = 3;
      else
        return fail("--fail-on takes critical or waste");
    } else if (arg == "--history") {
      o.history = true;
    } else if (arg == "--history-db") {
      const auto v = value("a history (a file or postgresql://...)");
      if (!v) return std::nullopt;
      if (v->empty()) return fail("--history-db needs a history (a file or postgresql://...)");
      o.history = true;
      o.historyUrl = *v;
    } else if (arg == "--pack") {
      const auto v = value("a pack name");
      if (!v) return std::nullopt;
      if (v->empty()) return fail("--pack needs a pack name");
      o.pack = *v;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else {
      return fail("unknown option " + arg);
    }
    if (inlineValue && !tookValue) return fail(arg + " takes no value");
  }
  if (o.help || o.version) return o;
  if (summary && json) return fail("--json and --summary cannot be combined");
  if (!o.pack.empty() && !o.history) return fail("--pack needs --history or --history-db");
  if (o.paths.empty()) return fail("no log file or folder given");
  return o;
}

}  // namespace zelvana::cli
