// The folder view: a folder's logs analysed in the background into the flight table, sorting and
// filtering, a selected row shown as its log alone, Cancel, the exported table, error rows and
// the pack names kept in the flight history.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <clocale>
#include <memory>

#include "analysis/analyse_file.h"
#include "analysis/batch.h"
#include "analysis/flight_history.h"
#include "app/flight_table_model.h"
#include "app/main_window.h"
#include "app_test_util.h"
#include "common/sha256.h"
#include "report/summary_output.h"
#include "tools/loggen/batch.h"

using zelvana::AnalysisResult;
using zelvana::FlightTableModel;
using zelvana::MainWindow;
using zelvana::MainWindowSetup;
using namespace zelvana::testing;

namespace {

// The longest a folder run may take before the test gives up (a bound, not a measurement).
constexpr int kRunBoundMs = 300000;
// Also the bound for the cancel test, in which a cancelled run must show fewer logs than this.
constexpr int kMixedLogs = 24;

// Encodes a path as Qt does for the file system, so that the engine's std::string and Qt's QString
// name the same file.
std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The summary rows the batch engine gives for a folder, in the folder's order.
std::vector<zelvana::SummaryRow> EngineRows(const QString& folder,
                                            const zelvana::AnalysisOptions& options) {
  std::vector<zelvana::SummaryRow> rows;
  // The callback fills rows by reference without a lock, so this relies on RunBatch calling it
  // from one thread at a time and being done with it on return, even with two jobs.
  zelvana::RunBatch(zelvana::CollectLogFiles({Local(folder)}, {}), options, {.jobs = 2},
                    [&](zelvana::BatchItem& item) {
                      // A log that changed packs gives a row for each pack, so there can be more
                      // rows than files.
                      for (auto& row : zelvana::SummaryRows(item)) rows.push_back(row);
                    });
  return rows;
}

}  // namespace

// Runs the main window on folders of logs and compares its table with the batch engine run
// directly on the same folder. The tests share one temporary folder, including the settings file
// and the flight history, so names and flights recorded by one test are there for the next. A test
// that writes settings which would disturb others removes the file at its end. Most windows finish
// a log's analysis within the call; tests about progress and Cancel pass false to MakeWindow.
class FolderViewTest : public QObject {
  Q_OBJECT

 private:
  // Lives from initTestCase to cleanupTestCase and holds everything the tests write, so its
  // content carries over between tests.
  std::unique_ptr<QTemporaryDir> dir_;
  QString examples_;
  QString mixed_;
  // The error hook collects its texts here instead of opening a box that would wait for a user.
  // init empties the list before each test.
  QStringList errors_;
  // The hook reads this when the window asks for a file name, so a test may set it after making
  // the window but before triggering the action.
  QString saveAnswer_;
  std::optional<QString> textAnswer_;

  // Windows made here use the same settings file and history, so a second one starts from what the
  // first left behind. The hooks capture this object, which must outlive the window.
  std::unique_ptr<MainWindow> MakeWindow(bool waitForRuns = true) {
    MainWindowSetup setup;
    setup.programDir = dir_->filePath("program");
    setup.settingsPath = dir_->filePath("settings.xml");
    setup.waitForRuns = waitForRuns;
    setup.useHistory = true;
    setup.hooks.showError = [this](QWidget*, const QString& text) { errors_ << text; };
    setup.hooks.chooseSaveFile = [this](QWidget*, const QString&, const QString&) {
      return saveAnswer_;
    };
    setup.hooks.askText = [this](QWidget*, const QString&, const QString&, const QString&) {
      return textAnswer_;
    };
    auto window = std::make_unique<MainWindow>(setup);
    window->show();
    return window;
  }

  // The view shows a sorting and filtering proxy, so a table row is not a model row. Tests map
  // between the two through this proxy.
  static QSortFilterProxyModel* Proxy(MainWindow& window) {
    return qobject_cast<QSortFilterProxyModel*>(window.TableView()->model());
  }

  static void OpenAndWait(MainWindow& window, const QString& folder) {
    window.OpenFolder(folder);
    // While the run is going on, the macro keeps the event loop turning, which the queued results
    // need to reach the table.
    QTRY_VERIFY_WITH_TIMEOUT(!window.FolderRunInProgress(), kRunBoundMs);
  }

  // Types a pack name into the table's pack cell of model row `row`, as the user does.
  static bool EditPack(MainWindow& window, int row, const QString& pack) {
    // Callers know the row from the model, while the edit has to enter through the proxy as it
    // does from the view. A row hidden by the filter has no proxy index, so the row must be
    // showing.
    QSortFilterProxyModel* proxy = Proxy(window);
    const QModelIndex cell =
        proxy->mapFromSource(proxy->sourceModel()->index(row, FlightTableModel::kPack));
    return proxy->setData(cell, pack, Qt::EditRole);
  }

  // The first table row (in the model's order) of a log with a flight and a content hash.
  static int FirstRecordedRow(const MainWindow& window) {
    const FlightTableModel& model = window.TableModel();
    for (int i = 0; i < model.rowCount(); ++i)
      if (!model.Row(i).hash.empty()) return i;
    // No row qualified. The caller must check for this before using the result as a row.
    return -1;
  }

 private slots:
  void initTestCase() {
    // On Unix the application object adopts the locale of the environment, where a decimal comma
    // would change how the C functions read and write numbers.
    std::setlocale(LC_NUMERIC, "C");
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The flight history goes to the test's folder, never to the user's.
    qputenv("XDG_DATA_HOME", dir_->filePath("data").toUtf8());
    examples_ = dir_->filePath("examples");
    QDir().mkpath(examples_);
    // Takes only the files directly in the folder, not its subfolders. A failed copy ends
    // initTestCase, and Qt Test then runs none of the tests.
    const QDir source(QStringLiteral(ZELVANA_EXAMPLES_DIR));
    for (const QString& name : source.entryList(QDir::Files))
      QVERIFY(QFile::copy(source.filePath(name), QDir(examples_).filePath(name)));
    mixed_ = dir_->filePath("mixed");
    zelvana::loggen::WriteMixedLogFolder(Local(mixed_), kMixedLogs);
  }
  void init() {
    errors_.clear();
    textAnswer_.reset();
  }
  // Work started by a test may still be on the global pool when the test function returns. Waiting
  // here keeps it from reaching into the shared folder during the next test.
  void cleanup() { QThreadPool::globalInstance()->waitForDone(); }
  void cleanupTestCase() { dir_.reset(); }

  void folderFillsTheTableAsTheBatchEngineDoes() {
    auto window = MakeWindow();
    QVERIFY(!window->findChild<QWidget*>("tablePanel")->isVisible());
    OpenAndWait(*window, examples_);
    QVERIFY(window->findChild<QWidget*>("tablePanel")->isVisible());
    QVERIFY(!window->statusBar()->isVisible() || window->statusBar()->currentMessage().size());

    // Analysing with the window's own options makes the two sets of rows comparable one by one.
    const auto expected = EngineRows(examples_, window->Options());
    const FlightTableModel& model = window->TableModel();
    // Checked before the loop, which indexes expected with the model's row numbers.
    QCOMPARE(model.rowCount(), static_cast<int>(expected.size()));
    QStringList verdicts;
    for (int i = 0; i < model.rowCount(); ++i) {
      QCOMPARE(model.Row(i).summary.file, expected[i].file);
      QCOMPARE(model.Row(i).summary.VerdictText(), expected[i].VerdictText());
      verdicts << QString::fromStdString(std::string(model.Row(i).summary.VerdictText()));
    }
    // The examples grade packs from good to waste.
    for (const char* verdict : {"Good", "Critical", "Waste!"})
      QVERIFY2(verdicts.contains(verdict), verdict);
    // The verdict cell has the lamp's colour.
    for (int i = 0; i < model.rowCount(); ++i)
      if (model.Row(i).summary.VerdictText() == "Critical")
        QCOMPARE(model.data(model.index(i, FlightTableModel::kVerdict), Qt::BackgroundRole)
                     .value<QColor>(),
                 QColor(Qt::red));
    QVERIFY(errors_.isEmpty());
  }

  void aDroppedFolderOpensAsAFolder() {
    auto window = MakeWindow();
    // The drag and drop events only point to this object and do not own it, so it must outlive
    // both.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(examples_)});
    const QPoint at(300, 300);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(window->CurrentLogFile().isEmpty());  // no log is opened by itself
    QTRY_VERIFY_WITH_TIMEOUT(!window->FolderRunInProgress(), kRunBoundMs);
    QCOMPARE(window->TableModel().rowCount(),
             static_cast<int>(EngineRows(examples_, window->Options()).size()));
  }

  void everyColumnSortsItsWay_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("date") << int(FlightTableModel::kDate) << false;
    QTest::newRow("file") << int(FlightTableModel::kFile) << false;
    QTest::newRow("vehicle") << int(FlightTableModel::kVehicle) << false;
    QTest::newRow("cells") << int(FlightTableModel::kCells) << true;
    QTest::newRow("flight time") << int(FlightTableModel::kFlightTime) << true;
    QTest::newRow("minimum voltage") << int(FlightTableModel::kMinimumVoltage) << true;
    // The cell shows a word but sorts by a number, so the order follows the grade and not the
    // alphabet. Descending order puts the worst pack first.
    QTest::newRow("verdict") << int(FlightTableModel::kVerdict) << true;
    QTest::newRow("resistance") << int(FlightTableModel::kResistance) << true;
    QTest::newRow("pack") << int(FlightTableModel::kPack) << false;
    QTest::newRow("health") << int(FlightTableModel::kHealth) << true;
  }
  void everyColumnSortsItsWay() {
    QFETCH(int, column);
    QFETCH(bool, numeric);
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    auto* proxy = Proxy(*window);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      window->TableView()->sortByColumn(column, order);
      // Sorting must neither drop nor add rows; the pairwise check below could not notice a
      // missing one.
      QCOMPARE(proxy->rowCount(), window->TableModel().rowCount());
      // Comparing neighbours is enough to prove the whole order. Equal values may stand next to
      // each other in both directions.
      for (int i = 1; i < proxy->rowCount(); ++i) {
        const QVariant a = proxy->index(i - 1, column).data(FlightTableModel::kSortRole);
        const QVariant b = proxy->index(i, column).data(FlightTableModel::kSortRole);
        QCOMPARE(a.typeId() == QMetaType::Double, numeric);
        const bool inOrder =
            numeric
                ? (order == Qt::AscendingOrder ? a.toDouble() <= b.toDouble()
                                               : a.toDouble() >= b.toDouble())
                : (order == Qt::AscendingOrder
                       ? QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) <= 0
                       : QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) >= 0);
        QVERIFY2(inOrder, qPrintable(a.toString() + " / " + b.toString()));
      }
    }
  }

  void filterMatchesAnyColumn() {
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    auto* filter = window->findChild<QLineEdit*>("filterBox");
    auto* proxy = Proxy(*window);
    filter->setText("critical");
    // The loop below would pass on an empty table. The filter is typed in lower case and the cells
    // read "Critical", so a match also shows that case is ignored.
    QVERIFY(proxy->rowCount() > 0);
    for (int i = 0; i < proxy->rowCount(); ++i)
      QCOMPARE(proxy->index(i, FlightTableModel::kVerdict).data().toString(), QString("Critical"));
    filter->setText("hubsan_flight");
    QCOMPARE(proxy->rowCount(), 1);
    QVERIFY(proxy->index(0, FlightTableModel::kFile).data().toString().contains("hubsan"));
    filter->clear();
    QCOMPARE(proxy->rowCount(), window->TableModel().rowCount());
  }

  void aSelectedRowShowsItsLogAsOpeningItAlone() {
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    QTableView* table = window->TableView();
    table->sortByColumn(FlightTableModel::kVerdict, Qt::DescendingOrder);  // worst first
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, FlightTableModel::kFile));
    // The window waits for its runs, so the log of the selected row has been analysed by the time
    // setCurrentIndex returns.
    QVERIFY(!window->RunInProgress());
    const QString shown = window->CurrentLogFile();
    QVERIFY(!shown.isEmpty());

    auto alone = MakeWindow();
    alone->OpenDroppedFiles({shown});
    // The results are compared here, before the arrow key further down makes the window show
    // another log.
    const AnalysisResult& a = window->Result();
    const AnalysisResult& b = alone->Result();
    QCOMPARE(window->windowTitle(), alone->windowTitle());
    QCOMPARE(a.protocol, b.protocol);
    QCOMPARE(a.verdictLamp.caption, b.verdictLamp.caption);
    QCOMPARE(a.verdictLamp.color, b.verdictLamp.color);
    // The sizes must agree before the loop, which uses one index for both series.
    QCOMPARE(a.chart.voltage.points.size(), b.chart.voltage.points.size());
    for (std::size_t i = 0; i < a.chart.voltage.points.size(); ++i) {
      QCOMPARE(a.chart.voltage.points[i].x, b.chart.voltage.points[i].x);
      QCOMPARE(a.chart.voltage.points[i].y, b.chart.voltage.points[i].y);
    }
    QCOMPARE(a.chart.capacity.points.size(), b.chart.capacity.points.size());
    QCOMPARE(window->findChild<QPlainTextEdit*>("protocolView")->toPlainText(),
             alone->findChild<QPlainTextEdit*>("protocolView")->toPlainText());
    QCOMPARE(window->windowTitle(), alone->windowTitle());

    // Arrow keys move through the flights.
    const int before = table->currentIndex().row();
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex().row(), before + 1);
    // The table is sorted by verdict, so its current row has to be mapped back before it can index
    // the model.
    const QModelIndex next = Proxy(*window)->mapToSource(table->currentIndex());
    QCOMPARE(window->CurrentLogFile(), window->TableModel().Row(next.row()).path);
    QVERIFY(errors_.isEmpty());
  }

  void exportWritesTheCommandLinesSummaryCsv() {
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    saveAnswer_ = dir_->filePath("table.csv");
    window->findChild<QAction*>("exportTableAction")->trigger();
    QFile file(saveAnswer_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::string expected = zelvana::CsvHeader();
    // Header and records are joined in the folder's order and compared as raw bytes, so a
    // different row order or line ending in the export fails too.
    for (const auto& row : EngineRows(examples_, window->Options()))
      expected += zelvana::CsvRecord(row);
    QCOMPARE(file.readAll().toStdString(), expected);
  }

  void aFailedLogIsOneErrorRow() {
    // A log that cannot be read to its end (here: gone by the time it is analysed) is one row
    // whose verdict cell says why.
    const QString folder = dir_->filePath("failing");
    WriteBytes(folder + "/good.csv", LegacyLog());
    const zelvana::BatchEntry gone{
        zelvana::BatchEntry::Kind::kLog, Local(folder + "/gone.csv"), 20000, {}, {}};
    // The file was never written, so reading it fails for every user, including root, for whom the
    // permission test below cannot show the error.
    const zelvana::BatchItem item = zelvana::AnalyseEntry(gone, {});
    QVERIFY(item.error.has_value());
    const auto summaries = zelvana::SummaryRows(item);
    QCOMPARE(summaries.size(), std::size_t{1});
    FlightTableModel model;
    zelvana::FlightRow row;
    row.summary = summaries.front();
    model.Append({row});
    const QModelIndex verdict = model.index(0, FlightTableModel::kVerdict);
    QCOMPARE(verdict.data().toString(), "Error: " + QString::fromStdString(*item.error));
    QCOMPARE(verdict.data(Qt::ToolTipRole).toString(), QString::fromStdString(*item.error));
    // An error row has no flight to which a pack name could belong, so its pack cell must not take
    // edits.
    QVERIFY(!(model.flags(model.index(0, FlightTableModel::kPack)) & Qt::ItemIsEditable));
  }

  void theHealthColumnShowsTheStateOfHealthElseTheCapacity() {
    struct Case {
      double capacity, health;
      const char* text;
    };
    const double none = zelvana::FlightRecord::kNoValue;
    // The health share wins when both values are given. Values are shown without decimals: 86.21
    // gives 86 %, 78.5 gives 79 %, and 4310.4 gives 4310 mAh. A share above 100 is not cut off.
    const Case cases[] = {
        {4310.4, 86.21, "86 %"}, {4310.4, none, "4310 mAh"}, {none, none, ""},
        {3900, 78.5, "79 %"},    {5200, none, "5200 mAh"},   {2000, 101.0, "101 %"},
    };
    FlightTableModel model;
    QVector<zelvana::FlightRow> rows;
    for (const Case& c : cases) {
      zelvana::FlightRow row;
      // The flight is optional in a summary and has to be created before its fields can be set.
      row.summary.flight.emplace();
      row.summary.flight->capacityMah = c.capacity;
      row.summary.flight->stateOfHealthPercent = c.health;
      rows.push_back(row);
    }
    model.Append(rows);
    QCOMPARE(
        model.headerData(FlightTableModel::kHealth, Qt::Horizontal, Qt::DisplayRole).toString(),
        QString("Health"));
    for (int i = 0; i < model.rowCount(); ++i)
      QCOMPARE(model.index(i, FlightTableModel::kHealth).data().toString(),
               QString::fromUtf8(cases[i].text));
    // The cell shows only 86 % for this row, so the tooltip is where the capacity has to remain
    // readable.
    QVERIFY(model.index(0, FlightTableModel::kHealth)
                .data(Qt::ToolTipRole)
                .toString()
                .contains("4310 mAh"));
    QVERIFY(model.index(2, FlightTableModel::kHealth).data(Qt::ToolTipRole).isNull());
    // Sorted: neither first, then the capacities alone, then the shares.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(FlightTableModel::kSortRole);
    proxy.sort(FlightTableModel::kHealth);
    QStringList order;
    for (int i = 0; i < proxy.rowCount(); ++i)
      order << proxy.index(i, FlightTableModel::kHealth).data().toString();
    // Plain numeric order would put 101 % before 4310 mAh. The sort role ranks every capacity
    // below every share and orders by number within each group.
    QCOMPARE(order, (QStringList{"", "4310 mAh", "5200 mAh", "79 %", "86 %", "101 %"}));
  }

  void aHeaderStateSavedBeforeTheHealthColumnKeepsItsColumns() {
    // A state of the table's nine columns before the health column came.
    QStandardItemModel old(0, FlightTableModel::kHealth);
    QTableView oldTable;
    // The old model has kHealth columns with the indexes 0 to kHealth - 1, so the health column is
    // the first one that its saved state does not know.
    oldTable.setModel(&old);
    // A width of 155 and the move to the front are two marks by which the restored state can be
    // recognised below.
    oldTable.horizontalHeader()->resizeSection(FlightTableModel::kPack, 155);
    oldTable.horizontalHeader()->moveSection(FlightTableModel::kPack, 0);
    const QByteArray state = oldTable.horizontalHeader()->saveState();

    QTableView table;
    FlightTableModel model;
    // The model has to be set first, so that the header already has its full set of sections when
    // the shorter state arrives.
    table.setModel(&model);
    QVERIFY(table.horizontalHeader()->restoreState(state));
    QHeaderView* header = table.horizontalHeader();
    // Restoring must not shrink the header to the saved count. The section missing from the state
    // has to be there, visible and wider than 20 pixels.
    QCOMPARE(header->count(), static_cast<int>(FlightTableModel::kColumnCount));
    QCOMPARE(header->sectionSize(FlightTableModel::kPack), 155);
    QCOMPARE(header->visualIndex(FlightTableModel::kPack), 0);
    QVERIFY(!header->isSectionHidden(FlightTableModel::kHealth));
    QVERIFY(header->sectionSize(FlightTableModel::kHealth) > 20);
  }

  void aNewTableShowsTheHealthBeforeThePack() {
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    QHeaderView* header = window->TableView()->horizontalHeader();
    // In the model the health column comes after the pack, so this order can only come from moving
    // the section in the header. Visual indexes are therefore what counts.
    QCOMPARE(header->visualIndex(FlightTableModel::kHealth) + 1,
             header->visualIndex(FlightTableModel::kPack));
  }

  void anUnreadableFileInAFolderIsAnErrorRow() {
    // Only where permissions hold: root reads every file.
    const QString folder = dir_->filePath("unreadable");
    WriteBytes(folder + "/good.csv", LegacyLog());
    const QString locked = folder + "/locked.csv";
    WriteBytes(locked, LegacyLog());
    // An empty set of permissions takes away all access, the owner's included.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Tried by opening the file rather than by asking for the user, so it holds for whatever lets
    // this process read it.
    const bool rootReads = QFile(locked).open(QIODevice::ReadOnly);
    auto window = MakeWindow();
    window->OpenCommandLine({folder});  // a folder alone opens the folder view
    QTRY_VERIFY_WITH_TIMEOUT(!window->FolderRunInProgress(), kRunBoundMs);
    // Given back before the row checks, since a failing check leaves the function at once and the
    // file would stay locked.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const FlightTableModel& shown = window->TableModel();
    // The locked file must have a row whether or not it could be read, so the count and names are
    // checked before the skip. Only the error text depends on the permissions.
    QCOMPARE(shown.rowCount(), 2);
    QCOMPARE(shown.Row(0).displayName, QString("good.csv"));
    QCOMPARE(shown.Row(1).displayName, QString("locked.csv"));
    if (rootReads) QSKIP("running as root: every file can be read");
    QVERIFY(!shown.Row(1).summary.error.empty());
    QVERIFY(
        shown.data(shown.index(1, FlightTableModel::kVerdict)).toString().startsWith("Error: "));
  }

  void eventLoopKeepsServingDuringAFolderRun() {
    auto window = MakeWindow(false);
    window->OpenFolder(mixed_);
    // The window was made not to wait, so the run is still going when OpenFolder returns, and the
    // progress widgets can be checked.
    QVERIFY(window->FolderRunInProgress());
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(window->findChild<QProgressBar*>("folderProgress")->isVisible());
    QVERIFY(window->findChild<QPushButton*>("cancelButton")->isVisible());
    int ticksDuringRun = 0;
    int rowsSeenDuringRun = 0;
    QTimer timer;
    // An interval of zero fires whenever the event loop has worked off its other events. Ticks
    // during the run therefore show that the loop was not blocked.
    timer.setInterval(0);
    // The lambda writes to the locals above by reference. The timer is declared after them and so
    // is destroyed first.
    connect(&timer, &QTimer::timeout, [&] {
      // Ticks after the end of the run would say nothing about the loop during it.
      if (!window->FolderRunInProgress()) return;
      ++ticksDuringRun;
      rowsSeenDuringRun = std::max(rowsSeenDuringRun, window->TableModel().rowCount());
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!window->FolderRunInProgress(), kRunBoundMs);
    timer.stop();
    QVERIFY(ticksDuringRun > 0);
    QVERIFY(rowsSeenDuringRun > 0);  // rows came while the run went on
    QCOMPARE(window->TableModel().rowCount(),
             static_cast<int>(EngineRows(mixed_, window->Options()).size()));
    QVERIFY(!window->statusBar()->isVisible());
  }

  void cancelStopsALargeFolderRun() {
    auto window = MakeWindow(false);
    window->OpenFolder(mixed_);
    // Cancelled at once: waiting for a first row let a fast machine finish the whole folder
    // before the click (the rows come back in order, many at a time).
    QVERIFY(window->FolderRunInProgress());
    QTest::mouseClick(window->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QVERIFY(!window->FolderRunInProgress());
    // Counted before any further events are handled, as the reference for the check that nothing
    // arrives later.
    const int rows = window->TableModel().rowCount();
    QElapsedTimer clock;
    clock.start();
    // Cancel ends the run for the window at once, while the worker may still be busy with a log.
    // This waits for the worker itself.
    window->WaitForFolderRun();
    QVERIFY2(clock.elapsed() < 60000, "the worker did not stop");
    // Delivers whatever the worker had queued before it stopped; without this step a late row
    // would go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(window->TableModel().rowCount(), rows);  // nothing arrives after Cancel
    // Fewer logs than the folder holds (a log that changed packs has a row for each pack).
    QSet<QString> logs;
    for (int row = 0; row < rows; ++row) logs.insert(window->TableModel().Row(row).path);
    QVERIFY(logs.size() < kMixedLogs);
    QVERIFY(window->statusBar()->currentMessage().contains("cancelled"));
  }

  void closingDuringAFolderRunIsClean() {
    auto window = MakeWindow(false);
    window->OpenFolder(mixed_);
    QVERIFY(window->FolderRunInProgress());
    window->close();
    QVERIFY(!window->FolderRunInProgress());
    // The events handled after this would bring up a result that was still queued for the
    // destroyed window.
    window.reset();
    QCoreApplication::processEvents();
    QVERIFY(errors_.isEmpty());
    // The settings were written whole.
    QVERIFY(zelvana::ReadSettingsFile(dir_->filePath("settings.xml")).has_value());
  }

  void packEditsPersistInTheHistory() {
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    const int row = FirstRecordedRow(*window);
    QVERIFY(row >= 0);
    // A copy and not a reference, because the window is destroyed below while the hash and segment
    // are still needed.
    const zelvana::FlightRow flight = window->TableModel().Row(row);
    QVERIFY(EditPack(*window, row, "Pack 7"));
    // The name is stored by a task on the pool. The test first waits for the task and then lets
    // the window handle what it sent back; the other order could miss it.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // Opens the history separately from the window, so the name found here must really have been
    // stored and not just kept in the table.
    const auto history = zelvana::OpenFlightHistory(zelvana::DefaultHistoryPath());
    QVERIFY(zelvana::DefaultHistoryPath().starts_with(Local(dir_->filePath("data"))));
    bool found = false;
    // A log can hold several flights, told apart by segment. A summary without a segment stands
    // for the log's only flight, which is stored as segment 1.
    for (const auto& stored : history->LogFlights(flight.hash))
      if (stored.flight.segment == flight.summary.Segment().value_or(1)) {
        QCOMPARE(stored.pack, std::string("Pack 7"));
        found = true;
      }
    QVERIFY(found);

    // A new window shows the stored name; the action names the packs of selected flights.
    window.reset();
    window = MakeWindow();
    OpenAndWait(*window, examples_);
    QCOMPARE(window->TableModel().Row(row).pack, QString("Pack 7"));
    QTableView* table = window->TableView();
    // Column -1 takes the sorting away, so that table rows equal model rows again and selectRow
    // can use the model's row number.
    table->sortByColumn(-1, Qt::AscendingOrder);
    Proxy(*window)->sort(-1);
    table->selectRow(row);
    textAnswer_ = QString("Pack 8");
    window->findChild<QAction*>("setPackAction")->trigger();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(window->TableModel().Row(row).pack, QString("Pack 8"));
    QCOMPARE(history->LogFlights(flight.hash).front().pack, std::string("Pack 8"));
  }

  void aPackWhoseTrendCrossesTheLimitIsFlagged() {
    // Three earlier flights of pack "Worn" with a rising resistance, then the example's flight.
    const auto history = zelvana::OpenFlightHistory(zelvana::DefaultHistoryPath());
    // The resistance rises by 2 milliohms every five days. The example's flight has to continue
    // this rise for the pack to be flagged.
    const double days[] = {43600.5, 43605.5, 43610.5};
    const double milliohms[] = {10.0, 12.0, 14.0};
    for (int i = 0; i < 3; ++i) {
      AnalysisResult result;
      zelvana::FlightRecord flight;
      flight.cells = 4;
      flight.begin = days[i];
      flight.end = days[i] + 0.01;
      flight.flightSeconds = 600;
      flight.dischargeSeconds = 500;
      flight.verdict = {zelvana::Verdict::kGood};
      flight.resistanceMilliohm = milliohms[i];
      result.flights.push_back(flight);
      // Sixty-four characters are the length of a SHA-256 in hex. A different letter for each
      // flight (a, b, c) keeps the three records apart.
      const std::string hash(64, static_cast<char>('a' + i));
      history->Record(hash, "earlier.csv", zelvana::LogFormat::kLegacyCsv, result);
      QVERIFY(history->SetPack(hash, 1, "Worn"));
    }
    const QString log = QDir(examples_).filePath("legacy_good.csv");
    AnalysisResult direct;
    zelvana::AnalyseFile({}, direct, Local(log));
    // Guards the example itself: with more than one flight, or a resistance of 14.0 or less, the
    // rising series would not carry on into this log.
    QVERIFY(direct.flights.size() == 1 && direct.flights[0].resistanceMilliohm > 14.0);
    // The folder run keys the log by the same content hash, which is how the name set here reaches
    // the right table row.
    const std::string hash = zelvana::Sha256FileHex(Local(log));
    history->Record(hash, "legacy_good.csv", zelvana::LogFormat::kLegacyCsv, direct);
    QVERIFY(history->SetPack(hash, 1, "Worn"));

    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    const FlightTableModel& model = window->TableModel();
    int flagged = 0;
    for (int i = 0; i < model.rowCount(); ++i) {
      const QModelIndex pack = model.index(i, FlightTableModel::kPack);
      // The hash picks out the one expected row. Both comparisons then work in two directions:
      // that row must have the name and the flag, and no other row may.
      const bool worn = model.Row(i).hash == hash;
      QCOMPARE(model.data(pack, Qt::DisplayRole).toString() == "Worn", worn);
      QCOMPARE(!model.data(pack, Qt::DecorationRole).isNull(), worn);
      if (worn) {
        QVERIFY2(model.data(pack, Qt::ToolTipRole).toString().contains("Resistance up"),
                 qPrintable(model.data(pack, Qt::ToolTipRole).toString()));
        ++flagged;
      }
    }
    // Makes sure that the loop met the row at all, since it would also pass if the hash were
    // missing from the table.
    QCOMPARE(flagged, 1);

    // Named another pack, the flight loses the flag.
    int row = 0;
    while (model.Row(row).hash != hash) ++row;
    QVERIFY(EditPack(*window, row, "Fresh"));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(model.data(model.index(row, FlightTableModel::kPack), Qt::DecorationRole).isNull());
  }

  // A log opened alone and the same log in a folder are recorded under the SHA-256 of the bytes
  // that their runs analysed, with the file's own name.
  void bothRunsKeyALogByTheBytesTheyAnalysed() {
    const QString folder = dir_->filePath("keyed");
    QDir().mkpath(folder);
    const QString log = QDir(folder).filePath("keyed.csv");
    // Same bytes as an example but a name of its own, so the key and the stored file name can be
    // told apart.
    QVERIFY(QFile::copy(QDir(examples_).filePath("legacy_good.csv"), log));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Hashes the bytes read here, independently of what the window computes, so the lookup below
    // succeeds only if the run used the same key.
    const std::string hash = zelvana::Sha256Hex(file.readAll().toStdString());
    const auto history = zelvana::OpenFlightHistory(zelvana::DefaultHistoryPath());

    // The content may have been recorded before under another name: the name shows this run's.
    auto window = MakeWindow();
    window->OpenCommandLine({log});
    QVERIFY(!window->Result().flights.empty());
    const auto stored = history->LogFlights(hash);
    QCOMPARE(stored.size(), window->Result().flights.size());
    QCOMPARE(stored.front().fileName, std::string("keyed.csv"));

    // The same window now analyses the log as part of a folder, and that path must arrive at the
    // same hash.
    OpenAndWait(*window, folder);
    QCOMPARE(window->TableModel().rowCount(), 1);
    QCOMPARE(window->TableModel().Row(0).hash, hash);
    QVERIFY(errors_.isEmpty());
  }

  void aHistoryThatCannotBeOpenedLeavesTheAnalysis() {
    // The history's folder would have to be where a file is.
    WriteBytes(dir_->filePath("blocker"), "a file where a folder should be");
    // A path below a plain file cannot be created by any user, root included. The settings have to
    // be in place before the window is made.
    WriteBytes(
        dir_->filePath("settings.xml"),
        "<zelvana><History Url=\"" + Local(dir_->filePath("blocker/h.sqlite")) + "\"/></zelvana>");
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    QVERIFY(window->TableModel().rowCount() > 0);
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(window->statusBar()->currentMessage().contains("history"));
    QVERIFY(errors_.isEmpty());
    // Windows of later tests read the same settings file and would otherwise get this history path
    // too.
    QFile::remove(dir_->filePath("settings.xml"));
  }

  void tableVisibilityAndLastFolderSurviveARestart() {
    {
      // The inner scope destroys the first window before the settings are read and the second one
      // is made.
      auto window = MakeWindow();
      OpenAndWait(*window, examples_);
      window->findChild<QAction*>("tableVisibleAction")->trigger();  // hide
      QVERIFY(!window->findChild<QWidget*>("tablePanel")->isVisible());
      window->close();
    }
    const auto kept = zelvana::ReadSettingsFile(dir_->filePath("settings.xml"));
    QVERIFY(kept.has_value());
    // A stored false differs from an empty optional, which would mean that the choice was not
    // saved.
    QCOMPARE(kept->tableVisible, std::optional<bool>(false));
    QCOMPARE(kept->lastFolder, std::optional<QString>(QFileInfo(examples_).absoluteFilePath()));
    auto window = MakeWindow();
    OpenAndWait(*window, examples_);
    // Opening a folder shows the panel when nothing is stored, as the first test checks. Here the
    // hidden state from the settings has to win over that.
    QVERIFY(!window->findChild<QWidget*>("tablePanel")->isVisible());
    QFile::remove(dir_->filePath("settings.xml"));
  }
};

// Supplies a main with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(FolderViewTest)
#include "folder_view_test.moc"
