// Analysis runs off the user-interface thread: the window keeps serving events while a large
// log is analysed, shows the same result as a direct run, shows only the latest of two runs,
// opens the file named on the command line and closes cleanly during a run.
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <clocale>
#include <memory>

#include "analysis/analyse_file.h"
#include "app/main_window.h"
#include "app_test_util.h"

using zelvana::AnalysisResult;
using zelvana::MainWindow;
using zelvana::MainWindowSetup;
using namespace zelvana::testing;

namespace {

// Large enough that its run outlasts many passes of the event loop.
constexpr std::size_t kLargeLogBytes = 24u << 20;

// The longest a run may take before the test gives up (a bound, not a measurement).
constexpr int kRunBoundMs = 300000;

}  // namespace

class BackgroundRunTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QStringList errors_;
  QString largeLog_;

  std::unique_ptr<MainWindow> MakeWindow() {
    MainWindowSetup setup;
    setup.programDir = dir_->filePath("program");
    setup.hooks.showError = [this](QWidget*, const QString& text) { errors_ << text; };
    auto window = std::make_unique<MainWindow>(setup);
    window->show();
    return window;
  }

  QString LogFile(const QString& name, const std::string& bytes) {
    const QString path = dir_->filePath(name);
    WriteBytes(path, bytes);
    return path;
  }

  static QString Protocol(MainWindow& window) {
    return window.findChild<QPlainTextEdit*>("protocolView")->toPlainText();
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    largeLog_ = LogFile("Large.csv", zelvana::loggen::GenerateLargeLegacyLog(kLargeLogBytes));
  }
  void init() { errors_.clear(); }
  // No run of one test may reach into the next.
  void cleanup() { QThreadPool::globalInstance()->waitForDone(); }
  void cleanupTestCase() { dir_.reset(); }

  void eventLoopKeepsServingDuringALongRun() {
    auto window = MakeWindow();
    window->OpenDroppedFiles({largeLog_});
    // The command returns at once with the run going and the busy bar shown.
    QVERIFY(window->RunInProgress());
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(window->findChild<QProgressBar*>("runProgress")->isVisible());
    QVERIFY(window->findChild<QLabel*>("runLabel")->text().contains("Large.csv"));

    int ticksDuringRun = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] {
      if (window->RunInProgress()) ++ticksDuringRun;
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!window->RunInProgress(), kRunBoundMs);
    timer.stop();
    QVERIFY(ticksDuringRun > 0);

    QVERIFY(errors_.isEmpty());
    QVERIFY(!window->statusBar()->isVisible());
    QCOMPARE(window->CurrentLogFile(), largeLog_);
    QCOMPARE(Protocol(*window).split('\n').value(0), largeLog_);
    QVERIFY(window->Result().verdictLamp.color.has_value());
  }

  void backgroundResultEqualsTheDirectRun_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mavlink");
    QTest::newRow("legacy log") << "Telemetry.csv" << false;
    QTest::newRow("MAVLink log") << "flight.tlog" << true;
  }
  void backgroundResultEqualsTheDirectRun() {
    QFETCH(QString, name);
    QFETCH(bool, mavlink);
    const QString log = LogFile(name, mavlink ? MavlinkLog() : LegacyLog());
    auto window = MakeWindow();
    window->OpenDroppedFiles({log});
    window->WaitForRun();
    QVERIFY(!window->RunInProgress());

    AnalysisResult direct;
    zelvana::AnalyseFile(window->Options(), direct, QFile::encodeName(log).toStdString());
    const AnalysisResult& shown = window->Result();
    QCOMPARE(shown.protocol, direct.protocol);
    QCOMPARE(shown.verdictLamp.caption, direct.verdictLamp.caption);
    QCOMPARE(shown.verdictLamp.color, direct.verdictLamp.color);
    QCOMPARE(shown.capacityFromLog, direct.capacityFromLog);
    QCOMPARE(shown.capacityAlwaysShown, direct.capacityAlwaysShown);
    QCOMPARE(shown.vehicle, direct.vehicle);
    QCOMPARE(shown.flights.size(), direct.flights.size());
    QCOMPARE(shown.chart.voltage.points.size(), direct.chart.voltage.points.size());
    for (std::size_t i = 0; i < direct.chart.voltage.points.size(); ++i) {
      QCOMPARE(shown.chart.voltage.points[i].x, direct.chart.voltage.points[i].x);
      QCOMPARE(shown.chart.voltage.points[i].y, direct.chart.voltage.points[i].y);
    }
    QCOMPARE(shown.chart.capacity.points.size(), direct.chart.capacity.points.size());
    QCOMPARE(window->windowTitle(), "Zelvana  " + QFileInfo(log).fileName());
    QCOMPARE(Protocol(*window).split('\n').value(0), log);
  }

  void aNewRunDiscardsTheOlderOne() {
    const QString small = LogFile("Small.csv", LegacyLog());
    auto window = MakeWindow();
    window->OpenDroppedFiles({largeLog_});
    window->OpenDroppedFiles({small});
    window->WaitForRun();
    const QString shown = Protocol(*window);
    QCOMPARE(shown.split('\n').value(0), small);
    // The large log's run ends later and is dropped.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(Protocol(*window), shown);
    QCOMPARE(window->CurrentLogFile(), small);
    QVERIFY(!window->RunInProgress());
  }

  void commandLineOpensTheFirstFileAndPassesOverFolders() {
    const QString first = LogFile("a/First.csv", LegacyLog());
    const QString second = LogFile("b/Second.csv", LegacyLog(2));
    auto window = MakeWindow();
    const QString manual = Protocol(*window);

    // A folder alone goes to the folder view: no single log is opened.
    window->OpenCommandLine({dir_->path()});
    QVERIFY(!window->RunInProgress());
    QVERIFY(window->CurrentLogFile().isEmpty());
    QCOMPARE(Protocol(*window), manual);

    window->OpenCommandLine({dir_->filePath("a"), first, second});
    window->WaitForRun();
    QCOMPARE(window->CurrentLogFile(), first);
    QCOMPARE(Protocol(*window).split('\n').value(0), first);
    QCOMPARE(window->windowTitle(), QString("Zelvana  First.csv"));
    QVERIFY(errors_.isEmpty());

    // A path that does not exist is reported in the protocol, as Open reports it.
    window->OpenCommandLine({dir_->filePath("missing.csv")});
    window->WaitForRun();
    QCOMPARE(window->CurrentLogFile(), dir_->filePath("missing.csv"));
    QCOMPARE(Protocol(*window).split('\n').value(0), dir_->filePath("missing.csv"));
    QVERIFY(Protocol(*window).contains("Insufficient data"));
  }

  void closingDuringARunIsClean() {
    auto window = MakeWindow();
    window->OpenDroppedFiles({largeLog_});
    QVERIFY(window->RunInProgress());
    window->close();
    window.reset();
    // The run ends with the window gone; nothing of it arrives anywhere.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(errors_.isEmpty());
  }
};

QTEST_MAIN(BackgroundRunTest)
#include "background_run_test.moc"
