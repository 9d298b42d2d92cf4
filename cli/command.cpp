#include "cli/command.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "analysis/batch.h"
#include "analysis/flight_history.h"
#include "analysis/history_record.h"
#include "analysis/saved_files.h"
#include "analysis/summary_table.h"
#include "cli/chart_png.h"
#include "cli/progress.h"
#include "common/atomic_file.h"
#include "common/escaped_text.h"
#include "report/json.h"
#include "report/summary_output.h"

namespace zelvana::cli {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Standard output, or a file that appears when everything was written.
class Output {
 public:
  // The file is never one of `logs`: writing it would replace a log that was read.
  void Open(const std::optional<std::string>& file, std::vector<FileIdentity> logs) {
    if (!file) return;
    WriteRules rules;
    rules.writeDevicesDirectly = true;  // -o /dev/null, -o /dev/stdout
    rules.protectedFiles = std::move(logs);
    file_ = std::make_unique<AtomicFile>(*file, std::move(rules));
  }
  bool ToTerminal() const { return !file_ && ::isatty(STDOUT_FILENO); }
  void Write(std::string_view text) {
    if (file_)
      file_->Write(text);
    else
      std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Finish() {
    if (file_) {
      file_->Commit();
      return;
    }
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("Cannot write to the standard output");
  }

 private:
  std::unique_ptr<AtomicFile> file_;
};

// Logs written to the flight history in one transaction.
constexpr std::size_t kRecordGroup = 32;

void AppendError(std::optional<std::string>& error, const std::string& text) {
  error = error ? *error + "; " + text : text;
}

class Command {
 public:
  explicit Command(const CliOptions& options)
      : o_(options),
        single_(o_.paths.size() == 1 && !IsFolder(o_.paths.front())),
        progress_(!o_.quiet && !single_ && ::isatty(STDERR_FILENO)) {
    if (o_.png) png_ = std::make_unique<ChartPngWriter>();
  }

  int Run() {
    // One named log is taken as several are: a path that is missing or no regular file is
    // an error or skipped with a note, as in a folder.
    const std::vector<BatchEntry> entries = CollectLogFiles(o_.paths, {o_.recursive});
    // No output replaces a log of the run.
    for (const BatchEntry& entry : entries) {
      FileIdentity identity;
      if (entry.kind == BatchEntry::Kind::kLog && IdentityOf(entry.path, identity))
        logs_.push_back(identity);
    }
    output_.Open(o_.outputFile, logs_);

    AnalysisOptions analysis = o_.analysis;
    if (o_.history) OpenHistory();
    if (history_) {
      try {
        analysis = WithPackDetails(o_, *history_);
        if (!o_.pack.empty()) packRatedMah_ = analysis.ratedCapacityMah;
      } catch (const std::exception& e) {
        HistoryFailed(std::string("no flights recorded: ") + e.what());
      }
    }
    BatchSettings settings;
    settings.jobs = o_.jobs ? o_.jobs : DefaultJobs();
    // The hash that keys a log in the history is taken by the worker from the bytes it read.
    settings.hashContent = history_ != nullptr;
    settings.keepChart = o_.png;
    if (o_.mode == OutputMode::kJson)
      // The JSON of a log (its chart's points above all) is written by the worker that ran it;
      // an error in saving its files is not part of it.
      settings.prepare = [](BatchItem& item) {
        item.prepared = ResultJsonText(item.entry.path, item.result, item.format,
                                       item.error ? &*item.error : nullptr) +
                        '\n';
      };
    // Items that keep their chart or JSON text are large: fewer of them wait.
    const bool large = settings.keepChart || o_.mode == OutputMode::kJson;
    settings.window = (large ? 2 : 64) * std::size_t{settings.jobs};

    // Only the JSON and the chart image show the chart's points; other outputs leave them out.
    analysis.chartPoints = settings.keepChart || o_.mode == OutputMode::kJson;

    if (o_.mode == OutputMode::kSummaryCsv) output_.Write(CsvHeader());
    try {
      RunBatch(
          entries, analysis, settings, [this](BatchItem& item) { Consume(item); },
          [this](const BatchProgress& p) { progress_.Update(p); });
    } catch (...) {
      FlushHistory();  // what was analysed before the failure is still remembered
      throw;
    }
    FlushHistory();
    if (o_.mode == OutputMode::kSummaryJson) output_.Write(jsonArray_.End());
    progress_.Clear();
    output_.Finish();
    if (verdictMatched_) return kExitVerdict;
    return failed_ ? kExitFailed : kExitOk;
  }

 private:
  // Notes and errors name files: they are escaped, so that each stays one line.
  void Note(const std::string& text) {
    progress_.Clear();
    std::cerr << "zelvana-cli: note: " << EscapedText(text) << '\n';
  }

  void Error(const BatchItem& item, const std::string& text) {
    progress_.Clear();
    std::cout.flush();
    std::cerr << "error: ";
    if (!single_ && text.find(item.entry.path) == std::string::npos)
      std::cerr << EscapedText(item.entry.path) << ": ";
    std::cerr << EscapedText(text) << '\n';
  }

  // One line on standard error; the database's own text may span lines (libpq's does).
  void HistoryFailed(const std::string& text, bool stop = true) {
    if (stop) history_.reset();
    failed_ = true;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') {
        line += text[i];
        continue;
      }
      while (i + 1 < text.size() && (text[i + 1] == '\t' || text[i + 1] == ' ')) ++i;
      if (i + 1 < text.size()) line += ' ';
    }
    progress_.Clear();
    std::cout.flush();
    std::cerr << "zelvana-cli: error: " << line << '\n';
  }

  void OpenHistory() {
    try {
      history_ = OpenFlightHistory(o_.historyUrl);
    } catch (const std::exception& e) {
      // The text names the history without its password.
      HistoryFailed(std::string("no flights recorded: ") + e.what());
    }
  }

  // Takes the flights of a log that was read to its end for the history, on this thread and in
  // the order of the logs. The pack's serial number in the log names the pack before --pack
  // does: the log knows which pack flew. Logs are written in groups, one transaction each, so
  // that a shared server costs a round trip per group rather than per log.
  void Record(const BatchItem& item) {
    if (!history_) return;
    std::optional<LogToRecord> log = LogForHistory(
        item.contentHash, item.error.has_value(), item.entry.path, StoredName::kAbsolutePath,
        item.format, item.result, item.result.packSerial.empty() ? o_.pack : item.result.packSerial,
        item.result.packSerial.empty() ? packRatedMah_ : FlightRecord::kNoValue);
    if (!log) return;
    pending_.push_back(std::move(*log));
    pendingPaths_.push_back(item.entry.path);
    if (pending_.size() >= kRecordGroup) FlushHistory();
  }

  // Writes the logs taken so far; a failure ends the recording (the groups before stay).
  void FlushHistory() {
    if (!history_ || pending_.empty()) return;
    try {
      history_->RecordLogs(pending_);
    } catch (const HistoryLogsNotRecorded& e) {
      // The others of the group are recorded, and recording goes on.
      for (const HistoryLogsNotRecorded::Refused& log : e.Logs())
        HistoryFailed("not recorded: " + pendingPaths_.at(log.log) + ": " + log.reason, false);
    } catch (const std::exception& e) {
      HistoryFailed(std::string("recording stopped at ") + pendingPaths_.front() + ": " + e.what());
    }
    pending_.clear();
    pendingPaths_.clear();
  }

  // The files a save writes beside a recognised log; returns why they could not be written.
  // Two logs of one folder with one stem save under two names (see SaveBaseFor).
  std::optional<std::string> SaveFiles(const BatchItem& item) {
    if (item.format == LogFormat::kUnknown || (!o_.save && !o_.png)) return std::nullopt;
    const std::string base = SaveBaseFor(item.entry.path, savedBases_);
    savedBases_.insert(base);
    try {
      if (o_.save) {
        const std::string protocolFile = base + std::string(kProtocolSuffix);
        WriteFileAtomically(protocolFile, SavedProtocolText(item.result),
                            SavedFileRules(protocolFile, ExistingTarget::kReplace, logs_));
      }
      if (png_) {
        const std::string chartFile = base + std::string(kChartSuffix);
        WriteFileAtomically(chartFile, png_->Image(item.result.chart),
                            SavedFileRules(chartFile, ExistingTarget::kReplace, logs_));
      }
    } catch (const std::exception& e) {
      failed_ = true;
      return e.what();
    }
    return std::nullopt;
  }

  void Consume(BatchItem& item) {
    if (item.entry.kind == BatchEntry::Kind::kSkipped) {
      if (!o_.quiet) Note(item.entry.note);
      if (o_.strict) failed_ = true;
      return;
    }
    const std::optional<std::string> readError = item.error;
    if (readError) failed_ = true;
    if (!readError && item.format == LogFormat::kUnknown && o_.strict) failed_ = true;
    for (const FlightRecord& flight : item.result.flights) {
      const std::optional<int> severity = VerdictSeverity(flight.verdict);
      if (o_.failOnSeverity && severity && *severity >= *o_.failOnSeverity) verdictMatched_ = true;
    }
    const std::optional<std::string> saveError = SaveFiles(item);
    if (saveError) AppendError(item.error, *saveError);
    if (output_.ToTerminal()) progress_.Clear();
    output_.Write(Text(item));
    // Errors follow the log's output, as they always did.
    if (readError) Error(item, *readError);
    if (saveError) Error(item, *saveError);
    Record(item);
  }

  std::string Text(BatchItem& item) {
    std::string text;
    switch (o_.mode) {
      case OutputMode::kProtocol:
        if (!single_) {
          // One empty line between protocols.
          if (any_ && !endedEmpty_) text += '\n';
          text += "== " + EscapedText(item.entry.path) + " ==\n";
        }
        for (const std::string& line : item.result.protocol) text.append(line).append("\n");
        endedEmpty_ = item.result.protocol.empty() || item.result.protocol.back().empty();
        break;
      case OutputMode::kJson:
        text = std::move(item.prepared);
        break;
      case OutputMode::kSummaryCsv:
        for (const SummaryRow& row : SummaryRows(item)) text += CsvRecord(row);
        break;
      case OutputMode::kSummaryJson:
        for (const SummaryRow& row : SummaryRows(item)) text += jsonArray_.Element(JsonRecord(row));
        break;
    }
    any_ = true;
    return text;
  }

  const CliOptions& o_;
  const bool single_;
  std::vector<FileIdentity> logs_;    // the run's logs, which no output may replace
  std::set<std::string> savedBases_;  // the bases of the files saved so far
  Output output_;
  ProgressBar progress_;
  std::unique_ptr<ChartPngWriter> png_;
  std::unique_ptr<FlightHistory> history_;  // none without --history or when it failed
  // The rated capacity the analysis takes from --pack's record (or gives it); NaN: none.
  double packRatedMah_ = FlightRecord::kNoValue;
  std::vector<LogToRecord> pending_;       // logs taken for the history, not yet written
  std::vector<std::string> pendingPaths_;  // their paths as given, for messages
  JsonArrayWriter jsonArray_;
  bool any_ = false;
  bool endedEmpty_ = false;  // the last protocol ended with an empty line
  bool failed_ = false;
  bool verdictMatched_ = false;
};

}  // namespace

AnalysisOptions WithPackDetails(const CliOptions& options, FlightHistory& history) {
  AnalysisOptions analysis = options.analysis;
  if (options.pack.empty()) return analysis;
  const PackDetails stored = history.Details(options.pack);
  if (std::isfinite(analysis.ratedCapacityMah))
    history.SetPackRatedCapacity(options.pack, analysis.ratedCapacityMah);
  else
    analysis.ratedCapacityMah = stored.ratedMah;
  if (analysis.chemistry)
    history.SetPackChemistry(options.pack, analysis.chemistry);
  else
    analysis.chemistry = stored.chemistry;
  return analysis;
}

unsigned DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int RunCommand(const CliOptions& options) {
  try {
    Command command(options);
    return command.Run();
  } catch (const std::exception& e) {
    std::cerr << "zelvana-cli: error: " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace zelvana::cli
