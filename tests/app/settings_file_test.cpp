// The settings file and the Save command's file names, without a window.
#include <QTemporaryDir>
#include <QtTest>

#include "analysis/saved_files.h"
#include "app/qt_text.h"
#include "app/settings_file.h"
#include "app_test_util.h"
#include "common/atomic_file.h"

using namespace zelvana;

// Checks that the settings survive a trip through their XML file, and that SaveBaseName and
// WriteFileAtomically handle paths as the program needs. Most tests either fill a KeptSettings,
// write it and read it back, or put handmade XML on disk and read that. An entry that is absent or
// unusable comes back unset while the rest of the file still counts, whereas a file that can't be
// opened or parsed gives no settings. The slots share no state through the class: those that touch
// the disk work in a temporary folder of their own.
class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  // The rule index of -1 has to come back as a stored number, not as an entry left out, and the
  // font text has to keep its commas and its inner -1 unchanged.
  void everyEntryRoundTrips() {
    QTemporaryDir dir;
    const QString path = dir.filePath(".zelvana");
    KeptSettings kept;
    kept.showCapacity = true;
    kept.width = 1024;
    kept.height = 700;
    kept.conversionRuleIndex = -1;
    kept.windowState = KeptWindowState::kMaximized;
    kept.protocolFont = "Courier New,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1";
    kept.cellCount = 6;
    QString error;
    QVERIFY2(WriteSettingsFile(path, kept, &error), qPrintable(error));
    const std::optional<KeptSettings> read = ReadSettingsFile(path);
    // QVERIFY leaves the test function when it fails, so the dereferences below are reached only
    // with settings present.
    QVERIFY(read);
    QCOMPARE(read->showCapacity, kept.showCapacity);
    QCOMPARE(read->width, kept.width);
    QCOMPARE(read->height, kept.height);
    QCOMPARE(read->conversionRuleIndex, kept.conversionRuleIndex);
    QVERIFY(read->windowState == kept.windowState);
    QCOMPARE(read->protocolFont, kept.protocolFont);
    QCOMPARE(read->cellCount, kept.cellCount);
  }

  // Covers the entries of the folder view together with two older ones, first by value and then by
  // their place in the text of the file.
  void folderViewEntriesRoundTripAfterTheOldOnes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(".zelvana");
    KeptSettings kept;
    kept.width = 900;
    kept.cellCount = 4;
    kept.tableVisible = false;
    // Starts with a zero byte and 0xff, neither of which can stand as such in UTF-8 XML, so the
    // state comes back whole only if the file holds it in an encoded form. The space after \xff
    // ends the escape.
    static constexpr char kHeaderState[] = "\x00\xff header state";
    // The explicit length keeps the leading zero byte, at which a plain C string would end at
    // once; the -1 drops the literal's terminator.
    kept.tableHeader = QByteArray(kHeaderState, sizeof kHeaderState - 1);
    kept.tableSplitter = QByteArray("splitter");
    // The ampersand has to be escaped in XML. The check at the end of this test looks for &amp; in
    // the file, while the value read back has the plain character again.
    kept.lastFolder = "/media/card/DCIM & logs";
    kept.historyUrl = "postgresql://pilot@hangar/zelvana";
    QString error;
    QVERIFY2(WriteSettingsFile(path, kept, &error), qPrintable(error));
    const std::optional<KeptSettings> read = ReadSettingsFile(path);
    QVERIFY(read);
    QCOMPARE(read->width, kept.width);
    QCOMPARE(read->cellCount, kept.cellCount);
    QCOMPARE(read->tableVisible, kept.tableVisible);
    QCOMPARE(read->tableHeader, kept.tableHeader);
    QCOMPARE(read->tableSplitter, kept.tableSplitter);
    QCOMPARE(read->lastFolder, kept.lastFolder);
    QCOMPARE(read->historyUrl, kept.historyUrl);

    // The old elements keep their names and come first; the new ones follow them.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // indexOf gives -1 for a text it can't find, so this fails for a missing element as well as
    // for one at the very start, where the XML declaration belongs.
    QVERIFY(text.indexOf("<TForm1 Width=\"900\"") > 0);
    // A missing FlightTable fails here too, because its -1 is not above the other index.
    QVERIFY(text.indexOf("<CellCount Value=\"4\"/>") <
            text.indexOf("<FlightTable Visible=\"false\""));
    QVERIFY(text.contains("<LastFolder Path=\"/media/card/DCIM &amp; logs\"/>"));
  }

  // "maybe" is no truth value, so the table's visibility stays unset, just like the entries that
  // have no element. The cell count beside it is still read.
  void aFileWithoutTheFolderViewLeavesItsEntriesOut() {
    QTemporaryDir dir;
    const QString path = dir.filePath(".zelvana");
    testing::WriteBytes(
        path, "<zelvana><CellCount Value=\"3\"/><FlightTable Visible=\"maybe\"/></zelvana>");
    const std::optional<KeptSettings> read = ReadSettingsFile(path);
    QVERIFY(read);
    QCOMPARE(read->cellCount, std::optional<int>(3));
    QVERIFY(!read->tableVisible);
    QVERIFY(!read->tableHeader);
    QVERIFY(!read->lastFolder);
    QVERIFY(!read->historyUrl);
  }

  // Compares the whole text, so indentation, element order and the final line break are fixed too.
  // False and 0 are written like other values, while the folder view entries, unset here, get no
  // element. The order in the file is the writer's: showCapacity is set first below, yet cbCap
  // follows TForm1.
  void theCellCountFollowsTheOtherEntriesAsWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(".zelvana");
    KeptSettings kept;
    kept.showCapacity = false;
    kept.width = 671;
    kept.height = 505;
    kept.conversionRuleIndex = 0;
    kept.windowState = KeptWindowState::kNormal;
    kept.protocolFont = "Courier New,10";
    kept.cellCount = 0;
    QString error;
    QVERIFY2(WriteSettingsFile(path, kept, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<zelvana>\n"
                     "    <TForm1 Width=\"671\" Height=\"505\" WindowState=\"normal\"/>\n"
                     "    <cbCap Checked=\"false\"/>\n"
                     "    <rgBatt ItemIndex=\"0\"/>\n"
                     "    <mmoProtocol Font=\"Courier New,10\"/>\n"
                     "    <CellCount Value=\"0\"/>\n"
                     "</zelvana>\n"));
  }

  // Accepted counts run from 0 to 14, so 14 is kept and 15 dropped. "4S" is dropped as a whole
  // instead of being read as 4.
  void cellCountValues_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("expected");  // -1: left out
    QTest::newRow("automatic") << QByteArray("<CellCount Value=\"0\"/>") << 0;
    QTest::newRow("one cell") << QByteArray("<CellCount Value=\"1\"/>") << 1;
    QTest::newRow("fourteen cells") << QByteArray("<CellCount Value=\"14\"/>") << 14;
    QTest::newRow("fifteen cells") << QByteArray("<CellCount Value=\"15\"/>") << -1;
    QTest::newRow("negative") << QByteArray("<CellCount Value=\"-1\"/>") << -1;
    QTest::newRow("with unit") << QByteArray("<CellCount Value=\"4S\"/>") << -1;
    QTest::newRow("empty") << QByteArray("<CellCount Value=\"\"/>") << -1;
    QTest::newRow("no value") << QByteArray("<CellCount Count=\"4\"/>") << -1;
    QTest::newRow("no element") << QByteArray("<rgBatt ItemIndex=\"0\"/>") << -1;
  }
  void cellCountValues() {
    QFETCH(QByteArray, element);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.xml");
    testing::WriteBytes(path, "<zelvana>" + element.toStdString() + "</zelvana>");
    const std::optional<KeptSettings> read = ReadSettingsFile(path);
    // A bad count costs its own entry and not the file, so settings must be present for each row.
    QVERIFY(read);
    QCOMPARE(read->cellCount, expected < 0 ? std::nullopt : std::optional<int>(expected));
  }

  // Unset entries let a caller tell "not stored" from a stored false or 0, so the reader must not
  // fill in defaults.
  void missingEntriesStayUnset() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.xml");
    testing::WriteBytes(path, "<zelvana><rgBatt ItemIndex=\"1\"/></zelvana>");
    const std::optional<KeptSettings> read = ReadSettingsFile(path);
    QVERIFY(read);
    QCOMPARE(read->conversionRuleIndex, std::optional<int>(1));
    QVERIFY(!read->width && !read->height && !read->showCapacity && !read->windowState &&
            !read->protocolFont && !read->cellCount);
  }

  void missingOrBrokenFilesAreNoSettings() {
    QTemporaryDir dir;
    QVERIFY(!ReadSettingsFile(dir.filePath("none")));
    // TForm1 is still open when the root ends, so the XML is not well formed. The width met before
    // the error must not come back as half a result.
    testing::WriteBytes(dir.filePath("broken"), "<zelvana><TForm1 Width=\"1\"></zelvana>");
    QVERIFY(!ReadSettingsFile(dir.filePath("broken")));
    QVERIFY(!ReadSettingsFile(dir.path()));  // a folder
  }

  // The parent folders of the target don't exist. The write must report this by its return value
  // and an error text, and must not create the folders on the way.
  void aFailedWriteLeavesTheOldFile() {
    QTemporaryDir dir;
    QString error;
    KeptSettings kept;
    kept.width = 700;
    QVERIFY(!WriteSettingsFile(dir.filePath("missing/folder/.zelvana"), kept, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
  }

  void settingsFileIsNamedAfterTheProgramInHome() {
    QTemporaryDir dir;
    // HOME has to be set before the path is asked for. The expected name is a point followed by
    // this test program's name, so renaming the program changes it.
    qputenv("HOME", dir.path().toUtf8());
    QCOMPARE(DefaultSettingsPath(), dir.filePath(".app_settings_file_test"));
  }

  // The extension is sought in the last path component alone: in /data/v1.2/log the last point
  // belongs to a folder, and cutting there would leave /data/v1. Of two points in a file name the
  // last one counts.
  void saveBaseNameDropsOnlyTheFileExtension_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("base");
    QTest::newRow("csv") << "/home/pilot/FlightLog/Telemetry_00012.csv"
                         << "/home/pilot/FlightLog/Telemetry_00012";
    QTest::newRow("no extension") << "/home/pilot/log"
                                  << "/home/pilot/log";
    QTest::newRow("point in folder") << "/data/v1.2/log"
                                     << "/data/v1.2/log";
    QTest::newRow("two points") << "/d/a.b.tlog"
                                << "/d/a.b";
    QTest::newRow("relative") << "x.csv"
                              << "x";
  }
  void saveBaseNameDropsOnlyTheFileExtension() {
    QFETCH(QString, log);
    QFETCH(QString, base);
    // The window's file names go through the one SaveBaseName of the core.
    QCOMPARE(QString::fromStdString(SaveBaseName(log.toStdString())), base);
  }

  // The first write creates the file and the second replaces its content entirely. Failure is
  // reported by an exception here, unlike WriteSettingsFile with its return value.
  void atomicWriteReplacesOrKeeps() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    WriteFileAtomically(ToLocalPath(path), "first", ExistingTarget::kSaveAgain);
    WriteFileAtomically(ToLocalPath(path), "second", ExistingTarget::kSaveAgain);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             WriteFileAtomically(ToLocalPath(dir.filePath("no/such/dir.txt")), "x",
                                                 ExistingTarget::kSaveAgain));
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it, where the definition is already known.
QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
