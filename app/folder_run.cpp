/*
 * Runs a folder's batch on its own thread and hands results to the object's thread as queued
 * calls. Each run has an id and a cancel flag of its own: the flag makes the batch's callbacks
 * throw, and the id lets Post drop calls of a run that is no longer the current one. Start and
 * Cancel both raise the id, so a run is over for listeners before its thread has ended; such
 * threads are joined in Wait.
 */
#include "app/folder_run.h"

#include <QDir>
#include <QMetaObject>
#include <exception>
#include <map>

#include "analysis/batch.h"
#include "analysis/history_record.h"
#include "app/qt_text.h"

namespace zelvana {
namespace {

// Thrown from the batch's callbacks to stop it.
struct Cancelled {};

}  // namespace

FolderRun::FolderRun(QObject* parent) : QObject(parent) {}

FolderRun::~FolderRun() {
  if (cancel_) *cancel_ = true;
  Wait();
}

void FolderRun::Cancel() {
  if (cancel_) *cancel_ = true;
  if (!running_) return;
  // The new id makes calls already queued by the worker stale, so finished is not emitted a second
  // time when the worker ends.
  ++runId_;
  running_ = false;
  emit finished(true, QString());
}

void FolderRun::Wait() {
  if (thread_.joinable()) thread_.join();
  for (std::thread& thread : stopping_)
    if (thread.joinable()) thread.join();
  stopping_.clear();
}

template <typename F>
void FolderRun::Post(std::uint64_t id, F call) {
  // The id is compared when the call is run, not when it is queued, so results waiting in the
  // event loop are dropped as well.
  QMetaObject::invokeMethod(
      this,
      [this, id, call = std::move(call)]() mutable {
        if (id == runId_) call();
      },
      Qt::QueuedConnection);
}

void FolderRun::Start(const FolderRunSettings& settings) {
  if (cancel_) *cancel_ = true;
  // Assigning to a std::thread that is still joinable ends the program, so the old thread is moved
  // aside first.
  if (thread_.joinable()) stopping_.push_back(std::move(thread_));
  // A new flag for each run: the old worker keeps its own, which stays true, and cannot be set
  // going again by this start.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  running_ = true;
  const std::uint64_t id = ++runId_;
  thread_ = std::thread([this, id, settings, cancel = cancel_] { Work(id, settings, cancel); });
}

void FolderRun::Work(std::uint64_t id, FolderRunSettings settings,
                     std::shared_ptr<std::atomic<bool>> cancel) {
  std::unique_ptr<FlightHistory> history;
  if (settings.historyUrl) {
    try {
      history = OpenFlightHistory(*settings.historyUrl);
    } catch (const std::exception& e) {
      Post(id, [this, text = QString::fromUtf8(e.what())] { emit historyFailed(text); });
    }
  }
  const std::string root = ToLocalPath(settings.folder);
  const QDir folder(settings.folder);
  bool cancelled = false;
  QString error;
  try {
    const std::vector<BatchEntry> entries = CollectLogFiles({root}, CollectOptions{});
    BatchSettings batch;
    batch.jobs = std::max(1u, settings.jobs);
    // The history keys each log by the hash of the bytes its run read, on the worker thread.
    batch.hashContent = history != nullptr;
    const auto consume = [&](BatchItem& item) {
      if (*cancel) throw Cancelled{};
      QVector<FlightRow> rows;
      const QString path = FromLocalPath(item.entry.path);
      for (SummaryRow& summary : SummaryRows(item)) {
        FlightRow row;
        row.summary = std::move(summary);
        row.path = path;
        row.displayName = QDir::toNativeSeparators(folder.relativeFilePath(path));
        rows.push_back(std::move(row));
      }
      std::vector<PackFlag> packs;
      const std::optional<LogToRecord> log =
          history ? LogForHistory(item.contentHash, item.error.has_value(), item.entry.path,
                                  StoredName::kFileName, item.format, item.result)
                  : std::nullopt;
      if (log) {
        try {
          const RecordedLog recorded = RecordLog(*history, *log);
          for (FlightRow& row : rows) {
            // Set only once the log is recorded; a row without a hash takes no pack name later.
            row.hash = log->hash;
            for (const FlightPack& flight : recorded.flights)
              if (row.summary.Segment() == flight.segment)
                row.pack = QString::fromStdString(flight.pack);
          }
          packs = recorded.packs;
        } catch (const std::exception& e) {
          // After a failed write the history is given up for the rest of the run, so the failure
          // is reported once and the later logs still give rows.
          history.reset();
          Post(id, [this, text = QString::fromUtf8(e.what())] { emit historyFailed(text); });
        }
      }
      if (rows.isEmpty()) return;
      Post(id, [this, rows = std::move(rows), packs = std::move(packs)] {
        emit rowsReady(rows);
        if (!packs.empty()) emit packsReady(packs);
      });
    };
    const auto progress = [&](const BatchProgress& p) {
      if (*cancel) throw Cancelled{};
      // By bytes where sizes are known, as 50 of 200 gives 0.25; by logs if all files are empty; 1
      // if there are none.
      const double share = p.bytes > 0  ? static_cast<double>(p.bytesDone) / p.bytes
                           : p.logs > 0 ? static_cast<double>(p.logsDone) / p.logs
                                        : 1.0;
      Post(id, [this, share, done = p.logsDone, logs = p.logs] {
        emit progressed(share, static_cast<qint64>(done), static_cast<qint64>(logs));
      });
    };
    // The table shows no chart: a selected row is run again, with its points, on its own.
    settings.options.chartPoints = false;
    RunBatch(entries, settings.options, batch, consume, progress);
  } catch (const Cancelled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  Post(id, [this, cancelled, error] {
    running_ = false;
    emit finished(cancelled, error);
  });
}

}  // namespace zelvana
