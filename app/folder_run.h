// A folder run: every log below a folder analysed on a worker thread through the batch engine
// (all cores), recorded in the flight history, and handed to the window row by row as results
// come. Cancel ends the run for the window at once (nothing more of it arrives); the worker
// stops at the batch's next callback (about ten times a second) once the logs under way end.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/history_record.h"
#include "app/flight_table_model.h"
#include "model/analysis_options.h"

namespace zelvana {

struct FolderRunSettings {
  QString folder;
  AnalysisOptions options;
  unsigned jobs = 1;
  std::optional<std::string> historyUrl;  // nullopt: no history
};

class FolderRun : public QObject {
  Q_OBJECT

 public:
  explicit FolderRun(QObject* parent = nullptr);
  // Cancels a run still going and waits for its thread.
  ~FolderRun() override;

  // Starts a run; one still going is cancelled first and its late results dropped.
  void Start(const FolderRunSettings& settings);
  // Emits finished(true) when a run was going.
  void Cancel();
  // Blocks until the worker threads have ended; what the latest run handed on arrives through
  // the event loop.
  void Wait();
  // From Start until `finished` was emitted.
  bool Running() const { return running_; }

 signals:
  // The rows of one log, in the order of the folder's files.
  void rowsReady(const QVector<zelvana::FlightRow>& rows);
  void packsReady(const std::vector<zelvana::PackFlag>& packs);
  // Share done (0 to 1) by bytes, and logs done of all.
  void progressed(double share, qint64 logsDone, qint64 logs);
  // The history could not be opened or written; the run goes on without it.
  void historyFailed(const QString& text);
  void finished(bool cancelled, const QString& error);

 private:
  void Work(std::uint64_t id, FolderRunSettings settings,
            std::shared_ptr<std::atomic<bool>> cancel);
  // Runs `call` on the thread of this object, unless a newer run started meanwhile.
  template <typename F>
  void Post(std::uint64_t id, F call);

  std::thread thread_;
  std::vector<std::thread> stopping_;  // threads of cancelled runs, joined later
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::atomic<std::uint64_t> runId_{0};
  bool running_ = false;
};

}  // namespace zelvana
