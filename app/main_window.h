// The main window: layout, start-up, the user's commands and the kept settings. It holds the
// options that analysis runs read and the result they write, and shows the result after every run.
#pragma once

#include <QFuture>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "analysis/history_record.h"
#include "app/settings_file.h"
#include "app/window_hooks.h"
#include "model/analysis_options.h"
#include "model/analysis_result.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;

namespace zelvana {

class ChartView;
class FlightTableModel;
class FolderPanel;

// Where the window finds its files and how it reaches the desktop.
struct MainWindowSetup {
  QString programDir;    // where "readme_en.txt" and "FormatDefs.txt" are looked for
  QString settingsPath;  // the settings file; empty for none
  MainWindowHooks hooks = MainWindowHooks::Desktop();
  // Every command that starts an analysis waits for it before it returns (the run still
  // happens on a worker thread); for tests that check the window right after a command.
  bool waitForRuns = false;
  // Record every analysed log in the flight history (the default file, or the settings file's
  // history address).
  bool useHistory = false;

  // The setup of the installed program: its own folder and "~/.<executable name>".
  static MainWindowSetup ForThisProgram();
};

// What one analysis run on a worker thread hands back to the window.
struct AnalysisRun {
  AnalysisResult result;
  std::string caption;           // the window's caption for the analysed log
  std::optional<QString> error;  // what ended the run early
  std::optional<QString> historyError;
  std::string hash;  // the log's content hash, where it was recorded
  RecordedLog recorded;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Commands (the menu, buttons, keys and mouse reach them through Qt's signals and events).
  void ChooseAndOpenLog();
  void OpenDroppedFiles(const QStringList& fileNames);
  // Opens the first path that is a file; without one, the first folder (as Open folder does).
  void OpenCommandLine(const QStringList& paths);
  // Analyses every log below the folder into the flight table.
  void ChooseAndOpenFolder();
  void OpenFolder(const QString& folder);
  void CancelFolderRun();
  // Writes the flight table's shown rows as the command line's summary CSV.
  void ExportTable();
  // Names the pack of the flights selected in the table.
  void SetPackForSelectedFlights();
  void SetTableVisible(bool visible);
  void ChangeConversionRule();
  void ToggleCapacity();
  // Sets the pack's cell count for autopilot logs (0: automatic) and checks the log again.
  void ChooseCellCount(int cells);
  void HandleKeyRelease(int key, Qt::KeyboardModifiers modifiers);
  void ShrinkProtocolFont();
  void GrowProtocolFont();
  void ResetZoomOnClick(QMouseEvent* event);
  void SaveResults();
  void OpenHomePage();
  void ShowAbout();
  void CloseWindow();

  // What the next run reads, what a run last left, and the current log file (empty while
  // there is none).
  const AnalysisOptions& Options() const { return options_; }
  const AnalysisResult& Result() const { return result_; }
  const QString& CurrentLogFile() const { return currentLogFile_; }
  QString ManualPath() const;
  // Whether an analysis is running; its result is shown when it ends.
  bool RunInProgress() const;
  // Blocks until the latest run has ended and shows its result.
  void WaitForRun();
  // The protocol font's size in points.
  int ProtocolFontPoints() const;
  // The folder run: whether it is going, and blocking until it has ended and its rows are in.
  bool FolderRunInProgress() const;
  void WaitForFolderRun();
  const FlightTableModel& TableModel() const;
  QTableView* TableView() const;
  // The history's address; nullopt when the window keeps none.
  const std::optional<std::string>& HistoryUrl() const { return historyUrl_; }

 signals:
  // Flights were recorded in the flight history (a log checked, or a folder run ended).
  void flightsRecorded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildFolderView(QWidget* central);
  void BuildFolderMenus();
  void SetUpFolderTexts();
  // Shows the log of a flight chosen in the folder panel.
  void ShowChosenFlight(const QString& path);
  void UpdateStatusBar();
  void ShowHistoryError(const QString& text);
  void ReadFolderSettings(const KeptSettings& kept);
  void WriteFolderSettings(KeptSettings& kept) const;
  void SetUpTexts();
  void SetUpMenuTexts();
  void ReadSettings();
  void WriteSettings();
  void ShowConversionRule(ConversionRule rule);
  void ShowCellCount(int cells);
  // Starts a run of the current log; `record` also records it in the flight history.
  void AnalyseCurrentFile(bool record = true);
  void ShowResult(const std::string& caption);
  void FinishRun(std::uint64_t generation, QFuture<AnalysisRun> future);
  void ShowVerdictLamp();
  void ResetLampAndEnableControls();
  void SetProtocolFontPoints(int points);
  void ShowError(const QString& text);

  MainWindowSetup setup_;
  AnalysisOptions options_;  // mirrors the conversion rule, capacity and cell count controls
  AnalysisResult result_;
  QString currentLogFile_;
  int protocolWheelRemainder_ = 0;
  // Each run has a number; only the latest run's result is shown, older ones are dropped.
  std::uint64_t runGeneration_ = 0;
  std::uint64_t shownGeneration_ = 0;
  QFuture<AnalysisRun> latestRun_;

  QWidget* topPanel_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QGroupBox* conversionRuleBox_ = nullptr;
  QButtonGroup* conversionRuleButtons_ = nullptr;  // button ids are the settings' rule index
  QCheckBox* showCapacityBox_ = nullptr;
  QLabel* verdictLamp_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  ChartView* chartView_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPlainTextEdit* protocolView_ = nullptr;
  QLabel* runLabel_ = nullptr;
  QProgressBar* runProgress_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QMenu* cellCountMenu_ = nullptr;
  QActionGroup* cellCountActions_ = nullptr;  // each action's data is its cell count
  QMenu* helpMenu_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* homePageAction_ = nullptr;
  QAction* aboutAction_ = nullptr;

  // The folder view: the panel beside chart and protocol, and the window's share of it.
  QSplitter* tableSplitter_ = nullptr;  // the folder panel beside the chart and protocol
  FolderPanel* folderPanel_ = nullptr;
  QPushButton* openFolderButton_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QAction* openFolderAction_ = nullptr;
  QAction* tableVisibleAction_ = nullptr;
  std::optional<std::string> historyUrl_;
  std::optional<QString> keptHistoryUrl_;  // the settings file's history address
  std::optional<QByteArray> keptTableSplitter_;
  bool historyErrorShown_ = false;
  bool tableShownOnce_ = false;  // the table panel has been shown since start
};

}  // namespace zelvana
