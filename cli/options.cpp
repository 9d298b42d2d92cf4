#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zelvana::cli {

const char* const kUsage = "usage: zelvana-cli [options] PATH...";

namespace {

// The help text around the list of options.
constexpr std::string_view kHelpIntro = R"(usage: zelvana-cli [options] PATH...

Checks the flight battery in drone telemetry logs. Each PATH is a log file or a
folder; folders are searched for logs (below them too, unless --no-recursive).
Hidden files and folders are left out. Logs are analysed in parallel; the output
keeps the order of the paths, a folder's files sorted by name.

One log prints its protocol, as the window shows it. Several logs print one
protocol after the other, each after a line "== PATH ==".

)";

constexpr std::string_view kHelpOutro = R"(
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

// Help lines of an option start in this column; a longer name and value get a line of their own.
constexpr std::size_t kHelpColumn = 25;

// A whole number from `low` to `high`, the whole text and nothing else.
std::optional<unsigned> WholeNumber(const std::string& text, unsigned low, unsigned high) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
    return std::nullopt;
  return static_cast<unsigned>(value);
}

// A real number, the whole text and nothing else (a decimal point whatever the locale).
std::optional<double> RealNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "3.5", "3.5V" or "3.5v": volts per cell under load; "20%": the share of the charge left.
std::optional<EnduranceReserve> ReserveValue(std::string_view text) {
  EnduranceReserve reserve;
  if (text.ends_with('%')) {
    reserve.kind = EnduranceReserve::Kind::kChargePercent;
    text.remove_suffix(1);
  } else if (text.ends_with('V') || text.ends_with('v')) {
    text.remove_suffix(1);
  }
  const std::optional<double> value = RealNumber(text);
  if (!value) return std::nullopt;
  const bool percent = reserve.kind == EnduranceReserve::Kind::kChargePercent;
  const double low = percent ? 0.0 : kReserveVoltsLow;
  const double high = percent ? kReservePercentHigh : kReserveVoltsHigh;
  if (*value < low || *value > high) return std::nullopt;
  reserve.value = *value;
  return reserve;
}

using Section = OptionSection;

// The options, in the order of the help within each section. Help lines stay within 80 columns.
constexpr OptionRow kOptionTable[] = {
    {.names = "--rule",
     .value = "0|1|none",
     .needs = "a value",
     .section = Section::kAnalysis,
     .help = "conversion rule of the remaining capacity: 0 \"Yuneec\"\n"
             "(default), 1 \"RC-Groups\", none",
     .manual = R"(Conversion rule of the remaining capacity: 0 "Yuneec" (default), 1 "RC-Groups", )"
               R"(none.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           if (value == "0")
             o.analysis.conversionRule = ConversionRule::kYuneec;
           else if (value == "1")
             o.analysis.conversionRule = ConversionRule::kRcGroups;
           else if (value == "none")
             o.analysis.conversionRule = ConversionRule::kNone;
           else
             throw UsageError("--rule takes 0, 1 or none");
         }},
    {.names = "--show-capacity",
     .section = Section::kAnalysis,
     .help = "the capacity series is shown (as the window's check box)",
     .manual = R"(The capacity series is shown (the window's check box).)",
     .apply = [](CliOptions& o, auto&, auto&) { o.analysis.showCapacity = true; }},
    {.names = "--diagnostic",
     .section = Section::kAnalysis,
     .help = "diagnostic mode: battery state numbers in the chart,\n"
             "discharge seconds and limits in the protocol",
     .manual = R"(Diagnostic mode: battery state numbers on the capacity axis, discharge seconds )"
               R"(and limits in the protocol.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.analysis.diagnosticMode = true; }},
    {.names = "--cells",
     .value = "N",
     .needs = "a number of cells",
     .section = Section::kAnalysis,
     .help = "the pack has N cells (N >= 1), for MAVLink, PX4 and\n"
             "ArduPilot logs; other families use their own count",
     .manual = R"(The pack has \fIN\fR cells (a whole number, 1 or more), for MAVLink, PX4 and )"
               R"(ArduPilot logs.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           const auto cells = WholeNumber(
               value, 1, static_cast<unsigned>(std::numeric_limits<std::int32_t>::max()));
           if (!cells) throw UsageError("--cells takes a whole number of 1 or more");
           o.analysis.cellCount = static_cast<std::int32_t>(*cells);
         }},
    {.names = "--chemistry",
     .value = "lipo|lihv|liion",
     .needs = "lipo, lihv or liion",
     .section = Section::kAnalysis,
     .help = "the pack's cell chemistry for the capacity figure;\n"
             "default LiPo, or LiHV where the pack is charged above\n"
             "4.25 V per cell; with --pack, stored for the pack",
     .manual = R"(The pack's cell chemistry for the capacity figure: \fBlipo\fR, \fBlihv\fR )"
               R"((high-voltage LiPo) or \fBliion\fR (cylindrical lithium-ion cells). By default )"
               R"(LiPo, or LiHV where the pack is charged above 4.25 V per cell. With )"
               R"(\fB\-\-pack\fR and a history, it is stored as the pack's chemistry.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           const std::optional<Chemistry> chemistry = ChemistryFromKey(value);
           if (!chemistry) throw UsageError("--chemistry takes lipo, lihv or liion");
           o.analysis.chemistry = chemistry;
         }},
    {.names = "--reserve",
     .value = "V|N%",
     .needs = "a voltage per cell or a percentage",
     .section = Section::kAnalysis,
     .help = "where the endurance figure ends: volts per cell under\n"
             "load, 2.5 to 4.2 (\"3.3\", \"3.3V\"), or a share of the\n"
             "charge left, 0 to 90 % (\"20%\"); default 3.5 V per cell",
     .manual = R"(Where the endurance figure ends: \fIV\fR volts per cell under load (2.5 to )"
               R"(4.2, written \fB3.3\fR or \fB3.3V\fR), or \fIN\fR percent of the charge left )"
               R"((0 to 90, written \fB20%\fR). Default: 3.5 V per cell.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           const std::optional<EnduranceReserve> reserve = ReserveValue(value);
           if (!reserve)
             throw UsageError(
                 "--reserve takes volts per cell from 2.5 to 4.2 (3.3 or 3.3V) or a share of the "
                 "charge from 0 to 90 % (20%)");
           o.analysis.reserve = *reserve;
         }},
    {.names = "--rated-mah",
     .value = "N",
     .needs = "a capacity in mAh",
     .section = Section::kAnalysis,
     .help = "the pack's rated capacity, mAh (up to 1000000), for the\n"
             "state of health; with --pack, stored for the pack",
     .manual = R"(The pack's rated capacity in mAh (more than 0, up to 1000000), against which )"
               R"(the state of health is given; a rated capacity in the log wins. With )"
               R"(\fB\-\-pack\fR and a history, it is stored as the pack's rated capacity.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           const std::optional<double> mah = RealNumber(value);
           if (!mah || !(*mah > 0.0) || *mah > kRatedMahHigh)
             throw UsageError("--rated-mah takes a capacity in mAh above 0, up to 1000000");
           o.analysis.ratedCapacityMah = *mah;
         }},
    {.names = "--defs",
     .value = "FILE",
     .needs = "a file name",
     .section = Section::kAnalysis,
     .help = "format definition file (default: FormatDefs.txt\n"
             "beside the program); while valid, it reads every log",
     .manual = R"(The format definition file (default: \fIFormatDefs.txt\fR beside the program). )"
               R"(While it is valid, every log is read as the format it describes, but the )"
               R"(logs of a folder that holds a \fIFormatDefs.txt\fR of its own, which describes )"
               R"(them instead.)",
     .apply = [](CliOptions& o, auto&, auto& value) { o.analysis.formatDefinitionPath = value; }},

    {.names = "--json",
     .section = Section::kOutput,
     .help = "the whole result of each log as one line of JSON\n"
             "(several logs: one line per log, JSON Lines)",
     .manual = R"(The whole result of each log as one line of JSON; several logs give one line )"
               R"(each (JSON Lines).)",
     .apply = [](CliOptions& o, auto&, auto&) { o.mode = OutputMode::kJson; }},
    {.names = "--summary",
     .value = "csv|json",
     .needs = "csv or json",
     .section = Section::kOutput,
     .help = "one row per log and flight segment instead of the\n"
             "protocols: CSV (RFC 4180, with a header line) or a JSON\n"
             "array of objects; columns: file, format, vehicle, cells,\n"
             "cellsSource, segment, begin, end, flightSeconds,\n"
             "minimumVoltage, dischargeSeconds, verdict,\n"
             "resistanceMilliohm, usedMah, error, capacityMah,\n"
             "stateOfHealthPercent",
     .manual =
         R"(Instead of the protocols, one row per log and flight segment: CSV after RFC )"
         R"(4180 with a header line, or a JSON array of objects. The columns are \fBfile\fR, )"
         R"(\fBformat\fR, \fBvehicle\fR, \fBcells\fR, \fBcellsSource\fR, \fBsegment\fR, )"
         R"(\fBbegin\fR, \fBend\fR (ISO 8601; a duration such as PT754.25S for the time )"
         R"(since boot), \fBflightSeconds\fR, \fBminimumVoltage\fR (volts), )"
         R"(\fBdischargeSeconds\fR, \fBverdict\fR (or why there is none), )"
         R"(\fBresistanceMilliohm\fR, \fBusedMah\fR, \fBerror\fR, \fBcapacityMah\fR (full to )"
         R"(empty) and \fBstateOfHealthPercent\fR (capacity / rated capacity).)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           if (value == "csv")
             o.mode = OutputMode::kSummaryCsv;
           else if (value == "json")
             o.mode = OutputMode::kSummaryJson;
           else
             throw UsageError("--summary takes csv or json");
         }},
    {.names = "-o, --output",
     .value = "FILE",
     .needs = "a file name",
     .section = Section::kOutput,
     .help = "write the output to FILE instead of standard output;\n"
             "FILE is replaced only when everything was written",
     .manual = R"(Write the output to \fIFILE\fR instead of standard output. \fIFILE\fR is )"
               R"(replaced only when everything was written.)",
     .apply =
         [](CliOptions& o, auto& name, auto& value) {
           if (value.empty()) throw UsageError(name + " needs a file name");
           o.outputFile = value;
         }},
    {.names = "--save",
     .section = Section::kOutput,
     .help = "write <log>BT.txt beside each recognised log: the\n"
             "protocol, as the window's File > Save writes it",
     .manual = R"(Write \fIlog\fBBT.txt\fR beside each recognised log: the protocol, as the )"
               R"(window's File > Save writes it (\fIlog\fR is the log's name without its )"
               R"(extension).)",
     .apply = [](CliOptions& o, auto&, auto&) { o.save = true; }},
    {.names = "--png",
     .section = Section::kOutput,
     .help = "write <log>BT.png beside each recognised log: the\n"
             "window's chart, drawn off screen",
     .manual = R"(Write \fIlog\fBBT.png\fR beside each recognised log: the window's chart, drawn )"
               R"(off screen. Needs the chart module \fIzelvana_chart_png.so\fR, built with the )"
               R"(window.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.png = true; }},

    {.names = "-j, --jobs",
     .value = "N",
     .needs = "a number",
     .section = Section::kBatch,
     .help = "analyse N logs at a time (default: number of cores)",
     .manual = R"(Analyse \fIN\fR logs at a time (default: the number of cores).)",
     .apply =
         [](CliOptions& o, auto& name, auto& value) {
           const auto jobs = WholeNumber(value, 1, 1024);
           if (!jobs) throw UsageError(name + " takes a whole number from 1 to 1024");
           o.jobs = *jobs;
         }},
    {.names = "--no-recursive",
     .section = Section::kBatch,
     .help = "do not search the folders below a named folder",
     .manual = R"(Do not search the folders below a named folder.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.recursive = false; }},
    {.names = "--strict",
     .section = Section::kBatch,
     .help = "files that no family recognises (and skipped special\n"
             "files) count as failures (exit 1)",
     .manual = R"(Files that no family recognises, and skipped special files, count as )"
               R"(failures.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.strict = true; }},
    {.names = "--fail-on",
     .value = "critical|waste",
     .needs = "critical or waste",
     .section = Section::kBatch,
     .help = "exit 3 when a pack was rated this or worse\n"
             "(critical: Critical or Waste!; waste: Waste!)",
     .manual = R"(Exit with status 3 when a pack was rated Critical or Waste! (critical), or )"
               R"(Waste! (waste).)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           if (value == "critical")
             o.failOnSeverity = 2;
           else if (value == "waste")
             o.failOnSeverity = 3;
           else
             throw UsageError("--fail-on takes critical or waste");
         }},
    {.names = "-q, --quiet",
     .section = Section::kBatch,
     .help = "no progress bar and no notes on standard error",
     .manual = R"(No progress bar and no notes on standard error.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.quiet = true; }},

    {.names = "--history",
     .section = Section::kFlightHistory,
     .help = "record every analysed flight in the flight history\n"
             "($XDG_DATA_HOME/zelvana/history.sqlite, by default\n"
             "~/.local/share/zelvana/history.sqlite); a log is known\n"
             "by the SHA-256 of its content, so analysing it again\n"
             "(renamed, copied, other options) updates its flights",
     .manual = R"(Record every analysed flight in the flight history, by default the SQLite file )"
               R"(\fI$XDG_DATA_HOME/zelvana/history.sqlite\fR )"
               R"((\fI~/.local/share/zelvana/history.sqlite\fR where XDG_DATA_HOME is not set). A )"
               R"(log is known by the SHA-256 of its content: analysing it again, renamed, copied )"
               R"(or with other options, updates its flights instead of adding them.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.history = true; }},
    {.names = "--history-db",
     .value = "URL",
     .needs = "a history (a file or postgresql://...)",
     .section = Section::kFlightHistory,
     .help = "record in another history (implies --history): a\n"
             "SQLite file (PATH or sqlite:PATH) or a PostgreSQL\n"
             "server (postgresql://USER:PASSWORD@HOST:PORT/DB)",
     .manual =
         R"(Record in another history (implies \fB\-\-history\fR): a SQLite file )"
         R"((\fIPATH\fR or \fBsqlite:\fIPATH\fR) or a PostgreSQL server shared by a team )"
         R"((\fBpostgresql://\fIuser\fB:\fIpassword\fB@\fIhost\fB:\fIport\fB/\fIdatabase\fR, )"
         R"(or any libpq connection URI; the scheme in any case; also a libpq )"
         R"(\fIkeyword\fB=\fIvalue\fR connection string). An address starting with )"
         R"(\fBpostgres\fR in another form is an error, never a file name. Messages show the )"
         R"(password as ***.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           if (value.empty())
             throw UsageError("--history-db needs a history (a file or postgresql://...)");
           o.history = true;
           o.historyUrl = value;
         }},
    {.names = "--pack",
     .value = "NAME",
     .needs = "a pack name",
     .section = Section::kFlightHistory,
     .help = "name the pack of every flight recorded in this run\n"
             "(free text); a serial number in the log wins over it;\n"
             "the pack's stored rated capacity and chemistry are used",
     .manual = R"(Name the pack of every flight recorded in this run (free text; needs )"
               R"(\fB\-\-history\fR or \fB\-\-history\-db\fR). A pack serial number in the log )"
               R"((PX4 \fBbattery_status.serial_number\fR, MAVLink \fBBATTERY_INFO\fR or )"
               R"(\fBSMART_BATTERY_INFO\fR) wins over it: the log knows which pack flew. Without )"
               R"(either, a recorded flight keeps the name it had. The pack's rated capacity and )"
               R"(chemistry stored in the history are used where \fB\-\-rated\-mah\fR and )"
               R"(\fB\-\-chemistry\fR are not given.)",
     .apply =
         [](CliOptions& o, auto&, auto& value) {
           if (value.empty()) throw UsageError("--pack needs a pack name");
           o.pack = value;
         }},

    {.names = "-h, --help",
     .section = Section::kGeneral,
     .help = "this text",
     .manual = R"(Describe the options.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.help = true; }},
    {.names = "--version",
     .section = Section::kGeneral,
     .help = "the program's version",
     .manual = R"(Print the program's version.)",
     .apply = [](CliOptions& o, auto&, auto&) { o.version = true; }},
    {.names = "--",
     .section = Section::kGeneral,
     .help = "the arguments that follow are paths",
     .manual = R"(The arguments that follow are paths.)"},
};

// The row that CLI11 knows by this exact name ("--jobs", "-j"), or null.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : kOptionTable) {
    if (!row.apply) continue;
    for (const std::string& known : OptionNames(row))
      if (known == name) return &row;
  }
  return nullptr;
}

// CLI11 reads more than zelvana-cli takes: "-j3" and "-qh" (short options joined), "--save=yes"
// and "--save=" (a value for a switch), and it lets "--jobs=" take the next argument. So the
// arguments are prepared first: "--name=value" becomes "--name" "value", and the first argument
// that zelvana-cli refuses ends the arguments CLI11 reads; its problem counts if theirs is none.
struct PreparedArguments {
  std::vector<std::string> args;
  std::string problem;
};

PreparedArguments Prepare(const std::vector<std::string>& args) {
  PreparedArguments prepared;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {  // paths only from here on
      prepared.args.insert(prepared.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                           args.end());
      break;
    }
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row && row->value.empty() && equals != std::string::npos) {
      prepared.problem = name + " takes no value";
      break;
    }
    if (row && !row->value.empty()) {
      if (equals == std::string::npos && i + 1 == args.size()) {
        prepared.problem = name + " needs " + std::string(row->needs);
        break;
      }
      prepared.args.push_back(name);
      // The value after "=", or the next argument, whatever it looks like.
      prepared.args.push_back(equals != std::string::npos ? arg.substr(equals + 1) : args[++i]);
      continue;
    }
    if (!row && arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && FindOption(arg.substr(0, 2))) {
      prepared.problem = "unknown option " + arg;
      break;
    }
    prepared.args.push_back(arg);
  }
  return prepared;
}

}  // namespace

std::span<const OptionRow> OptionTable() { return kOptionTable; }

std::vector<std::string> OptionNames(const OptionRow& row) {
  std::vector<std::string> names;
  std::string_view rest = row.names;
  for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos;) {
    names.emplace_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 2);
  }
  names.emplace_back(rest);
  return names;
}

std::string_view SectionTitle(OptionSection section) {
  switch (section) {
    case OptionSection::kAnalysis:
      return "Analysis";
    case OptionSection::kOutput:
      return "Output";
    case OptionSection::kBatch:
      return "Batch";
    case OptionSection::kFlightHistory:
      return "Flight history";
    case OptionSection::kGeneral:
      break;
  }
  return "";
}

std::string HelpText() {
  std::string text(kHelpIntro);
  for (const OptionSection section : kOptionSections) {
    if (section != kOptionSections[0]) text += '\n';
    if (!SectionTitle(section).empty()) text.append(SectionTitle(section)).append(":\n");
    for (const OptionRow& row : kOptionTable) {
      if (row.section != section) continue;
      std::string label = "  " + std::string(row.names);
      if (!row.value.empty()) label.append(" ").append(row.value);
      // The help lines start in the help column, the first beside the label where it fits.
      const bool ownLine = label.size() + 2 > kHelpColumn;
      text += ownLine ? label + '\n' : label;
      std::size_t indent = ownLine ? kHelpColumn : kHelpColumn - label.size();
      std::string_view help = row.help;
      while (!help.empty()) {
        const std::size_t end = std::min(help.find('\n'), help.size());
        text.append(indent, ' ').append(help.substr(0, end)) += '\n';
        help.remove_prefix(std::min(end + 1, help.size()));
        indent = kHelpColumn;
      }
    }
  }
  text += kHelpOutro;
  return text;
}

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& problem) {
  CliOptions o;
  CLI::App app;
  app.set_help_flag();  // -h and --help are rows of the table
  app.allow_extras();   // paths and unknown options: sorted out below
  for (const OptionRow& row : kOptionTable) {
    if (!row.apply) continue;
    for (const std::string& name : OptionNames(row)) {
      const auto apply = [&o, &row, name](const std::string& value) { row.apply(o, name, value); };
      CLI::Option* option = row.value.empty() ? app.add_flag_callback(name, [apply] { apply(""); })
                                              : app.add_option_function<std::string>(name, apply);
      // Each occurrence is stored as it is read, so the first problem on the line stops it.
      option->trigger_on_parse();
    }
  }

  PreparedArguments prepared = Prepare(args);
  std::reverse(prepared.args.begin(), prepared.args.end());  // CLI11 reads from the back
  try {
    app.parse(prepared.args);
    problem = prepared.problem;
  } catch (const UsageError& e) {
    problem = e.what();
  } catch (const CLI::ParseError& e) {  // none expected: Prepare leaves CLI11 nothing to refuse
    problem = e.what();
  }
  // What CLI11 left, in order: paths, unknown options, and "--" where only paths follow.
  bool pathsOnly = false;
  for (const std::string& arg : app.remaining()) {
    if (pathsOnly || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(arg);
    } else if (arg == "--") {
      pathsOnly = true;
    } else {  // came before any other problem
      problem = "unknown option " + (arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg);
      return std::nullopt;
    }
  }
  if (!problem.empty()) return std::nullopt;

  if (o.help || o.version) return o;
  const auto fail = [&problem](std::string text) {
    problem = std::move(text);
    return std::nullopt;
  };
  if (app.count("--json") > 0 && app.count("--summary") > 0)
    return fail("--json and --summary cannot be combined");
  if (!o.pack.empty() && !o.history) return fail("--pack needs --history or --history-db");
  if (o.paths.empty()) return fail("no log file or folder given");
  return o;
}

}  // namespace zelvana::cli
