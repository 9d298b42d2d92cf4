// The main window's share of the folder view: the folder panel beside the chart and protocol,
// its commands in the menus and the top panel, the table's visibility and the status bar that
// a single run and a folder run share.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

#include "app/bind_button.h"
#include "app/flight_table_model.h"
#include "app/folder_panel.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/main_window_parts.h"

namespace zelvana {
namespace {

// The window's size when a folder's table first shows beside the chart (within the screen).
constexpr int kFolderViewWidth = 1260;
constexpr int kFolderViewHeight = 720;

}  // namespace

void MainWindow::BuildFolderView(QWidget* central) {
  folderPanel_ = new FolderPanel(setup_.hooks, statusBar(), central);
  connect(folderPanel_, &FolderPanel::flightChosen, this, &MainWindow::ShowChosenFlight);
  connect(folderPanel_, &FolderPanel::historyFailed, this, &MainWindow::ShowHistoryError);
  connect(folderPanel_, &FolderPanel::runStateChanged, this, [this] {
    UpdateStatusBar();
    if (historyUrl_ && !folderPanel_->Running()) emit flightsRecorded();
  });
  tableSplitter_->insertWidget(0, folderPanel_);
  tableSplitter_->setStretchFactor(0, 0);
  tableSplitter_->setStretchFactor(1, 1);
  folderPanel_->hide();

  connect(statusBar(), &QStatusBar::messageChanged, this, [this] { UpdateStatusBar(); });
  UpdateStatusBar();
  BuildFolderMenus();
}

void MainWindow::BuildFolderMenus() {
  const auto makeAction = [this](const char* name, const char* icon,
                                 QStyle::StandardPixmap fallback) {
    auto* action = new QAction(ThemeIcon(this, icon, fallback), {}, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  openFolderAction_ = makeAction("openFolderAction", "folder-open", QStyle::SP_DirOpenIcon);
  connect(openFolderAction_, &QAction::triggered, this, &MainWindow::ChooseAndOpenFolder);
  tableVisibleAction_ =
      makeAction("tableVisibleAction", "view-list-details", QStyle::SP_FileDialogDetailedView);
  tableVisibleAction_->setCheckable(true);
  tableVisibleAction_->setChecked(true);
  connect(tableVisibleAction_, &QAction::triggered, this, &MainWindow::SetTableVisible);

  const QList<QAction*> file = fileMenu_->actions();
  fileMenu_->insertAction(file.value(1), openFolderAction_);
  fileMenu_->insertAction(file.value(2), folderPanel_->ExportAction());

  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName(QStringLiteral("viewMenu"));
  viewMenu_->addAction(tableVisibleAction_);
  viewMenu_->addAction(folderPanel_->SetPackAction());
  menuBar()->insertMenu(optionsMenu_->menuAction(), viewMenu_);

  // The top panel is the window's toolbar: Open folder sits under the capacity box, where it
  // takes no height from the chart.
  openFolderButton_ = new QPushButton(topPanel_);
  openFolderButton_->setObjectName(QStringLiteral("openFolderButton"));
  openFolderButton_->setGeometry(320, 42, 150, 30);
  BindButton(openFolderButton_, openFolderAction_);
}

void MainWindow::SetUpFolderTexts() {
  // Alt+F is the File menu's; the button shows this text too.
  openFolderAction_->setText(tr("Open fol&der..."));
  openFolderAction_->setToolTip(tr("Check every telemetry log below a folder"));
  tableVisibleAction_->setText(tr("Flight &table"));
  viewMenu_->setTitle(tr("&View"));
  folderPanel_->SetUpTexts();
}

void MainWindow::ReadFolderSettings(const KeptSettings& kept) {
  if (kept.tableVisible) tableVisibleAction_->setChecked(*kept.tableVisible);
  keptTableSplitter_ = kept.tableSplitter;
  folderPanel_->ReadSettings(kept);
  keptHistoryUrl_ = kept.historyUrl;
  if (historyUrl_ && kept.historyUrl) historyUrl_ = kept.historyUrl->toStdString();
}

void MainWindow::WriteFolderSettings(KeptSettings& kept) const {
  kept.tableVisible = tableVisibleAction_->isChecked();
  // The table's layout means something only once it has been shown; until then the kept one
  // stays.
  folderPanel_->WriteSettings(kept, tableShownOnce_);
  kept.tableSplitter = keptTableSplitter_;
  if (tableShownOnce_) kept.tableSplitter = tableSplitter_->saveState();
  kept.historyUrl = keptHistoryUrl_;
}

void MainWindow::SetTableVisible(bool visible) {
  tableVisibleAction_->setChecked(visible);
  if (visible && !tableShownOnce_) {
    tableShownOnce_ = true;
    // The designed window has no room for a table beside the chart: a normal window grows.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        width() < kFolderViewWidth) {
      const QRect room = screen() ? screen()->availableGeometry()
                                  : QRect(0, 0, kFolderViewWidth, kFolderViewHeight);
      resize(std::max(width(), std::min(kFolderViewWidth, room.width() - 20)),
             std::max(height(), std::min(kFolderViewHeight, room.height() - 60)));
    }
    folderPanel_->FitColumns();
    if (keptTableSplitter_)
      tableSplitter_->restoreState(*keptTableSplitter_);
    else
      tableSplitter_->setSizes({width() * 7 / 10, width() * 3 / 10});
  }
  folderPanel_->setVisible(visible);
}

void MainWindow::ChooseAndOpenFolder() {
  const QString chosen = folderPanel_->ChooseFolder();
  if (!chosen.isEmpty()) OpenFolder(chosen);
}

void MainWindow::OpenFolder(const QString& folder) {
  if (tableVisibleAction_->isChecked()) SetTableVisible(true);
  folderPanel_->Open(folder, options_);
}

void MainWindow::CancelFolderRun() { folderPanel_->Cancel(); }

void MainWindow::ExportTable() { folderPanel_->ExportTable(); }

void MainWindow::SetPackForSelectedFlights() { folderPanel_->SetPackForSelectedFlights(); }

const FlightTableModel& MainWindow::TableModel() const { return folderPanel_->Model(); }

QTableView* MainWindow::TableView() const { return folderPanel_->Table(); }

bool MainWindow::FolderRunInProgress() const { return folderPanel_->Running(); }

void MainWindow::WaitForFolderRun() { folderPanel_->Wait(); }

// The status bar shows while a log or a folder is analysed, and while it has a message.
void MainWindow::UpdateStatusBar() {
  const bool single = RunInProgress();
  const bool folder = folderPanel_ && folderPanel_->Running();
  const bool message = !statusBar()->currentMessage().isEmpty();
  runLabel_->setVisible(single && !message);
  runProgress_->setVisible(single);
  if (folderPanel_) folderPanel_->ShowRunStatus(folder && !single && !message, folder);
  statusBar()->setVisible(single || folder || message);
}

void MainWindow::ShowHistoryError(const QString& text) {
  if (historyErrorShown_) return;
  historyErrorShown_ = true;
  statusBar()->showMessage(tr("Flight history not available: %1").arg(text),
                           window::kStatusMessageMs);
  UpdateStatusBar();
}

// Shows the log of the table's chosen row as opening it alone does.
void MainWindow::ShowChosenFlight(const QString& path) {
  if (path == currentLogFile_ && !RunInProgress()) return;  // another segment of the shown log
  ResetLampAndEnableControls();
  options_.diagnosticMode = false;
  currentLogFile_ = path;
  AnalyseCurrentFile(false);  // the folder run recorded it
}

}  // namespace zelvana
