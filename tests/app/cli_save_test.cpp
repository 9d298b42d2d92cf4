// zelvana-cli --save and --png against the window's File > Save: the same text and the same
// chart image, for the same log.
#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "analysis/saved_files.h"
#include "app/main_window.h"
#include "app_test_util.h"
#include "chart/chart_png_module.h"
#include "chart/chart_view.h"
#include "cli_runner.h"

using zelvana::MainWindow;
using zelvana::MainWindowSetup;
using namespace zelvana::testing;

class CliSaveTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  std::unique_ptr<MainWindow> MakeWindow(const QString& answer) {
    MainWindowSetup setup;
    setup.programDir = dir_->path();
    setup.waitForRuns = true;  // each command's run has ended when the command returns
    setup.hooks.chooseFile = [answer](QWidget*, const QString&, const QString&) { return answer; };
    setup.hooks.showError = [](QWidget*, const QString& text) {
      QFAIL(qPrintable("error box: " + text));
    };
    auto window = std::make_unique<MainWindow>(setup);
    window->show();
    return window;
  }

  static QByteArray ReadAndRemove(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return "<missing " + fileName.toUtf8() + ">";
    const QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
  }

 private slots:
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }

  void cliSavesTheWindowsTextAndChart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    QTest::newRow("legacy") << "Flight.v2/Telemetry_00012.csv" << 0;
    QTest::newRow("mavlink") << "tlogs/flight" << 1;
    QTest::newRow("odd name") << "odd \"name\", with\nbreak.csv" << 0;
    QTest::newRow("pack change") << "change.csv" << 2;
  }

  void cliSavesTheWindowsTextAndChart() {
    QFETCH(QString, name);
    QFETCH(int, family);
    std::string bytes;
    if (family == 1) {
      bytes = MavlinkLog();
    } else if (family == 2) {
      zelvana::loggen::LegacyScenario scenario;
      scenario.flights = {{}, {}};
      bytes = zelvana::loggen::GenerateLegacyLog(scenario);
    } else {
      bytes = LegacyLog();
    }
    const QString log = dir_->filePath(name);
    WriteBytes(log, bytes);
    const QString base = QString::fromStdString(zelvana::SaveBaseName(log.toStdString()));

    const CliResult cli =
        RunCli({"--save", "--png", log.toStdString()}, dir_->path().toStdString());
    QCOMPARE(cli.exitCode, 0);
    // Both write through the one atomic writer: a new file gets the same permissions.
    const QFileDevice::Permissions cliPermissions = QFile::permissions(base + "BT.txt");
    const QByteArray cliText = ReadAndRemove(base + "BT.txt");
    const QImage cliImage(base + "BT.png");
    QFile::remove(base + "BT.png");

    auto window = MakeWindow(log);
    window->ChooseAndOpenLog();
    QCoreApplication::processEvents();  // the layout settles once the busy bar is gone
    window->SaveResults();
    QCOMPARE(QFile::permissions(base + "BT.txt"), cliPermissions);
    QCOMPARE(cliText, ReadAndRemove(base + "BT.txt"));
    // The window's chart at its designed size is the image the command line draws.
    const QImage windowImage(base + "BT.png");
    QCOMPARE(cliImage.size(), windowImage.size());
    QCOMPARE(cliImage.size(), QSize(zelvana::kChartPngWidth, zelvana::kChartPngHeight));
    QVERIFY(cliImage.convertToFormat(QImage::Format_RGB32) ==
            windowImage.convertToFormat(QImage::Format_RGB32));
  }

  // The save text of the core follows what the window's text field makes of the protocol.
  void savedTextFollowsTheTextField() {
    QPlainTextEdit field;
    const std::string lines[] = {
        "a\xFF"
        "b",
        "a\xE2\x82"
        "b",
        "\xED\xA0\x80x",
        "\xC0\xAFx",
        "\xF4\x90\x80\x80x",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98\x80",
        "a\rb",
        "a\r\nb",
        "a\xE2\x80\xA8"
        "b",
        "a\xE2\x80\xA9"
        "b",
        "\xEF\xB7\x90\xEF\xB7\x91",
        "a\xC2\xA0"
        "b",
        "\xEF\xBB\xBF\xEF\xBB\xBFx",
        "x\xEF\xBB\xBFy",
        "a\tb\x01\x1f",
        "\xEF\xBF\xBE\xEF\xBF\xBF",
        "",
    };
    for (const std::string& line : lines) {
      // The line alone (its start is the text's start) and between two others.
      for (const std::vector<std::string>& protocol :
           {std::vector<std::string>{line}, std::vector<std::string>{"first", line, "last"}}) {
        zelvana::AnalysisResult result;
        result.protocol = protocol;
        QStringList texts;
        for (const std::string& each : protocol) texts << QString::fromStdString(each);
        field.setPlainText(texts.join('\n'));
        QByteArray shown = field.toPlainText().toUtf8();
        if (!shown.isEmpty()) shown += '\n';
        QCOMPARE(QByteArray::fromStdString(zelvana::SavedProtocolText(result)), shown);
      }
    }
  }
};

QTEST_MAIN(CliSaveTest)
#include "cli_save_test.moc"
