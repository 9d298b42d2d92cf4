/*
 * Drives the table of analysed flights for one folder. Open empties the model and starts the
 * folder run, whose signals append rows, flag packs and move the progress widgets that sit in the
 * window's status bar. A proxy between model and view does the filtering and sorting, so row
 * numbers from the view have to be mapped to the source before the model is asked. Choosing a row
 * goes out as a signal, and pack names given by the user are written to the flight history on a
 * worker thread. Dialogs go through hooks; an empty hook is skipped.
 */
#include "app/folder_panel.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <exception>

#include "app/flight_table_model.h"
#include "app/folder_run.h"
#include "app/icons.h"
#include "app/main_window_parts.h"
#include "app/qt_text.h"
#include "app/settings_file.h"
#include "common/atomic_file.h"
#include "report/summary_output.h"

namespace zelvana {
namespace {

// The columns' widths at the first show: the table and a chart fit side by side.
constexpr std::array<int, FlightTableModel::kColumnCount> kColumnWidths = {136, 135, 95, 42, 75,
                                                                           88,  122, 78, 80, 72};
// The bar counts in thousandths of the whole: a share of 0.25 is shown as 250.
constexpr int kProgressSteps = 1000;

// Sorts by the model's sort key: numbers as numbers, texts without regard to case.
class FlightSortProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Two doubles compare by value, so 9 comes before 10, where a text comparison would put "10"
  // first. If either side is no double, both are compared as texts, and "a" and "A" count as
  // equal.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const QVariant a = left.data(FlightTableModel::kSortRole);
    const QVariant b = right.data(FlightTableModel::kSortRole);
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
      return a.toDouble() < b.toDouble();
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

FolderPanel::FolderPanel(MainWindowHooks hooks, QStatusBar* statusBar, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), statusBar_(statusBar) {
  setObjectName(QStringLiteral("tablePanel"));
  model_ = new FlightTableModel(this);
  model_->setObjectName(QStringLiteral("flightTableModel"));
  proxy_ = new FlightSortProxy(this);
  proxy_->setSourceModel(model_);
  proxy_->setFilterKeyColumn(-1);  // any column
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 0, 0);
  column->setSpacing(4);
  filterBox_ = new QLineEdit(this);
  filterBox_->setObjectName(QStringLiteral("filterBox"));
  filterBox_->setClearButtonEnabled(true);
  connect(filterBox_, &QLineEdit::textChanged, proxy_,
          [this](const QString& text) { proxy_->setFilterFixedString(text); });
  column->addWidget(filterBox_);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("flightTable"));
  table_->setModel(proxy_);
  // The folder's order until a header is clicked.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Switching sorting on sorts at once by the header's indicator, so the indicator has to be
  // cleared before this call, not after it.
  table_->setSortingEnabled(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionsMovable(true);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  column->addWidget(table_, 1);
  // The view gets its selection model from setModel, so this connection has to come after it.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ChooseSelectedFlight(); });
  // The model reports its own row number here, which AssignPackToRows expects; no mapping through
  // the proxy is needed.
  connect(model_, &FlightTableModel::packEdited, this,
          [this](int row, const QString& pack) { AssignPackToRows({row}, pack); });

  run_ = new FolderRun(this);
  connect(run_, &FolderRun::rowsReady, this, [this](const QVector<FlightRow>& rows) {
    // Rows come in log by log, so the export is possible from the first ones on, while the run is
    // still going.
    model_->Append(rows);
    exportAction_->setEnabled(true);
  });
  connect(run_, &FolderRun::packsReady, this, &FolderPanel::ShowPackFlags);
  connect(run_, &FolderRun::progressed, this, &FolderPanel::ShowProgress);
  connect(run_, &FolderRun::historyFailed, this, &FolderPanel::historyFailed);
  connect(run_, &FolderRun::finished, this, &FolderPanel::FinishRun);

  runLabel_ = new QLabel(statusBar_);
  runLabel_->setObjectName(QStringLiteral("folderLabel"));
  progress_ = new QProgressBar(statusBar_);
  progress_->setObjectName(QStringLiteral("folderProgress"));
  progress_->setRange(0, kProgressSteps);
  progress_->setMaximumWidth(200);
  cancelButton_ = new QPushButton(statusBar_);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  connect(cancelButton_, &QPushButton::clicked, this, &FolderPanel::Cancel);
  statusBar_->addWidget(runLabel_, 1);
  statusBar_->addPermanentWidget(progress_);
  statusBar_->addPermanentWidget(cancelButton_);

  exportAction_ =
      new QAction(ThemeIcon(this, "document-export", QStyle::SP_DialogSaveButton), {}, this);
  exportAction_->setObjectName(QStringLiteral("exportTableAction"));
  exportAction_->setEnabled(false);
  connect(exportAction_, &QAction::triggered, this, &FolderPanel::ExportTable);
  setPackAction_ =
      new QAction(ThemeIcon(this, "document-properties", QStyle::SP_FileIcon), {}, this);
  setPackAction_->setObjectName(QStringLiteral("setPackAction"));
  connect(setPackAction_, &QAction::triggered, this, &FolderPanel::SetPackForSelectedFlights);
  table_->addAction(setPackAction_);
  table_->addAction(exportAction_);
}

// Holds every text of the panel that stays the same during a run. The constructor leaves these
// widgets and actions without text, so this has to be called before the panel is shown.
void FolderPanel::SetUpTexts() {
  exportAction_->setText(tr("&Export table..."));
  exportAction_->setToolTip(tr("Save the flight table as CSV"));
  setPackAction_->setText(tr("Set &pack for selected flights..."));
  filterBox_->setPlaceholderText(tr("Filter: verdict, file name, pack..."));
  cancelButton_->setText(tr("Cancel"));
}

// The header state is also remembered as it was read: it tells FitColumns to leave the widths
// alone, and WriteSettings hands it back if the table was never shown.
void FolderPanel::ReadSettings(const KeptSettings& kept) {
  keptHeader_ = kept.tableHeader;
  if (kept.tableHeader) table_->horizontalHeader()->restoreState(*kept.tableHeader);
  if (kept.lastFolder) lastFolder_ = *kept.lastFolder;
}

void FolderPanel::WriteSettings(KeptSettings& kept, bool shown) const {
  kept.tableHeader = keptHeader_;
  if (shown) kept.tableHeader = table_->horizontalHeader()->saveState();
  // With no folder opened and none read, the field is left as the caller set it.
  if (!lastFolder_.isEmpty()) kept.lastFolder = lastFolder_;
}

// The designed widths are set once, before any row, so that columns do not jump while rows
// come in.
void FolderPanel::FitColumns() {
  if (keptHeader_) return;
  QHeaderView* header = table_->horizontalHeader();
  for (int column = 0; column < FlightTableModel::kColumnCount; ++column)
    header->resizeSection(column, kColumnWidths[column]);
  // Moves the health column to the place where the pack column is shown. Only the visual order
  // changes; the model's column numbers, which the other methods use, stay the same.
  header->moveSection(header->visualIndex(FlightTableModel::kHealth),
                      header->visualIndex(FlightTableModel::kPack));
}

QString FolderPanel::ChooseFolder() {
  return hooks_.chooseFolder
             ? hooks_.chooseFolder(window(), tr("Open folder of telemetry logs"), lastFolder_)
             : QString();
}

// The table is emptied before the run starts. Rows of an earlier run cannot slip in afterwards,
// because Start gives the run a new id and calls queued under the old one are dropped.
void FolderPanel::Open(const QString& folder, const AnalysisOptions& options) {
  currentFolder_ = QFileInfo(folder).absoluteFilePath();
  lastFolder_ = currentFolder_;
  model_->Clear();
  exportAction_->setEnabled(false);
  FolderRunSettings settings;
  settings.folder = currentFolder_;
  settings.options = options;
  settings.options.diagnosticMode = false;
  // Raised to at least 1 while still signed: a negative number would turn into a huge one in the
  // cast.
  settings.jobs = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
  settings.historyUrl = historyUrl_;
  progress_->setValue(0);
  runLabel_->setText(tr("Checking %1").arg(QFileInfo(currentFolder_).fileName()));
  run_->Start(settings);
  // Sent after Start, so a listener that asks Running() already gets true.
  emit runStateChanged();
}

void FolderPanel::Cancel() { run_->Cancel(); }

bool FolderPanel::Running() const { return run_->Running(); }

// Joining the threads is not enough: their results are still queued for run_. Sending its posted
// events delivers them, so the rows are in the table and the end of the run is handled when this
// returns.
void FolderPanel::Wait() {
  run_->Wait();
  QCoreApplication::sendPostedEvents(run_);
}

void FolderPanel::ShowRunStatus(bool label, bool running) {
  runLabel_->setVisible(label);
  progress_->setVisible(running);
  cancelButton_->setVisible(running);
}

void FolderPanel::ShowProgress(double share, qint64 logsDone, qint64 logs) {
  progress_->setValue(static_cast<int>(share * kProgressSteps));
  runLabel_->setText(tr("Checking %1: %2 of %3 logs")
                         .arg(QFileInfo(currentFolder_).fileName())
                         .arg(logsDone)
                         .arg(logs));
}

// The run clears its running state before it emits finished, so listeners of runStateChanged see
// Running() as false here. Rows that came in before a cancel stay in the table, and the message
// counts them.
void FolderPanel::FinishRun(bool cancelled, const QString& error) {
  emit runStateChanged();
  if (cancelled)
    statusBar_->showMessage(tr("Folder check cancelled: %n flight(s) in the table", nullptr,
                               static_cast<int>(model_->rowCount())),
                            zelvana::window::kStatusMessageMs);
  if (!error.isEmpty() && hooks_.showError) hooks_.showError(window(), error);
}

void FolderPanel::ShowPackFlags(const std::vector<PackFlag>& packs) {
  for (const PackFlag& pack : packs)
    model_->SetPackTrend(QString::fromStdString(pack.pack), pack.flagged,
                         QString::fromStdString(pack.trend));
}

// Rows are addressed by the log's hash and the flight's segment, since one log can hold several
// flights. The names are set before the flags, which are given by pack name.
void FolderPanel::ShowRecordedLog(const std::string& hash, const RecordedLog& recorded) {
  for (const FlightPack& flight : recorded.flights)
    model_->SetPack(hash, flight.segment, QString::fromStdString(flight.pack));
  ShowPackFlags(recorded.packs);
}

void FolderPanel::ChooseSelectedFlight() {
  const QModelIndex current = proxy_->mapToSource(table_->currentIndex());
  // There is no current row once the table has been emptied, for example; the mapped index is
  // invalid then and nothing is sent.
  if (!current.isValid()) return;
  emit flightChosen(model_->Row(current.row()).path);
}

void FolderPanel::ExportTable() {
  if (model_->rowCount() == 0) return;
  // The suggestion lies beside the folder, not in it: "/logs/May" gives "/logs/May.csv".
  QString suggested = QFileInfo(currentFolder_).absoluteFilePath() + QStringLiteral(".csv");
  const QString chosen = hooks_.chooseSaveFile
                             ? hooks_.chooseSaveFile(window(), tr("Export table"), suggested)
                             : QString();
  if (chosen.isEmpty()) return;
  std::string text = CsvHeader();
  // Walks the proxy, so the file has the rows that pass the filter, in the order on screen. If the
  // filter hides all of them, only the header is written.
  for (int i = 0; i < proxy_->rowCount(); ++i)
    text += CsvRecord(model_->Row(proxy_->mapToSource(proxy_->index(i, 0)).row()).summary);
  try {
    WriteFileAtomically(ToLocalPath(chosen), text, ExistingTarget::kSaveAgain);
  } catch (const std::exception& e) {
    if (hooks_.showError) hooks_.showError(window(), QString::fromUtf8(e.what()));
    return;
  }
  statusBar_->showMessage(tr("Table saved to %1").arg(chosen), zelvana::window::kStatusMessageMs);
}

void FolderPanel::SetPackForSelectedFlights() {
  // Source rows are collected before anything is changed: a new pack name can make the proxy sort
  // or filter again, which would shift the view's row numbers.
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    rows << proxy_->mapToSource(index).row();
  if (rows.isEmpty() || !hooks_.askText) return;
  const std::optional<QString> pack = hooks_.askText(
      window(), tr("Set pack"),
      tr("Pack name of the %n selected flight(s):", nullptr, static_cast<int>(rows.size())),
      model_->Row(rows.front()).pack);
  // Only a missing value means cancel; an empty text goes on as the pack name.
  if (!pack) return;
  // The table shows the name at once, on rows whose pack cell can be edited; the history follows
  // on the worker.
  for (const int row : rows)
    if (model_->flags(model_->index(row, FlightTableModel::kPack)) & Qt::ItemIsEditable)
      model_->SetPack(model_->Row(row).hash, model_->Row(row).summary.Segment().value_or(1),
                      pack->trimmed());
  AssignPackToRows(rows, pack->trimmed());
}

// Names the pack of the rows' flights in the history on a worker thread, then shows the trends
// of the packs concerned.
void FolderPanel::AssignPackToRows(const QList<int>& rows, const QString& pack) {
  std::vector<PackAssignment> flights;
  for (const int row : rows) {
    const FlightRow& flight = model_->Row(row);
    // A row has no hash if its log was not recorded in the history, and no flight if the log gave
    // none. Neither can be named there, so such rows are left out.
    if (!flight.hash.empty() && flight.summary.flight)
      flights.push_back({flight.hash, flight.summary.flight->segment});
  }
  if (flights.empty()) return;
  if (!historyUrl_) return;
  struct Outcome {
    std::vector<PackFlag> packs;
    std::optional<QString> error;
  };
  auto* watcher = new QFutureWatcher<Outcome>(this);
  // Connected before setFuture, so that a job that ends quickly is not missed. The watcher belongs
  // to the panel: if the panel goes first, this handler no longer runs.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    const Outcome outcome = watcher->future().result();
    watcher->deleteLater();
    if (outcome.error) emit historyFailed(*outcome.error);
    ShowPackFlags(outcome.packs);
  });
  // The job gets copies of the address, the flights and the name and never touches the panel, so
  // it may outlast it.
  watcher->setFuture(QtConcurrent::run([url = *historyUrl_, flights, name = pack.toStdString()] {
    Outcome outcome;
    // Failures are turned into a text here, on the worker, so the handler finds a result in either
    // case.
    try {
      outcome.packs = AssignPack(*OpenFlightHistory(url), flights, name);
    } catch (const std::exception& e) {
      outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
  }));
}

}  // namespace zelvana
