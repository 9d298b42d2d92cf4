// The main window: start-up, layout, kept settings and every user command, with the dialogs
// and message boxes answered by the test.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/about_info.h"
#include "app/main_window.h"
#include "app_test_util.h"
#include "chart/chart_view.h"
#include "common/version.h"

using zelvana::ChartView;
using zelvana::ConversionRule;
using zelvana::MainWindow;
using zelvana::MainWindowSetup;
using namespace zelvana::testing;

namespace {

// "Zelvana  V0.2 2021-04-22" for a release; builds between releases name their sources.
const QString kTitle =
    QStringLiteral("Zelvana  ") + QString::fromUtf8(zelvana::version::kWindowText);

// What the window asked of the person, and the answers the test gives.
struct Desk {
  // Taken from the front, one for each dialog. An empty queue counts as a cancel too, since the
  // hook then returns an empty name, so a test that expects a cancelled dialog need not queue
  // anything.
  std::deque<QString> answers;  // open dialog: a file name, or empty for cancel
  // One title for each open dialog asked for, cancelled ones included, so the size tells how many
  // dialogs came up.
  QStringList dialogTitles;
  // Tests compare the size as well as the text: a second, unexpected message box would show up
  // here as an extra entry.
  QStringList errors;
  QStringList infos;
  QList<QUrl> urls;
};

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one and each
// data row. A test builds its window with MakeWindow, drives it through widgets found by object
// name or through the window's public methods, and then reads the protocol, the options, the
// result and what the hooks left in desk_. The hooks capture this test object, and the windows are
// locals of the test functions, so a window is gone before cleanup removes the directory.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Holds the logs, the settings file and the program folder of one test. Resetting the pointer
  // deletes the directory with its content.
  std::unique_ptr<QTemporaryDir> dir_;
  Desk desk_;
  QString programDir_;
  // Stays the same for the whole of a test. That is what makes a restart testable: a second
  // MakeWindow reads the file that the first window wrote on closing.
  QString settingsPath_;

  // Builds a window on the current programDir_ and settingsPath_, so anything the start should
  // find there must be written before the call. The window is shown at once, because the tests
  // read laid-out geometry and send real input events to its widgets.
  std::unique_ptr<MainWindow> MakeWindow() {
    MainWindowSetup setup;
    setup.programDir = programDir_;
    setup.settingsPath = settingsPath_;
    setup.waitForRuns = true;  // each command's run has ended when the command returns
    setup.hooks.chooseFile = [this](QWidget*, const QString& title, const QString&) {
      // Recorded before the answer is looked up, so a cancelled dialog leaves its title as well.
      desk_.dialogTitles << title;
      if (desk_.answers.empty()) return QString();
      QString answer = desk_.answers.front();
      desk_.answers.pop_front();
      return answer;
    };
    setup.hooks.showError = [this](QWidget*, const QString& text) { desk_.errors << text; };
    setup.hooks.showInformation = [this](QWidget*, const QString& text) { desk_.infos << text; };
    setup.hooks.openUrl = [this](const QUrl& url) { desk_.urls << url; };
    auto window = std::make_unique<MainWindow>(setup);
    window->show();
    return window;
  }

  // The name is relative to the test's directory and may hold a folder, as in "a/First.csv". The
  // full path is returned, in the form the tests later expect from CurrentLogFile and from the
  // first protocol line.
  QString LogFile(const QString& name, const std::string& bytes) {
    const QString path = dir_->filePath(name);
    WriteBytes(path, bytes);
    return path;
  }

  // Looks through all descendants of the window by object name and type. A missing child ends the
  // whole test program through qFatal, so callers use the pointer without a null check. Renaming a
  // widget's object name in the window therefore stops the run here.
  template <typename T>
  static T* Find(MainWindow& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no child %s", name);
    return child;
  }
  static QString Protocol(MainWindow& window) {
    return Find<QPlainTextEdit>(window, "protocolView")->toPlainText();
  }
  static QStringList ProtocolLines(MainWindow& window) { return Protocol(window).split('\n'); }
  // The lamp shows its colour through the Window role of its palette. A lamp that is off has the
  // colour of the panel behind it, which is why the tests compare this with PanelColour.
  static QColor LampColour(MainWindow& window) {
    return Find<QLabel>(window, "verdictLamp")->palette().color(QPalette::Window);
  }
  static QColor PanelColour(MainWindow& window) {
    return Find<QWidget>(window, "topPanel")->palette().color(QPalette::Window);
  }
  // The index is the button's id in the group: 0 for the Yuneec rule, 1 for RC-Groups. An id that
  // is not in the group gives null.
  static QRadioButton* RuleButton(MainWindow& window, int index) {
    return qobject_cast<QRadioButton*>(
        Find<QButtonGroup>(window, "conversionRuleButtons")->button(index));
  }
  // Queues the answer first, because the dialog hook runs inside ChooseAndOpenLog. The answer goes
  // to the back of the queue, so one left over from before would be used instead. As waitForRuns
  // is set, the analysis has ended when this returns and the results can be read at once.
  void Open(MainWindow& window, const QString& file) {
    desk_.answers.push_back(file);
    window.ChooseAndOpenLog();
  }
  // Leaves the separator out, so the first entry is the automatic one and the numbered counts
  // follow it.
  static QList<QAction*> CellCountEntries(MainWindow& window) {
    QList<QAction*> entries;
    for (QAction* entry : Find<QMenu>(window, "cellCountMenu")->actions())
      if (!entry->isSeparator()) entries << entry;
    return entries;
  }
  // The text must match in full, with the mnemonic sign: "&Automatic", not "Automatic".
  static QAction* CellCountEntry(MainWindow& window, const QString& text) {
    for (QAction* entry : CellCountEntries(window))
      if (entry->text() == text) return entry;
    qFatal("no cell count entry %s", qPrintable(text));
    return nullptr;
  }
  // Joins the texts of all checked entries, so a broken exclusive choice shows in the comparison:
  // two checked entries give "4S + 6S", none gives an empty string, and neither equals a single
  // expected text.
  static QString CheckedCellCount(MainWindow& window) {
    QStringList checked;
    for (QAction* entry : CellCountEntries(window))
      if (entry->isChecked()) checked << entry->text();
    return checked.join(" + ");
  }
  // Sends the release without a press, so the tests rely on the window reacting when the key goes
  // up.
  static void AltX(QWidget* target) { QTest::keyRelease(target, Qt::Key_X, Qt::AltModifier); }

 private slots:
  // As the program does (app/main.cpp): numbers are written with the "C" decimal point.
  void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

  // Each test and each data row starts from an empty program folder without a manual, no settings
  // file and a fresh desk_. A test that needs a manual or settings writes them itself before it
  // makes the window.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    desk_ = Desk();
    programDir_ = dir_->filePath("program");
    QDir().mkpath(programDir_);
    settingsPath_ = dir_->filePath(".zelvana");
  }
  // Runs after a failed test too, so no directory is left for the next test to stumble over.
  void cleanup() { dir_.reset(); }

  // Qt Test pairs this with the test of the same name without "_data" and runs that test once for
  // each row.
  void startShowsTheManualOrWhereItWasLookedFor_data() {
    QTest::addColumn<QByteArray>("manual");  // empty: no manual
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QString>("expected");  // empty: the manual's path alone
    QTest::newRow("no manual") << QByteArray() << false << QString();
    QTest::newRow("manual with LF")
        << QByteArray("Line one\nLine two\n") << false << QString("Line one\nLine two");
    QTest::newRow("manual with CR LF and CR")
        << QByteArray("A\r\nB\rC") << false << QString("A\nB\nC");
    QTest::newRow("folder of that name") << QByteArray() << true << QString();
  }
  // The manual is looked for as readme_en.txt in the program folder. If there is none, or a folder
  // has that name, the protocol shows the path alone. Line ends of all three kinds become a single
  // LF, so "A\r\nB\rC" reads as three lines, and the line end after the last line adds no empty
  // line.
  void startShowsTheManualOrWhereItWasLookedFor() {
    QFETCH(QByteArray, manual);
    QFETCH(bool, asFolder);
    QFETCH(QString, expected);
    const QString path = QDir(programDir_).filePath("readme_en.txt");
    if (asFolder) QVERIFY(QDir().mkpath(path));
    if (!manual.isEmpty()) WriteBytes(path, manual.toStdString());
    auto window = MakeWindow();
    QCOMPARE(Protocol(*window), expected.isEmpty() ? path : expected);
    QCOMPARE(window->windowTitle(), kTitle);
    QVERIFY(window->CurrentLogFile().isEmpty());
    QVERIFY(!window->Options().diagnosticMode);
  }

  void layoutFollowsTheDesign() {
    auto window = MakeWindow();
    QCOMPARE(window->size(), QSize(671, 505));
    QCOMPARE(window->minimumSize(), QSize(640, 480));
    QCOMPARE(Find<QWidget>(*window, "topPanel")->height(), 80);
    QCOMPARE(Find<QPushButton>(*window, "openButton")->geometry(), QRect(8, 8, 144, 40));
    QCOMPARE(Find<QGroupBox>(*window, "conversionRuleBox")->geometry(), QRect(160, 8, 152, 64));
    QCOMPARE(Find<QCheckBox>(*window, "showCapacityBox")->pos(), QPoint(320, 8));
    QCOMPARE(Find<QLabel>(*window, "verdictLamp")->geometry(), QRect(8, 56, 144, 18));
    auto* close = Find<QPushButton>(*window, "closeButton");
    QCOMPARE(close->size(), QSize(131, 40));
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, hence
    // the extra 1. With the window 671 wide and the 131 wide button starting at 527, right() is
    // 657 and 671 - 657 - 1 leaves the gap of 13.
    QCOMPARE(window->width() - close->geometry().right() - 1, 13);
    QCOMPARE(Find<QSplitter>(*window, "splitter")->handleWidth(), 10);
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    QCOMPARE(memo->height(), 202);
    QCOMPARE(memo->font().pixelSize(), 13);
    const QFontMetrics metrics(memo->font());  // fixed width: protocol columns line up
    QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!memo->isReadOnly());

    // Wider: the close button keeps its distance from the right edge, the rest stays left.
    window->resize(900, 600);
    // One turn of the event loop lets the pending layout work finish before the geometry is read.
    QTest::qWait(0);
    QCOMPARE(window->width() - close->geometry().right() - 1, 13);
    QCOMPARE(Find<QPushButton>(*window, "openButton")->geometry(), QRect(8, 8, 144, 40));
    QCOMPARE(memo->height(), 202);  // the chart takes the new height
    // Far below the minimum size, so the window has to stop at 640 by 480 instead of following the
    // request.
    window->resize(100, 100);
    QVERIFY(window->width() >= 640 && window->height() >= 480);
  }

  void captionsHintsAndMenus() {
    auto window = MakeWindow();
    QCOMPARE(Find<QPushButton>(*window, "openButton")->text(), QString("&Open telemetry"));
    QCOMPARE(Find<QPushButton>(*window, "openButton")->toolTip(),
             QString("Open a telemetry file from flight log to check battery."));
    QCOMPARE(Find<QPushButton>(*window, "closeButton")->text(), QString("&Close"));
    QCOMPARE(Find<QPushButton>(*window, "closeButton")->toolTip(), QString("Close application"));
    QCOMPARE(Find<QGroupBox>(*window, "conversionRuleBox")->title(), QString("Conversion rule"));
    QCOMPARE(Find<QGroupBox>(*window, "conversionRuleBox")->toolTip(),
             QString("Rule to convert battery voltage to remaining capacity"));
    QCOMPARE(RuleButton(*window, 0)->text(), QString("Yuneec"));
    QCOMPARE(RuleButton(*window, 1)->text(), QString("RC-Groups"));
    QVERIFY(RuleButton(*window, 0)->isChecked());
    QCOMPARE(Find<QCheckBox>(*window, "showCapacityBox")->text(), QString("Remaining capacity"));
    QCOMPARE(Find<QCheckBox>(*window, "showCapacityBox")->toolTip(),
             QString("Show also remaining capacity in chart"));
    QVERIFY(!Find<QCheckBox>(*window, "showCapacityBox")->isChecked());

    // Flattens the menu bar into one string per menu, so a single comparison covers titles,
    // mnemonic signs, order and separators. A submenu appears by its title alone; the entries of
    // the cell count menu have a test of their own.
    QStringList menus;
    for (QAction* top : window->menuBar()->actions()) {
      QStringList entries;
      for (QAction* entry : top->menu()->actions())
        entries << (entry->isSeparator() ? QString("-") : entry->text());
      menus << top->text() + ": " + entries.join(" | ");
    }
    QCOMPARE(menus, QStringList({"&File: &Open telemetry | Open fol&der... | &Save | "
                                 "&Export table... | - | &Close",
                                 "&View: Flight &table | Set &pack for selected flights...",
                                 "O&ptions: &Cell count", "Hi&story: &Packs\u2026",
                                 "&Help: &My homepage | - | &About"}));
    // Every command has an icon; a submenu needs none.
    for (QAction* top : window->menuBar()->actions())
      for (QAction* entry : top->menu()->actions())
        QVERIFY(entry->isSeparator() || entry->menu() || !entry->icon().isNull());
    for (const char* name : {"openAction", "closeAction"})
      QVERIFY(Find<QAction>(*window, name)->shortcut().isEmpty());
  }

  // Alt and a letter reach one thing only: the menus of the menu bar and the window's buttons
  // each have their own letter, and so do the entries of each menu.
  void everyMenuAndButtonHasItsOwnMnemonic() {
    auto window = MakeWindow();
    QMap<QString, QString> topLevel;  // letter -> what it opens
    // Notes the letter of one text in the given map and fails if it is taken there.
    // QKeySequence::mnemonic turns "&File" into Alt+F and gives an empty sequence for a text
    // without a mark, which is skipped. A failing QVERIFY2 leaves only this lambda, but the test
    // still counts as failed.
    const auto take = [](QMap<QString, QString>& taken, const QString& text) {
      const QString letter = QKeySequence::mnemonic(text).toString();
      if (letter.isEmpty()) return;
      QVERIFY2(!taken.contains(letter),
               qPrintable(letter + " is both " + taken.value(letter) + " and " + text));
      taken.insert(letter, text);
    };
    // A std::function, since a lambda held by auto could not call itself for submenus. Every call
    // has its own map because letters need to be unique only within one menu: "&Close" under File
    // and "&Cell count" under Options may both use C.
    std::function<void(QMenu*)> checkMenu = [&](QMenu* menu) {
      QMap<QString, QString> entries;
      for (QAction* entry : menu->actions()) {
        if (entry->isSeparator()) continue;
        take(entries, entry->text());
        if (entry->menu()) checkMenu(entry->menu());
      }
    };
    int menus = 0;
    for (QAction* top : window->menuBar()->actions()) {
      QVERIFY(!QKeySequence::mnemonic(top->text()).isEmpty());
      // The titles of the menus share one map with the buttons below, as Alt and a letter reaches
      // both from the same window.
      take(topLevel, top->text());
      checkMenu(top->menu());
      ++menus;
    }
    QCOMPARE(menus, 5);
    int buttons = 0;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      // Skips buttons that belong to another top-level window, such as a child dialog; their
      // letters do not compete with those of the main window.
      if (button->window() != window.get()) continue;
      take(topLevel, button->text());
      ++buttons;
    }
    QVERIFY(buttons >= 3);  // open, open folder, close and more
    // QMap returns its keys sorted, so the order is fixed. The five menus give F, V, P, S and H,
    // and the buttons add C, D and O, which makes eight letters. A new button with a mnemonic has
    // to be added here.
    QCOMPARE(QStringList(topLevel.keys()).join(" "),
             QStringList({"Alt+C", "Alt+D", "Alt+F", "Alt+H", "Alt+O", "Alt+P", "Alt+S", "Alt+V"})
                 .join(" "));
  }

  // The File menu by keyboard: Alt+F opens it, and its entries take their letters.
  void altFOpensTheFileMenu() {
    auto window = MakeWindow();
    window->activateWindow();
    // The key reaches the menu bar as a shortcut, and Qt matches shortcuts only in the active
    // window. Without this wait the key could arrive too early and be lost.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* fileMenu = Find<QMenu>(*window, "fileMenu");
    QVERIFY(!fileMenu->isVisible());
    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(fileMenu->isVisible());
    // O in the open menu chooses "Open telemetry": the open dialog is asked for.
    QTest::keyClick(fileMenu, Qt::Key_O);
    QTRY_VERIFY(!fileMenu->isVisible());
    // No answer was queued, so the dialog is cancelled at once. Its recorded title is the proof
    // that the letter reached the command.
    QCOMPARE(desk_.dialogTitles.size(), 1);
  }

  // The inner block ends the first window before the second one is built, as a real restart would.
  // Everything changed in the block must come back except the splitter position: the protocol
  // starts at its designed height of 202 again, even in a maximised window.
  void settingsSurviveARestartButNotTheProtocolHeight() {
    QFont designed;
    int designedPoints = 0;
    {
      auto window = MakeWindow();
      designed = Find<QPlainTextEdit>(*window, "protocolView")->font();
      designedPoints = window->ProtocolFontPoints();
      auto* viewport = Find<QPlainTextEdit>(*window, "protocolView")->viewport();
      // A wheel notch is 120 units, and a notch changes the font by one point. This event and the
      // next, which carries two notches in one go, add up to the 3 points expected below.
      SendWheel(viewport, QPoint(20, 20), 120, Qt::ControlModifier);
      SendWheel(viewport, QPoint(20, 20), 240, Qt::ControlModifier);
      QCOMPARE(window->ProtocolFontPoints(), designedPoints + 3);
      QTest::mouseClick(RuleButton(*window, 1), Qt::LeftButton);
      QTest::mouseClick(Find<QCheckBox>(*window, "showCapacityBox"), Qt::LeftButton);
      // Moves the protocol away from its designed height, so that finding 202 after the restart
      // shows that the height was not kept.
      Find<QSplitter>(*window, "splitter")->setSizes({60, 300});
      CellCountEntry(*window, "6S")->trigger();
      window->showMaximized();
      Find<QAction>(*window, "closeAction")->trigger();
    }
    QVERIFY(QFileInfo::exists(settingsPath_));
    auto window = MakeWindow();
    QCOMPARE(window->ProtocolFontPoints(), designedPoints + 3);
    QCOMPARE(Find<QPlainTextEdit>(*window, "protocolView")->font().family(), designed.family());
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(RuleButton(*window, 1)->isChecked());
    QVERIFY(Find<QCheckBox>(*window, "showCapacityBox")->isChecked());
    QCOMPARE(Find<QPlainTextEdit>(*window, "protocolView")->height(), 202);
    QCOMPARE(window->Options().cellCount, 6);
    QCOMPARE(CheckedCellCount(*window), QString("6S"));
    QVERIFY(window->CurrentLogFile().isEmpty());  // restoring starts no run
  }

  // A count is chosen first, so that going back to automatic is a real change and not just the
  // state of a fresh window. The stored value for automatic is then read back as 0.
  void automaticCellCountSurvivesARestart() {
    {
      auto window = MakeWindow();
      CellCountEntry(*window, "3S")->trigger();
      CellCountEntry(*window, "&Automatic")->trigger();
      window->close();
    }
    auto window = MakeWindow();
    QCOMPARE(window->Options().cellCount, 0);
    QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
  }

  // The second rule being checked shows that the file was read. The missing CellCount element must
  // then mean automatic and not spoil the settings that are there.
  void settingsWithoutACellCountMeanAutomatic() {
    WriteBytes(settingsPath_, "<zelvana><rgBatt ItemIndex=\"1\"/></zelvana>");
    auto window = MakeWindow();
    QVERIFY(RuleButton(*window, 1)->isChecked());
    QCOMPARE(window->Options().cellCount, 0);
    QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
  }

  void windowSizeSurvivesARestart() {
    {
      auto window = MakeWindow();
      // Above the minimum of 640 by 480 and different from the designed 671 by 505, so neither a
      // limit nor the default can pass for the stored size.
      window->resize(800, 640);
      window->close();
    }
    auto window = MakeWindow();
    QCOMPARE(window->size(), QSize(800, 640));
  }

  // Each row is broken in its own way: no XML at all, XML that ends inside an attribute, a valid
  // setting under a foreign root, and single values that are out of range or not numbers. A cell
  // count of 15 is one above the highest offered, and "4S" must not be read as 4.
  void unreadableSettingsGiveTheDesignedWindow_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not XML") << QByteArray("Width=900\n");
    QTest::newRow("cut short") << QByteArray(
        "<?xml version=\"1.0\"?><zelvana><MainWindow Width=\"9");
    QTest::newRow("other root") << QByteArray("<CONFIG><rgBatt ItemIndex=\"1\"/></CONFIG>");
    QTest::newRow("values out of range") << QByteArray(
        "<zelvana><MainWindow Width=\"-5\" Height=\"x\" WindowState=\"huge\"/>"
        "<rgBatt ItemIndex=\"7\"/><cbCap Checked=\"maybe\"/>"
        "<mmoProtocol Font=\"\"/><CellCount Value=\"15\"/></zelvana>");
    QTest::newRow("cell count not a number")
        << QByteArray("<zelvana><CellCount Value=\"4S\"/></zelvana>");
    QTest::newRow("negative cell count")
        << QByteArray("<zelvana><CellCount Value=\"-4\"/></zelvana>");
    QTest::newRow("empty file") << QByteArray();
  }
  // Expects the same designed state for every row, so a bad value may neither be applied in part
  // nor keep the window from starting.
  void unreadableSettingsGiveTheDesignedWindow() {
    QFETCH(QByteArray, content);
    WriteBytes(settingsPath_, content.toStdString());
    auto window = MakeWindow();
    QCOMPARE(window->size(), QSize(671, 505));
    QVERIFY(!(window->windowState() & Qt::WindowMaximized));
    QVERIFY(RuleButton(*window, 0)->isChecked());
    QVERIFY(!Find<QCheckBox>(*window, "showCapacityBox")->isChecked());
    QCOMPARE(Find<QPlainTextEdit>(*window, "protocolView")->font().pixelSize(), 13);
    QCOMPARE(window->Options().cellCount, 0);
    QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
  }

  // First a full open, then a cancelled one. The cancel puts the title and the lamp back to their
  // idle look, while the protocol, the current file and the result of the last run stay, so that
  // saving or changing a setting can still work on them.
  void openConfirmAnalysesAndCancelKeepsTheResult() {
    const QString log = LogFile("FlightLog/Telemetry_00012.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    QCOMPARE(desk_.dialogTitles, QStringList{"Open FlightLog file..."});
    QCOMPARE(window->CurrentLogFile(), log);
    QCOMPARE(window->windowTitle(), QString("Zelvana  Telemetry_00012.csv"));
    // A run writes the log's path as the first protocol line. The other tests use this line as the
    // sign that an analysis has taken place.
    QCOMPARE(ProtocolLines(*window).value(0), log);
    QVERIFY(ProtocolLines(*window).contains("Vehicle type:    Yuneec Typhoon H"));
    QVERIFY(window->Result().verdictLamp.color.has_value());
    QCOMPARE(LampColour(*window), QColor::fromRgb(*window->Result().verdictLamp.color));
    QVERIFY(!window->Result().chart.voltage.points.empty());
    QVERIFY(desk_.errors.isEmpty());
    // The busy cursor has to be taken off the application's stack again, or it would stay for the
    // whole program.
    QVERIFY(!QApplication::overrideCursor());

    const QString protocol = Protocol(*window);
    window->ChooseAndOpenLog();  // cancelled
    QCOMPARE(window->windowTitle(), kTitle);
    QCOMPARE(Protocol(*window), protocol);
    QCOMPARE(window->CurrentLogFile(), log);
    QCOMPARE(LampColour(*window), PanelColour(*window));
    QVERIFY(Find<QGroupBox>(*window, "conversionRuleBox")->isEnabled());
    QVERIFY(Find<QCheckBox>(*window, "showCapacityBox")->isEnabled());
    QVERIFY(!window->Result().chart.voltage.points.empty());
  }

  void dropAnalysesTheFirstOfThreeFiles() {
    const QString first = LogFile("a/First.csv", LegacyLog());
    const QString second = LogFile("b/Second.csv", LegacyLog(2));
    const QString third = LogFile("c/Third.csv", LegacyLog(3));
    auto window = MakeWindow();
    // Diagnostic mode is switched on first, so the last check of this test can show that a dropped
    // file switches it off, as opening one through the dialog does.
    AltX(window.get());
    QVERIFY(window->Options().diagnosticMode);
    QMimeData mime;
    mime.setUrls(
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)});
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    // The drop is aimed at a point over the protocol but sent to the window, so the position is
    // converted to window coordinates.
    const QPoint at = memo->mapTo(window.get(), QPoint(10, 10));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    // Offered as a move (Shift held in a file manager): taken as a copy, the log stays put.
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(window.get(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(window->CurrentLogFile(), first);
    QCOMPARE(ProtocolLines(*window).value(0), first);
    QCOMPARE(window->windowTitle(), QString("Zelvana  First.csv"));
    QVERIFY(!window->Options().diagnosticMode);
  }

  void ruleChangeRerunsOnlyWhileTheCapacityIsShown() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    // A marker used in several tests: a run replaces the protocol, so text that survives shows
    // that nothing was analysed.
    memo->setPlainText("edited");

    // Not ticked: choosing the other rule does not run.
    QTest::mouseClick(RuleButton(*window, 1), Qt::LeftButton);
    QCOMPARE(Protocol(*window), QString("edited"));
    // A copy of the points, not a reference, since later runs replace the window's result. The
    // rule button already stands on RC-Groups here, but no run has followed, so these are still
    // the values of the Yuneec rule.
    const auto yuneecCapacity = window->Result().chart.capacity.points;
    QVERIFY(!yuneecCapacity.empty());
    // Ticking shows the curve of the last run, still without a run.
    QTest::mouseClick(Find<QCheckBox>(*window, "showCapacityBox"), Qt::LeftButton);
    QCOMPARE(Protocol(*window), QString("edited"));
    QVERIFY(window->Result().chart.capacity.active);

    // Ticked: a change of rule analyses the file again under the new rule.
    QTest::mouseClick(RuleButton(*window, 0), Qt::LeftButton);
    QCOMPARE(ProtocolLines(*window).value(0), log);
    memo->setPlainText("edited");
    QTest::mouseClick(RuleButton(*window, 1), Qt::LeftButton);
    QCOMPARE(ProtocolLines(*window).value(0), log);
    QCOMPARE(window->Options().conversionRule, ConversionRule::kRcGroups);
    const auto tableCapacity = window->Result().chart.capacity.points;
    // Both runs read the same file, so the curves have the same number of points and can be
    // compared by index. One differing value is enough to show that the new rule was used.
    QCOMPARE(tableCapacity.size(), yuneecCapacity.size());
    bool differ = false;
    for (std::size_t i = 0; i < tableCapacity.size(); ++i)
      differ = differ || tableCapacity[i].y != yuneecCapacity[i].y;
    QVERIFY(differ);
  }

  void cellCountMenuOffersAutomaticAndOneToFourteenCells() {
    auto window = MakeWindow();
    QStringList texts;
    for (QAction* entry : Find<QMenu>(*window, "cellCountMenu")->actions())
      texts << (entry->isSeparator() ? QString("-") : entry->text());
    QCOMPARE(texts, QStringList({"&Automatic", "-", "1S", "2S", "3S", "4S", "5S", "6S", "7S", "8S",
                                 "9S", "10S", "11S", "12S", "13S", "14S"}));
    for (QAction* entry : CellCountEntries(*window)) {
      QVERIFY(entry->isCheckable());
      // One shared group, which the check below finds to be exclusive, is what unchecks the old
      // entry when another is chosen.
      QCOMPARE(entry->actionGroup(), CellCountEntries(*window).front()->actionGroup());
    }
    QVERIFY(CellCountEntries(*window).front()->actionGroup()->isExclusive());
    QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
    QCOMPARE(window->Options().cellCount, 0);
    QVERIFY(!Find<QMenu>(*window, "cellCountMenu")->menuAction()->toolTip().isEmpty());
  }

  void choosingACellCountSetsItAndChecksTheLogAgain_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mavlink");
    QTest::newRow("MAVLink log") << "flight.tlog" << true;
    QTest::newRow("legacy log") << "Telemetry.csv" << false;
  }
  // Runs for both log formats. Choosing a count that differs from the current one analyses the
  // open file again, and choosing the current one does nothing. For the legacy log the option
  // becomes 6 while the protocol still reports 4S, because the count in that log goes before the
  // person's choice.
  void choosingACellCountSetsItAndChecksTheLogAgain() {
    QFETCH(QString, name);
    QFETCH(bool, mavlink);
    const QString log = LogFile(name, mavlink ? MavlinkLog() : LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    QVERIFY(desk_.errors.isEmpty());
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    memo->setPlainText("edited");

    CellCountEntry(*window, "6S")->trigger();
    QCOMPARE(window->Options().cellCount, 6);
    QCOMPARE(CheckedCellCount(*window), QString("6S"));
    QCOMPARE(ProtocolLines(*window).value(0), log);  // analysed again
    QCOMPARE(window->CurrentLogFile(), log);
    QVERIFY(desk_.errors.isEmpty());
    if (!mavlink) {  // the legacy log gives its own count
      QVERIFY(ProtocolLines(*window).contains("Number cells:    4S"));
      QVERIFY(!Protocol(*window).contains("set by user"));
    }

    // The same count again: nothing to do.
    memo->setPlainText("edited");
    CellCountEntry(*window, "6S")->trigger();
    QCOMPARE(Protocol(*window), QString("edited"));
    QCOMPARE(CheckedCellCount(*window), QString("6S"));

    // Back to automatic: analysed again.
    CellCountEntry(*window, "&Automatic")->trigger();
    QCOMPARE(window->Options().cellCount, 0);
    QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
    QCOMPARE(ProtocolLines(*window).value(0), log);
  }

  void chooseCellCountChecksItsEntryAndRefusesCountsNotOffered() {
    auto window = MakeWindow();
    const QString manual = Protocol(*window);
    window->ChooseCellCount(12);
    QCOMPARE(window->Options().cellCount, 12);
    QCOMPARE(CheckedCellCount(*window), QString("12S"));
    QCOMPARE(Protocol(*window), manual);  // no log: nothing runs
    QVERIFY(window->CurrentLogFile().isEmpty());
    // The values just outside the offered range. When 15 arrives the count is still 12, so the 0
    // that follows shows that a refused count falls back to automatic and does not leave the old
    // choice in place.
    for (int cells : {15, -1}) {
      window->ChooseCellCount(cells);
      QCOMPARE(window->Options().cellCount, 0);
      QCOMPARE(CheckedCellCount(*window), QString("&Automatic"));
    }
  }

  // Ticking and unticking only flip the active flag of the capacity curve. Its points are worked
  // out in the run and stay while hidden, so the curve can come back without reading the log
  // again.
  void capacityToggleShowsAndHidesWithoutARun() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    memo->setPlainText("edited");
    auto* cap = Find<QCheckBox>(*window, "showCapacityBox");
    QTest::mouseClick(cap, Qt::LeftButton);
    QVERIFY(window->Result().chart.capacity.active);
    QTest::mouseClick(cap, Qt::LeftButton);
    QVERIFY(!window->Result().chart.capacity.active);
    QVERIFY(!window->Result().chart.capacity.points.empty());
    QCOMPARE(Protocol(*window), QString("edited"));
  }

  void altXSwitchesDiagnosticModeAndReruns() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    // Before any file: the mode goes on, nothing runs, and the next open switches it off.
    AltX(Find<QPlainTextEdit>(*window, "protocolView"));
    QVERIFY(window->Options().diagnosticMode);
    QVERIFY(window->CurrentLogFile().isEmpty());
    Open(*window, log);
    QVERIFY(!window->Options().diagnosticMode);
    const QString normal = Protocol(*window);

    // After a file: whatever has the focus, the mode goes on and the file runs again.
    QTest::keyRelease(Find<QCheckBox>(*window, "showCapacityBox"), Qt::Key_X);  // no Alt: nothing
    QVERIFY(!window->Options().diagnosticMode);
    // Shift is held as well: further modifiers do not stop the command as long as Alt is among
    // them. The key goes to a check box, which shows that the focus need not be on the protocol.
    QTest::keyRelease(Find<QCheckBox>(*window, "showCapacityBox"), Qt::Key_X,
                      Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(window->Options().diagnosticMode);
    QCOMPARE(ProtocolLines(*window).value(0), log);
    QVERIFY(Protocol(*window) != normal);  // the verdict adds its diagnostic lines
    // Another letter with Alt must leave the mode as it is.
    QTest::keyRelease(Find<ChartView>(*window, "chartView"), Qt::Key_Y, Qt::AltModifier);
    QVERIFY(window->Options().diagnosticMode);
  }

  void ctrlWheelZoomsTheProtocolFont() {
    auto window = MakeWindow();
    auto* viewport = Find<QPlainTextEdit>(*window, "protocolView")->viewport();
    const int start = window->ProtocolFontPoints();
    SendWheel(viewport, QPoint(10, 10), 120, Qt::ControlModifier);  // away from the user
    QCOMPARE(window->ProtocolFontPoints(), start + 1);
    SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    QCOMPARE(window->ProtocolFontPoints(), start - 1);
    SendWheel(viewport, QPoint(10, 10), -120);  // without Ctrl: scrolling only
    QCOMPARE(window->ProtocolFontPoints(), start - 1);
    // The font is at start - 1 here, and start + 5 notches down would take it to -6, so the loop
    // is sure to run into the lower limit whatever the designed size is.
    for (int i = 0; i < start + 5; ++i)
      SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    QCOMPARE(window->ProtocolFontPoints(), 1);  // never below one point
    // Over the protocol's scroll bar as well.
    QScrollBar* bar = Find<QPlainTextEdit>(*window, "protocolView")->verticalScrollBar();
    SendWheel(bar, QPoint(2, 2), 120, Qt::ControlModifier);
    QCOMPARE(window->ProtocolFontPoints(), 2);
  }

  void ctrlOrMiddleReleaseResetsTheChartZoom() {
    auto window = MakeWindow();
    Open(*window, LogFile("Telemetry.csv", LegacyLog()));
    auto* chart = Find<ChartView>(*window, "chartView");
    // Draws the chart once so that its axis rectangle and ranges are settled before they are read.
    chart->replot();
    const QCPRange full = chart->TimeRange();
    const QPoint mid = chart->axisRect()->rect().center();
    // Five notches towards the person, which zoom in: the visible time range gets shorter. The
    // zoom is repeated before each further reset, as a reset of an unzoomed chart would prove
    // nothing.
    SendWheel(chart, mid, -600);
    const QCPRange zoomed = chart->TimeRange();
    QVERIFY(zoomed.size() < full.size());

    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(chart->TimeRange(), zoomed);  // a plain release (end of a pan) keeps the view
    // The release of any button tried here resets the view while Ctrl is held. The middle button
    // does so without Ctrl.
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton,
              Qt::ControlModifier);
    QCOMPARE(chart->TimeRange(), full);
    SendWheel(chart, mid, -600);
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::MiddleButton, Qt::NoButton);
    QCOMPARE(chart->TimeRange(), full);
    SendWheel(chart, mid, -600);
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::RightButton, Qt::NoButton,
              Qt::ControlModifier);
    QCOMPARE(chart->TimeRange(), full);
  }

  // The files go beside the log, with BT added to its base name. The dot in the folder "Flight.v2"
  // checks that only the suffix of the file name is cut off. The text file holds the protocol as
  // it stands in the window, the person's own notes included.
  void saveTwiceWritesBesideTheLog() {
    const QString log = LogFile("Flight.v2/Telemetry_00012.csv", LegacyLog());
    const QString base = dir_->filePath("Flight.v2/Telemetry_00012BT");
    auto window = MakeWindow();
    Open(*window, log);
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    memo->appendPlainText("My note");
    const QString before = Protocol(*window);
    window->SaveResults();
    QVERIFY(desk_.errors.isEmpty());
    QFile text(base + ".txt");
    QVERIFY(text.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(text.readAll()), before + "\n");
    text.close();
    const QImage image(base + ".png");
    QCOMPARE(image.size(), Find<ChartView>(*window, "chartView")->size());
    // The line about the saving is added after the file has been written, so the first file does
    // not contain it. The second save replaces the file and then carries the line of the first
    // one.
    QCOMPARE(Protocol(*window), before + "\n\nSaved to: " + base + ".*");

    window->SaveResults();
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString second = QString::fromUtf8(text.readAll());
    QVERIFY(second.startsWith(before + "\n\nSaved to: " + base + ".*\n"));
    QVERIFY(Protocol(*window).endsWith(".*\n\nSaved to: " + base + ".*"));
  }

  void saveScrollsTheProtocolToTheSavedLine() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    auto* memo = Find<QPlainTextEdit>(*window, "protocolView");
    // Enough lines to overflow the view. The check on the bar's maximum makes sure of that, since
    // without a scroll range the last comparison would hold trivially.
    for (int i = 0; i < 40; ++i) memo->appendPlainText("note");
    QScrollBar* bar = memo->verticalScrollBar();
    bar->setValue(0);
    QVERIFY(bar->maximum() > 0);
    window->SaveResults();
    QVERIFY(desk_.errors.isEmpty());
    QCOMPARE(bar->value(), bar->maximum());
  }

  // A folder under the name of the text file makes the save fail. The error has to name that file,
  // the protocol must not claim that anything was saved, and no picture may be left without its
  // text.
  void failingSaveShowsTheErrorAndNoSavedLine() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    QVERIFY(QDir(dir_->path()).mkdir("TelemetryBT.txt"));  // cannot be replaced by a file
    const QString before = Protocol(*window);
    window->SaveResults();
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY2(desk_.errors.front().contains("TelemetryBT.txt"), qPrintable(desk_.errors.front()));
    QCOMPARE(Protocol(*window), before);
    QVERIFY(!QFileInfo::exists(dir_->filePath("TelemetryBT.png")));
  }

  // The window saves through the core's safe writer: no file elsewhere through a link, no
  // file that Zelvana did not write.
  void saveNeverWritesThroughALinkNorOverAFileItDidNotWrite() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto window = MakeWindow();
    Open(*window, log);
    QVERIFY(QDir(dir_->path()).mkdir("outside"));
    WriteBytes(dir_->filePath("outside/v.txt"), "precious");
    QVERIFY(QFile::link(dir_->filePath("outside/v.txt"), dir_->filePath("TelemetryBT.txt")));
    window->SaveResults();
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY2(desk_.errors.front().contains("symbolic link"), qPrintable(desk_.errors.front()));
    // Removes the link itself and not the file it points to, so the target can still be checked at
    // the end.
    QFile::remove(dir_->filePath("TelemetryBT.txt"));
    WriteBytes(dir_->filePath("TelemetryBT.txt"), "a note of my own\n");
    window->SaveResults();
    QCOMPARE(desk_.errors.size(), 2);
    QVERIFY2(desk_.errors.back().contains("no protocol that Zelvana saved"),
             qPrintable(desk_.errors.back()));
    // Both refused targets are read back, because an error message alone would not show that their
    // content was left as it was.
    QFile outside(dir_->filePath("outside/v.txt"));
    QVERIFY(outside.open(QIODevice::ReadOnly));
    QCOMPARE(outside.readAll(), QByteArray("precious"));
    QFile note(dir_->filePath("TelemetryBT.txt"));
    QVERIFY(note.open(QIODevice::ReadOnly));
    QCOMPARE(note.readAll(), QByteArray("a note of my own\n"));
    QVERIFY(!QFileInfo::exists(dir_->filePath("TelemetryBT.png")));
  }

  void commandsWithoutALogFileDoNothing() {
    auto window = MakeWindow();
    const QString manual = Protocol(*window);
    window->SaveResults();
    // The capacity is ticked before the rule is changed, since with a log open this is the order
    // in which a change of rule would start a run.
    QTest::mouseClick(Find<QCheckBox>(*window, "showCapacityBox"), Qt::LeftButton);
    QTest::mouseClick(RuleButton(*window, 1), Qt::LeftButton);
    QCOMPARE(Protocol(*window), manual);
    QVERIFY(desk_.errors.isEmpty());
    // Only plain files are listed, so the program folder does not count. The settings file begins
    // with a dot, which hides it from this list on Unix.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
  }

  void errorLeavingARunIsReportedAndTheWindowGoesOn() {
    // A legacy header and a single long line: the reader finds no sample lines.
    const QString log = LogFile(
        "Short.csv", zelvana::loggen::LegacyHeader() + "\n" + std::string(12000, '1') + "\n");
    auto window = MakeWindow();
    Open(*window, log);
    // One message for the failed run. The count is checked again after the next file to show that
    // the good run adds none.
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(ProtocolLines(*window).value(0), log);
    // The window still works: the next file is analysed.
    Open(*window, LogFile("Telemetry.csv", LegacyLog()));
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY(ProtocolLines(*window).contains("Vehicle type:    Yuneec Typhoon H"));
  }

  // The conversion rule is no choice for a MAVLink log, so its box is disabled while the capacity
  // check box stays usable. The disabling must not stick: the next legacy log enables the box
  // again.
  void mavlinkRunDisablesTheRuleAndTheNextRunEnablesIt() {
    auto window = MakeWindow();
    auto* rule = Find<QGroupBox>(*window, "conversionRuleBox");
    Open(*window, LogFile("flight.tlog", MavlinkLog()));
    QVERIFY(desk_.errors.isEmpty());
    QVERIFY(!rule->isEnabled());
    QVERIFY(Find<QCheckBox>(*window, "showCapacityBox")->isEnabled());
    Open(*window, LogFile("Telemetry.csv", LegacyLog()));
    QVERIFY(rule->isEnabled());
  }

  // The hooks only record, so no browser and no message box opens. The about text has to be four
  // lines in this order, the first being the same as the title of the idle window.
  void homePageAndAbout() {
    auto window = MakeWindow();
    window->OpenHomePage();
    QCOMPARE(desk_.urls, QList<QUrl>{QUrl(zelvana::about::kHomePage)});
    window->ShowAbout();
    QCOMPARE(desk_.infos.size(), 1);
    QCOMPARE(desk_.infos.front().split('\n'),
             QStringList({kTitle, zelvana::about::kAuthor, zelvana::about::kHomePage,
                          zelvana::about::kEmail}));
  }

  void desktopMessageBoxesShowTextAsWritten() {
    // A file name such as "<b>x.csv" in an error must not be read as markup.
    const QString text = QStringLiteral("Cannot open \"/logs/<b>x</b>.csv\": denied");
    // The real hooks of the program instead of the recording ones from MakeWindow, so actual
    // message boxes open in this test.
    const zelvana::MainWindowHooks hooks = zelvana::MainWindowHooks::Desktop();
    for (const auto& show : {hooks.showError, hooks.showInformation}) {
      // Stays empty if no message box comes up, and the comparison with PlainText then fails.
      std::optional<Qt::TextFormat> format;
      QString shown;
      // The hook blocks in the modal loop of the message box until the box is closed, so the
      // inspection has to be armed beforehand. The timer fires inside that loop, reads the box and
      // accepts it, which lets the call below return.
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          format = box->textFormat();
          shown = box->text();
          box->accept();
        }
      });
      show(nullptr, text);
      QCOMPARE(format, std::optional<Qt::TextFormat>(Qt::PlainText));
      QCOMPARE(shown, text);
    }
  }

  // The window object still exists after the click, so the settings must have been written by the
  // closing itself and not by the destructor.
  void closeCommandEndsTheWindowAndWritesTheSettings() {
    auto window = MakeWindow();
    Find<QPushButton>(*window, "closeButton")->click();
    QVERIFY(!window->isVisible());
    QVERIFY(QFileInfo::exists(settingsPath_));
  }
};

// Supplies main with a QApplication, which on Unix takes its locale from the environment.
// initTestCase runs after that, so its decimal point is the one that holds for the tests. The moc
// file is included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
