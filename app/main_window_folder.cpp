// The main window's folder view: the flight table beside the chart, the folder run with its
// progress and Cancel button, the table's export and the pack names of the flight history.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <exception>
#include <set>

#include "app/bind_button.h"
#include "app/flight_table_model.h"
#include "app/folder_run.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "cli/summary_output.h"
#include "common/atomic_file.h"

namespace zelvana {
namespace {

// The window's size when a folder's table first shows beside the chart (within the screen).
constexpr int kFolderViewWidth = 1260;
constexpr int kFolderViewHeight = 720;
// The columns' widths at the first show: the table and a chart fit side by side.
constexpr std::array<int, FlightTableModel::kColumnCount> kColumnWidths = {136, 135, 95, 42, 75,
                                                                           88,  122, 78, 80};
constexpr int kProgressSteps = 1000;
constexpr int kHistoryMessageMs = 15000;

QIcon ThemeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), widget->style()->standardIcon(fallback));
}

// Sorts by the model's sort key: numbers as numbers, texts without regard to case.
class FlightSortProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const QVariant a = left.data(FlightTableModel::kSortRole);
    const QVariant b = right.data(FlightTableModel::kSortRole);
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
      return a.toDouble() < b.toDouble();
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

void MainWindow::BuildFolderView(QWidget* central) {
  tableModel_ = new FlightTableModel(this);
  tableModel_->setObjectName(QStringLiteral("flightTableModel"));
  tableProxy_ = new FlightSortProxy(this);
  tableProxy_->setSourceModel(tableModel_);
  tableProxy_->setFilterKeyColumn(-1);  // any column
  tableProxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  tableProxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

  tablePanel_ = new QWidget(central);
  tablePanel_->setObjectName(QStringLiteral("tablePanel"));
  auto* column = new QVBoxLayout(tablePanel_);
  column->setContentsMargins(4, 4, 0, 0);
  column->setSpacing(4);
  filterBox_ = new QLineEdit(tablePanel_);
  filterBox_->setObjectName(QStringLiteral("filterBox"));
  filterBox_->setClearButtonEnabled(true);
  connect(filterBox_, &QLineEdit::textChanged, tableProxy_,
          [this](const QString& text) { tableProxy_->setFilterFixedString(text); });
  column->addWidget(filterBox_);

  tableView_ = new QTableView(tablePanel_);
  tableView_->setObjectName(QStringLiteral("flightTable"));
  tableView_->setModel(tableProxy_);
  // The folder's order until a header is clicked.
  tableView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  tableView_->setSortingEnabled(true);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  tableView_->setWordWrap(false);
  tableView_->setAlternatingRowColors(true);
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setDefaultSectionSize(tableView_->fontMetrics().height() + 6);
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->horizontalHeader()->setSectionsMovable(true);
  tableView_->setContextMenuPolicy(Qt::ActionsContextMenu);
  column->addWidget(tableView_, 1);
  connect(tableView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowSelectedFlight(); });
  connect(tableModel_, &FlightTableModel::packEdited, this,
          [this](int row, const QString& pack) { AssignPackToRows({row}, pack); });

  tableSplitter_->insertWidget(0, tablePanel_);
  tableSplitter_->setStretchFactor(0, 0);
  tableSplitter_->setStretchFactor(1, 1);
  tablePanel_->hide();

  folderRun_ = new FolderRun(this);
  connect(folderRun_, &FolderRun::rowsReady, this, [this](const QVector<FlightRow>& rows) {
    tableModel_->Append(rows);
    exportTableAction_->setEnabled(true);
  });
  connect(folderRun_, &FolderRun::packsReady, this, &MainWindow::ShowPackFlags);
  connect(folderRun_, &FolderRun::progressed, this, &MainWindow::ShowFolderProgress);
  connect(folderRun_, &FolderRun::historyFailed, this, &MainWindow::ShowHistoryError);
  connect(folderRun_, &FolderRun::finished, this, &MainWindow::FinishFolderRun);

  folderLabel_ = new QLabel(statusBar());
  folderLabel_->setObjectName(QStringLiteral("folderLabel"));
  folderProgress_ = new QProgressBar(statusBar());
  folderProgress_->setObjectName(QStringLiteral("folderProgress"));
  folderProgress_->setRange(0, kProgressSteps);
  folderProgress_->setMaximumWidth(200);
  cancelButton_ = new QPushButton(statusBar());
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  connect(cancelButton_, &QPushButton::clicked, this, &MainWindow::CancelFolderRun);
  statusBar()->addWidget(folderLabel_, 1);
  statusBar()->addPermanentWidget(folderProgress_);
  statusBar()->addPermanentWidget(cancelButton_);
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
  exportTableAction_ =
      makeAction("exportTableAction", "document-export", QStyle::SP_DialogSaveButton);
  exportTableAction_->setEnabled(false);
  connect(exportTableAction_, &QAction::triggered, this, &MainWindow::ExportTable);
  setPackAction_ = makeAction("setPackAction", "document-properties", QStyle::SP_FileIcon);
  connect(setPackAction_, &QAction::triggered, this, &MainWindow::SetPackForSelectedFlights);
  tableVisibleAction_ =
      makeAction("tableVisibleAction", "view-list-details", QStyle::SP_FileDialogDetailedView);
  tableVisibleAction_->setCheckable(true);
  tableVisibleAction_->setChecked(true);
  connect(tableVisibleAction_, &QAction::triggered, this, &MainWindow::SetTableVisible);

  const QList<QAction*> file = fileMenu_->actions();
  fileMenu_->insertAction(file.value(1), openFolderAction_);
  fileMenu_->insertAction(file.value(2), exportTableAction_);

  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName(QStringLiteral("viewMenu"));
  viewMenu_->addAction(tableVisibleAction_);
  viewMenu_->addAction(setPackAction_);
  menuBar()->insertMenu(optionsMenu_->menuAction(), viewMenu_);

  // The top panel is the window's toolbar: Open folder sits under the capacity box, where it
  // takes no height from the chart.
  openFolderButton_ = new QPushButton(topPanel_);
  openFolderButton_->setObjectName(QStringLiteral("openFolderButton"));
  openFolderButton_->setGeometry(320, 42, 150, 30);
  BindButton(openFolderButton_, openFolderAction_);

  tableView_->addAction(setPackAction_);
  tableView_->addAction(exportTableAction_);
}

void MainWindow::SetUpFolderTexts() {
  openFolderAction_->setText(tr("Open &folder..."));
  openFolderAction_->setToolTip(tr("Check every telemetry log below a folder"));
  exportTableAction_->setText(tr("&Export table..."));
  exportTableAction_->setToolTip(tr("Save the flight table as CSV"));
  setPackAction_->setText(tr("Set &pack for selected flights..."));
  tableVisibleAction_->setText(tr("Flight &table"));
  viewMenu_->setTitle(tr("&View"));
  filterBox_->setPlaceholderText(tr("Filter: verdict, file name, pack..."));
  cancelButton_->setText(tr("Cancel"));
}

void MainWindow::ReadFolderSettings(const KeptSettings& kept) {
  if (kept.tableVisible) tableVisibleAction_->setChecked(*kept.tableVisible);
  keptTableHeader_ = kept.tableHeader;
  keptTableSplitter_ = kept.tableSplitter;
  if (kept.tableHeader) tableView_->horizontalHeader()->restoreState(*kept.tableHeader);
  if (kept.lastFolder) lastFolder_ = *kept.lastFolder;
  keptHistoryUrl_ = kept.historyUrl;
  if (historyUrl_ && kept.historyUrl) historyUrl_ = kept.historyUrl->toStdString();
}

void MainWindow::WriteFolderSettings(KeptSettings& kept) const {
  kept.tableVisible = tableVisibleAction_->isChecked();
  // The table's layout means something only once it has been shown; until then the kept one
  // stays.
  kept.tableHeader = keptTableHeader_;
  kept.tableSplitter = keptTableSplitter_;
  if (tableShownOnce_) {
    kept.tableHeader = tableView_->horizontalHeader()->saveState();
    kept.tableSplitter = tableSplitter_->saveState();
  }
  if (!lastFolder_.isEmpty()) kept.lastFolder = lastFolder_;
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
    FitTableColumns();
    if (keptTableSplitter_)
      tableSplitter_->restoreState(*keptTableSplitter_);
    else
      tableSplitter_->setSizes({width() * 7 / 10, width() * 3 / 10});
  }
  tablePanel_->setVisible(visible);
}

// The designed column widths, unless the user's widths were kept. They are set once, before any
// row, so that columns do not jump while rows come in.
void MainWindow::FitTableColumns() {
  if (keptTableHeader_) return;
  QHeaderView* header = tableView_->horizontalHeader();
  for (int column = 0; column < FlightTableModel::kColumnCount; ++column)
    header->resizeSection(column, kColumnWidths[column]);
}

void MainWindow::ChooseAndOpenFolder() {
  const QString chosen =
      setup_.hooks.chooseFolder
          ? setup_.hooks.chooseFolder(this, tr("Open folder of telemetry logs"), lastFolder_)
          : QString();
  if (!chosen.isEmpty()) OpenFolder(chosen);
}

void MainWindow::OpenFolder(const QString& folder) {
  currentFolder_ = QFileInfo(folder).absoluteFilePath();
  lastFolder_ = currentFolder_;
  tableModel_->Clear();
  exportTableAction_->setEnabled(false);
  if (tableVisibleAction_->isChecked()) SetTableVisible(true);
  FolderRunSettings settings;
  settings.folder = currentFolder_;
  settings.options = options_;
  settings.options.diagnosticMode = false;
  settings.jobs = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
  settings.historyUrl = historyUrl_;
  folderProgress_->setValue(0);
  folderLabel_->setText(tr("Checking %1").arg(QFileInfo(currentFolder_).fileName()));
  folderRun_->Start(settings);
  UpdateStatusBar();
}

void MainWindow::CancelFolderRun() { folderRun_->Cancel(); }

const FlightTableModel& MainWindow::TableModel() const { return *tableModel_; }

bool MainWindow::FolderRunInProgress() const { return folderRun_->Running(); }

void MainWindow::WaitForFolderRun() {
  folderRun_->Wait();
  QCoreApplication::sendPostedEvents(folderRun_);
}

void MainWindow::ShowFolderProgress(double share, qint64 logsDone, qint64 logs) {
  folderProgress_->setValue(static_cast<int>(share * kProgressSteps));
  folderLabel_->setText(tr("Checking %1: %2 of %3 logs")
                            .arg(QFileInfo(currentFolder_).fileName())
                            .arg(logsDone)
                            .arg(logs));
}

void MainWindow::FinishFolderRun(bool cancelled, const QString& error) {
  UpdateStatusBar();
  if (cancelled)
    statusBar()->showMessage(tr("Folder check cancelled: %n flight(s) in the table", nullptr,
                                static_cast<int>(tableModel_->rowCount())),
                             kHistoryMessageMs);
  if (!error.isEmpty()) ShowError(error);
}

// The status bar shows while a log or a folder is analysed, and while it has a message.
void MainWindow::UpdateStatusBar() {
  const bool single = RunInProgress();
  const bool folder = folderRun_ && folderRun_->Running();
  const bool message = !statusBar()->currentMessage().isEmpty();
  runLabel_->setVisible(single && !message);
  runProgress_->setVisible(single);
  if (folderLabel_) {
    folderLabel_->setVisible(folder && !single && !message);
    folderProgress_->setVisible(folder);
    cancelButton_->setVisible(folder);
  }
  statusBar()->setVisible(single || folder || message);
}

void MainWindow::ShowHistoryError(const QString& text) {
  if (historyErrorShown_) return;
  historyErrorShown_ = true;
  statusBar()->showMessage(tr("Flight history not available: %1").arg(text), kHistoryMessageMs);
  UpdateStatusBar();
}

void MainWindow::ShowPackFlags(const std::vector<PackFlag>& packs) {
  for (const PackFlag& pack : packs)
    tableModel_->SetPackTrend(QString::fromStdString(pack.pack), pack.flagged,
                              QString::fromStdString(pack.trend));
}

void MainWindow::ShowRecordedLog(const std::string& hash, const RecordedLog& recorded) {
  for (const FlightPack& flight : recorded.flights)
    tableModel_->SetPack(hash, flight.segment, QString::fromStdString(flight.pack));
  ShowPackFlags(recorded.packs);
}

// Shows the log of the table's current row as opening it alone does.
void MainWindow::ShowSelectedFlight() {
  const QModelIndex current = tableProxy_->mapToSource(tableView_->currentIndex());
  if (!current.isValid()) return;
  const QString path = tableModel_->Row(current.row()).path;
  if (path == currentLogFile_ && !RunInProgress()) return;  // another segment of the shown log
  ResetLampAndEnableControls();
  options_.diagnosticMode = false;
  currentLogFile_ = path;
  AnalyseCurrentFile(false);  // the folder run recorded it
}

void MainWindow::ExportTable() {
  if (tableModel_->rowCount() == 0) return;
  QString suggested = QFileInfo(currentFolder_).absoluteFilePath() + QStringLiteral(".csv");
  const QString chosen = setup_.hooks.chooseSaveFile
                             ? setup_.hooks.chooseSaveFile(this, tr("Export table"), suggested)
                             : QString();
  if (chosen.isEmpty()) return;
  std::string text = cli::CsvHeader();
  for (int i = 0; i < tableProxy_->rowCount(); ++i)
    text += cli::CsvRecord(
        tableModel_->Row(tableProxy_->mapToSource(tableProxy_->index(i, 0)).row()).summary);
  try {
    WriteFileAtomically(ToLocalPath(chosen), text, ExistingTarget::kSaveAgain);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  statusBar()->showMessage(tr("Table saved to %1").arg(chosen), kHistoryMessageMs);
}

void MainWindow::SetPackForSelectedFlights() {
  QList<int> rows;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
    rows << tableProxy_->mapToSource(index).row();
  if (rows.isEmpty() || !setup_.hooks.askText) return;
  const std::optional<QString> pack = setup_.hooks.askText(
      this, tr("Set pack"),
      tr("Pack name of the %n selected flight(s):", nullptr, static_cast<int>(rows.size())),
      tableModel_->Row(rows.front()).pack);
  if (!pack) return;
  for (const int row : rows)
    if (tableModel_->flags(tableModel_->index(row, FlightTableModel::kPack)) & Qt::ItemIsEditable)
      tableModel_->SetPack(tableModel_->Row(row).hash,
                           tableModel_->Row(row).summary.segment.value_or(1), pack->trimmed());
  AssignPackToRows(rows, pack->trimmed());
}

// Names the pack of the rows' flights in the history on a worker thread, then shows the trends
// of the packs concerned.
void MainWindow::AssignPackToRows(const QList<int>& rows, const QString& pack) {
  std::vector<PackAssignment> flights;
  for (const int row : rows) {
    const FlightRow& flight = tableModel_->Row(row);
    if (!flight.hash.empty() && flight.summary.segment)
      flights.push_back({flight.hash, *flight.summary.segment});
  }
  if (flights.empty()) return;
  if (!historyUrl_) return;
  struct Outcome {
    std::vector<PackFlag> packs;
    std::optional<QString> error;
  };
  auto* watcher = new QFutureWatcher<Outcome>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    const Outcome outcome = watcher->future().result();
    watcher->deleteLater();
    if (outcome.error) ShowHistoryError(*outcome.error);
    ShowPackFlags(outcome.packs);
  });
  watcher->setFuture(QtConcurrent::run([url = *historyUrl_, flights, name = pack.toStdString()] {
    Outcome outcome;
    try {
      outcome.packs = AssignPack(*OpenFlightHistory(url), flights, name);
    } catch (const std::exception& e) {
      outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
  }));
}

}  // namespace zelvana
