// The folder view's panel beside the chart: the flight table of a folder's logs with its
// filter, the folder run that fills it (its label, progress bar and Cancel button sit in the
// window's status bar), the table's export and the pack names kept in the flight history. It
// tells the window which flight the user chose; the window shows it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "analysis/history_record.h"
#include "app/window_hooks.h"
#include "model/analysis_options.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QStatusBar;
class QTableView;

namespace zelvana {

class FlightTableModel;
class FolderRun;
struct KeptSettings;

class FolderPanel : public QWidget {
  Q_OBJECT

 public:
  // The run's widgets go into `statusBar`, which also shows the panel's messages; `hooks`
  // answer its dialogs.
  FolderPanel(MainWindowHooks hooks, QStatusBar* statusBar, QWidget* parent);

  void SetUpTexts();
  // The flight history that folder runs record in and pack names go to; nullopt for none.
  void SetHistoryUrl(const std::optional<std::string>& url) { historyUrl_ = url; }

  // Asks for a folder, starting at the last one; empty on cancel.
  QString ChooseFolder();
  // Empties the table and analyses every log below `folder` into it with `options`; a run
  // still going is cancelled first.
  void Open(const QString& folder, const AnalysisOptions& options);
  void Cancel();
  // Whether a folder run is going, and blocking until it has ended and its rows are in.
  bool Running() const;
  void Wait();
  // Writes the table's shown rows as the command line's summary CSV.
  void ExportTable();
  // Names the pack of the selected flights.
  void SetPackForSelectedFlights();
  // Shows the stored packs of a log just recorded on the rows of that log.
  void ShowRecordedLog(const std::string& hash, const RecordedLog& recorded);

  // Shows the run's label (`label`) and its progress bar and Cancel button (`running`).
  void ShowRunStatus(bool label, bool running);
  // The designed column widths, unless the user's widths were kept.
  void FitColumns();
  void ReadSettings(const KeptSettings& kept);
  // The table's layout is written once it has been shown (`shown`); until then the kept one.
  void WriteSettings(KeptSettings& kept, bool shown) const;

  const FlightTableModel& Model() const { return *model_; }
  QTableView* Table() const { return table_; }
  QAction* ExportAction() const { return exportAction_; }
  QAction* SetPackAction() const { return setPackAction_; }

 signals:
  // The user chose the flight of a row: its log is to be shown.
  void flightChosen(const QString& path);
  // The flight history could not be opened or written.
  void historyFailed(const QString& text);
  // A folder run started or ended.
  void runStateChanged();

 private:
  void ChooseSelectedFlight();
  void ShowProgress(double share, qint64 logsDone, qint64 logs);
  void FinishRun(bool cancelled, const QString& error);
  void ShowPackFlags(const std::vector<PackFlag>& packs);
  void AssignPackToRows(const QList<int>& rows, const QString& pack);

  MainWindowHooks hooks_;
  QStatusBar* statusBar_;
  std::optional<std::string> historyUrl_;
  QString currentFolder_;
  QString lastFolder_;
  std::optional<QByteArray> keptHeader_;

  QLineEdit* filterBox_ = nullptr;
  QTableView* table_ = nullptr;
  FlightTableModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  FolderRun* run_ = nullptr;
  QLabel* runLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QAction* exportAction_ = nullptr;
  QAction* setPackAction_ = nullptr;
};

}  // namespace zelvana
