// The main window: start-up, layout, kept settings and every user command, with the dialogs
// and message boxes answered by the test.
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
#include <deque>
#include <memory>
#include <optional>

#include "app/about_info.h"
#include "app/form1.h"
#include "app_test_util.h"
#include "chart/chart_view.h"

using zelvana::ChartView;
using zelvana::FormOptions;
using zelvana::TForm1;
using namespace zelvana::testing;

namespace {

// The title shown while no file has been analysed or after an open was cancelled; it is also the
// first line of the about text.
const QString kTitle = QStringLiteral("Zelvana  V0.2 2021-04-22");

// What the window asked of the person, and the answers the test gives.
struct Desk {
  // Taken from the front, one per dialog. When the queue has run out, the dialog also counts as
  // cancelled, so a test can cancel simply by queuing nothing.
  std::deque<QString> answers;  // open dialog: a file name, or empty for cancel
  QStringList dialogTitles;
  QStringList errors;
  QStringList infos;
  QList<QUrl> urls;
};

}  // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row, so
// every case starts with an empty folder and a blank desk. The forms are locals of the tests,
// because their hooks keep a pointer to this object and read desk_ whenever the window asks
// something.
class FormTest : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so that cleanup can destroy it, which removes the folder with everything the
  // test wrote.
  std::unique_ptr<QTemporaryDir> dir_;
  Desk desk_;
  QString programDir_;
  // Shared by all forms made within one test, so a second form starts from the settings the first
  // one wrote.
  QString settingsPath_;

  // Builds and shows a window whose dialogs, message boxes and links all end in desk_. The paths
  // are read at this call, and so are the manual and the settings, so a test that plants such
  // files must write them first.
  std::unique_ptr<TForm1> MakeForm() {
    FormOptions options;
    options.programDir = programDir_;
    options.settingsPath = settingsPath_;
    options.hooks.chooseFile = [this](QWidget*, const QString& title, const QString&) {
      // Recorded before the answer is looked at, so cancelled dialogs are counted too.
      desk_.dialogTitles << title;
      if (desk_.answers.empty()) return QString();
      QString answer = desk_.answers.front();
      desk_.answers.pop_front();
      return answer;
    };
    options.hooks.showError = [this](QWidget*, const QString& text) { desk_.errors << text; };
    options.hooks.showInformation = [this](QWidget*, const QString& text) { desk_.infos << text; };
    options.hooks.openUrl = [this](const QUrl& url) { desk_.urls << url; };
    auto form = std::make_unique<TForm1>(options);
    // The layout gives the children their final sizes only once the window is shown, and the
    // simulated clicks need visible widgets.
    form->show();
    return form;
  }

  // The name may include a folder, as in "a/First.csv". The returned path is the exact string that
  // tests later compare with CurrentLogFile and with the first protocol line.
  QString LogFile(const QString& name, const std::string& bytes) {
    const QString path = dir_->filePath(name);
    WriteBytes(path, bytes);
    return path;
  }

  // Looks a child up by object name and type, so a right name on a widget of another class fails
  // too. It ends the whole program through qFatal, because QVERIFY returns without a value and
  // cannot be used in a function that has to return one.
  template <typename T>
  static T* Find(TForm1& form, const char* name) {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no child %s", name);
    return child;
  }
  static QString Protocol(TForm1& form) {
    return Find<QPlainTextEdit>(form, "mmoProtocol")->toPlainText();
  }
  static QStringList ProtocolLines(TForm1& form) { return Protocol(form).split('\n'); }
  // Reads the painted background, not the state in Window(). A lamp that is off has the same
  // colour as the panel around it, which is why tests compare it with PanelColour.
  static QColor LampColour(TForm1& form) {
    return Find<QLabel>(form, "Panel2")->palette().color(QPalette::Window);
  }
  static QColor PanelColour(TForm1& form) {
    return Find<QWidget>(form, "Panel1")->palette().color(QPalette::Window);
  }
  // The index is the button's id in the group: 0 is "Yuneec" and 1 is "RC-Groups". It equals the
  // value in rgBattItemIndex.
  static QRadioButton* RuleButton(TForm1& form, int index) {
    return qobject_cast<QRadioButton*>(Find<QButtonGroup>(form, "rgBattItems")->button(index));
  }
  // Queues the answer before running the command, since the dialog hook is called inside it. The
  // analysis is finished when this returns, so tests can check the result at once.
  void Open(TForm1& form, const QString& file) {
    desk_.answers.push_back(file);
    form.actOpenExecute();
  }
  // Sends only the release of the key, so the window has to react to releases and not to presses.
  static void AltX(QWidget* target) { QTest::keyRelease(target, Qt::Key_X, Qt::AltModifier); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The same test object serves all functions, so answers and messages left by the previous one
    // must be dropped here.
    desk_ = Desk();
    programDir_ = dir_->filePath("program");
    QDir().mkpath(programDir_);
    settingsPath_ = dir_->filePath(".zelvana");
  }
  void cleanup() { dir_.reset(); }

  // In the rows an empty expected text stands for the path of the manual, which the test only
  // knows once the temporary folder exists.
  void startShowsTheManualOrWhereItWasLookedFor_data() {
    QTest::addColumn<QByteArray>("manual");  // empty: no manual
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QString>("expected");  // empty: the manual's path alone
    QTest::newRow("no manual") << QByteArray() << false << QString();
    QTest::newRow("manual with LF")
        << QByteArray("Line one\nLine two\n") << false << QString("Line one\nLine two");
    // CR LF counts as one line break and a lone CR as another, so three lines come out with no
    // blank line between A and B.
    QTest::newRow("manual with CR LF and CR")
        << QByteArray("A\r\nB\rC") << false << QString("A\nB\nC");
    // The path exists but cannot be read as a text, so testing for existence alone would not be
    // enough to pass this row.
    QTest::newRow("folder of that name") << QByteArray() << true << QString();
  }
  void startShowsTheManualOrWhereItWasLookedFor() {
    QFETCH(QByteArray, manual);
    QFETCH(bool, asFolder);
    QFETCH(QString, expected);
    // The manual has to be in place before MakeForm, because the window loads it while starting.
    const QString path = QDir(programDir_).filePath("readme_en.txt");
    if (asFolder) QVERIFY(QDir().mkpath(path));
    if (!manual.isEmpty()) WriteBytes(path, manual.toStdString());
    auto form = MakeForm();
    QCOMPARE(Protocol(*form), expected.isEmpty() ? path : expected);
    QCOMPARE(form->windowTitle(), kTitle);
    QVERIFY(form->CurrentLogFile().isEmpty());
    QVERIFY(!form->Window().DiagnosticMode);
  }

  void layoutFollowsTheDesign() {
    auto form = MakeForm();
    QCOMPARE(form->size(), QSize(671, 505));
    QCOMPARE(form->minimumSize(), QSize(640, 480));
    QCOMPARE(Find<QWidget>(*form, "Panel1")->height(), 80);
    QCOMPARE(Find<QPushButton>(*form, "btnOpen")->geometry(), QRect(8, 8, 144, 40));
    QCOMPARE(Find<QGroupBox>(*form, "rgBatt")->geometry(), QRect(160, 8, 152, 64));
    QCOMPARE(Find<QCheckBox>(*form, "cbCap")->pos(), QPoint(320, 8));
    QCOMPARE(Find<QLabel>(*form, "Panel2")->geometry(), QRect(8, 56, 144, 18));
    auto* close = Find<QPushButton>(*form, "btnClose");
    QCOMPARE(close->size(), QSize(131, 40));
    // QRect::right() is left + width - 1, hence the extra 1. With a width of 671, a gap of 13 and
    // a button of 131, the left edge is at 527 and right() is 657, and 671 - 657 - 1 gives 13.
    QCOMPARE(form->width() - close->geometry().right() - 1, 13);
    QCOMPARE(Find<QSplitter>(*form, "Splitter")->handleWidth(), 10);
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    QCOMPARE(memo->height(), 202);
    QCOMPARE(memo->font().pixelSize(), 13);
    const QFontMetrics metrics(memo->font());  // fixed width: protocol columns line up
    QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!memo->isReadOnly());

    // Wider: the close button keeps its distance from the right edge, the rest stays left.
    form->resize(900, 600);
    // Lets the pending resize and layout events run before the geometry is read again.
    QTest::qWait(0);
    QCOMPARE(form->width() - close->geometry().right() - 1, 13);
    QCOMPARE(Find<QPushButton>(*form, "btnOpen")->geometry(), QRect(8, 8, 144, 40));
    QCOMPARE(memo->height(), 202);  // the chart takes the new height
    // Asks for less than the minimum size, which must hold the window at 640 x 480 or more.
    form->resize(100, 100);
    QVERIFY(form->width() >= 640 && form->height() >= 480);
  }

  void captionsHintsAndMenus() {
    auto form = MakeForm();
    QCOMPARE(Find<QPushButton>(*form, "btnOpen")->text(), QString("&Open telemetry"));
    QCOMPARE(Find<QPushButton>(*form, "btnOpen")->toolTip(),
             QString("Open a telemetry file from flight log to check battery."));
    QCOMPARE(Find<QPushButton>(*form, "btnClose")->text(), QString("&Close"));
    QCOMPARE(Find<QPushButton>(*form, "btnClose")->toolTip(), QString("Close application"));
    QCOMPARE(Find<QGroupBox>(*form, "rgBatt")->title(), QString("Conversion rule"));
    QCOMPARE(Find<QGroupBox>(*form, "rgBatt")->toolTip(),
             QString("Rule to convert battery voltage to remaining capacity"));
    QCOMPARE(RuleButton(*form, 0)->text(), QString("Yuneec"));
    QCOMPARE(RuleButton(*form, 1)->text(), QString("RC-Groups"));
    QVERIFY(RuleButton(*form, 0)->isChecked());
    QCOMPARE(Find<QCheckBox>(*form, "cbCap")->text(), QString("Remaining capacity"));
    QCOMPARE(Find<QCheckBox>(*form, "cbCap")->toolTip(),
             QString("Show also remaining capacity in chart"));
    QVERIFY(!Find<QCheckBox>(*form, "cbCap")->isChecked());

    // Flattens each menu into one string, with "-" for a separator, so that a single comparison
    // covers the captions, their order and the grouping.
    QStringList menus;
    for (QAction* top : form->menuBar()->actions()) {
      QStringList entries;
      for (QAction* entry : top->menu()->actions())
        entries << (entry->isSeparator() ? QString("-") : entry->text());
      menus << top->text() + ": " + entries.join(" | ");
    }
    QCOMPARE(menus, QStringList({"&File: &Open telemetry | &Save | - | &Close",
                                 "&Help: &My homepage | - | &About"}));
    for (QAction* top : form->menuBar()->actions())
      for (QAction* entry : top->menu()->actions())
        QVERIFY(entry->isSeparator() || !entry->icon().isNull());
    for (const char* name : {"actOpen", "actClose"})
      QVERIFY(Find<QAction>(*form, name)->shortcut().isEmpty());
  }

  // Changes every kept setting in a first window, closes it and checks a second one. The inner
  // block destroys the first window before the second reads the settings file.
  void settingsSurviveARestartButNotTheProtocolHeight() {
    QFont designed;
    int designedPoints = 0;
    {
      auto form = MakeForm();
      designed = Find<QPlainTextEdit>(*form, "mmoProtocol")->font();
      designedPoints = form->ProtocolFontPoints();
      auto* viewport = Find<QPlainTextEdit>(*form, "mmoProtocol")->viewport();
      // One wheel notch is 120 units, so this step and the next one with 240 add 1 + 2 = 3 points.
      SendWheel(viewport, QPoint(20, 20), 120, Qt::ControlModifier);
      SendWheel(viewport, QPoint(20, 20), 240, Qt::ControlModifier);
      QCOMPARE(form->ProtocolFontPoints(), designedPoints + 3);
      QTest::mouseClick(RuleButton(*form, 1), Qt::LeftButton);
      QTest::mouseClick(Find<QCheckBox>(*form, "cbCap"), Qt::LeftButton);
      // Moves the splitter away from its designed place. Without this, the check for a height of
      // 202 after the restart would pass even if the height were restored.
      Find<QSplitter>(*form, "Splitter")->setSizes({60, 300});
      form->showMaximized();
      // Closing is what writes the settings file, so it must happen before the block ends and the
      // file is looked for.
      Find<QAction>(*form, "actClose")->trigger();
    }
    QVERIFY(QFileInfo::exists(settingsPath_));
    auto form = MakeForm();
    QCOMPARE(form->ProtocolFontPoints(), designedPoints + 3);
    QCOMPARE(Find<QPlainTextEdit>(*form, "mmoProtocol")->font().family(), designed.family());
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    QVERIFY(RuleButton(*form, 1)->isChecked());
    QVERIFY(Find<QCheckBox>(*form, "cbCap")->isChecked());
    QCOMPARE(Find<QPlainTextEdit>(*form, "mmoProtocol")->height(), 202);
    QVERIFY(form->CurrentLogFile().isEmpty());  // restoring starts no run
  }

  void windowSizeSurvivesARestart() {
    {
      auto form = MakeForm();
      form->resize(800, 640);
      // The size is stored on closing, so the resize must come first.
      form->close();
    }
    auto form = MakeForm();
    QCOMPARE(form->size(), QSize(800, 640));
  }

  // Each row is a settings file the window must not trust. Where a row names a value, it differs
  // from the design, so taking it over would show up in the checks.
  void unreadableSettingsGiveTheDesignedWindow_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not XML") << QByteArray("Width=900\n");
    QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><zelvana><TForm1 Width=\"9");
    // The entry would be valid under the right root. If the root were not checked, rule 1 would be
    // selected and the test would fail.
    QTest::newRow("other root") << QByteArray("<CONFIG><rgBatt ItemIndex=\"1\"/></CONFIG>");
    // Well-formed XML with unusable values: a negative width, a height that is no number, an
    // unknown window state, an item index of 7 where only 0 and 1 exist, and an empty font.
    QTest::newRow("values out of range") << QByteArray(
        "<zelvana><TForm1 Width=\"-5\" Height=\"x\" WindowState=\"huge\"/>"
        "<rgBatt ItemIndex=\"7\"/><cbCap Checked=\"maybe\"/>"
        "<mmoProtocol Font=\"\"/></zelvana>");
    QTest::newRow("empty file") << QByteArray();
  }
  void unreadableSettingsGiveTheDesignedWindow() {
    QFETCH(QByteArray, content);
    WriteBytes(settingsPath_, content.toStdString());
    auto form = MakeForm();
    QCOMPARE(form->size(), QSize(671, 505));
    QVERIFY(!(form->windowState() & Qt::WindowMaximized));
    QVERIFY(RuleButton(*form, 0)->isChecked());
    QVERIFY(!Find<QCheckBox>(*form, "cbCap")->isChecked());
    QCOMPARE(Find<QPlainTextEdit>(*form, "mmoProtocol")->font().pixelSize(), 13);
  }

  void openConfirmAnalysesAndCancelKeepsTheResult() {
    const QString log = LogFile("FlightLog/Telemetry_00012.csv", LegacyLog());
    auto form = MakeForm();
    Open(*form, log);
    QCOMPARE(desk_.dialogTitles, QStringList{"Open FlightLog file..."});
    QCOMPARE(form->CurrentLogFile(), log);
    QCOMPARE(form->windowTitle(), QString("Zelvana  Telemetry_00012.csv"));
    QCOMPARE(ProtocolLines(*form).value(0), log);
    QVERIFY(ProtocolLines(*form).contains("Vehicle type:    Yuneec Typhoon H"));
    // The colour is optional and is set by a run. The next line checks that the label really shows
    // it.
    QVERIFY(form->Window().Panel2.color.has_value());
    QCOMPARE(LampColour(*form), QColor::fromRgb(*form->Window().Panel2.color));
    QVERIFY(!form->Window().Chart1.VoltSerie.points.empty());
    QVERIFY(desk_.errors.isEmpty());
    // A null override cursor means that no busy cursor is left behind after the run.
    QVERIFY(!QApplication::overrideCursor());

    const QString protocol = Protocol(*form);
    // No answer is queued, so the dialog returns an empty name. The title and the lamp go back to
    // their idle state, while the protocol, the chart and the current file stay as the last run
    // left them.
    form->actOpenExecute();  // cancelled
    QCOMPARE(form->windowTitle(), kTitle);
    QCOMPARE(Protocol(*form), protocol);
    QCOMPARE(form->CurrentLogFile(), log);
    QCOMPARE(LampColour(*form), PanelColour(*form));
    QVERIFY(Find<QGroupBox>(*form, "rgBatt")->isEnabled());
    QVERIFY(Find<QCheckBox>(*form, "cbCap")->isEnabled());
    QVERIFY(!form->Window().Chart1.VoltSerie.points.empty());
  }

  void dropAnalysesTheFirstOfThreeFiles() {
    const QString first = LogFile("a/First.csv", LegacyLog());
    const QString second = LogFile("b/Second.csv", LegacyLog(2));
    const QString third = LogFile("c/Third.csv", LegacyLog(3));
    auto form = MakeForm();
    // Switches the mode on first, so that the check at the end can show that a drop turns it off,
    // just as opening a file does.
    AltX(form.get());
    QVERIFY(form->Window().DiagnosticMode);
    QMimeData mime;
    mime.setUrls(
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)});
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    // A point over the protocol, but in the form's coordinates, because the drag events are sent
    // to the form itself.
    const QPoint at = memo->mapTo(form.get(), QPoint(10, 10));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QVERIFY(enter.isAccepted());
    // Offered as a move (Shift held in a file manager): taken as a copy, the log stays put.
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(form.get(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(form->CurrentLogFile(), first);
    QCOMPARE(ProtocolLines(*form).value(0), first);
    QCOMPARE(form->windowTitle(), QString("Zelvana  First.csv"));
    QVERIFY(!form->Window().DiagnosticMode);
  }

  void ruleChangeRerunsOnlyWhileTheCapacityIsShown() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto form = MakeForm();
    Open(*form, log);
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    // A run writes the protocol anew, so this marker text survives only as long as no run takes
    // place.
    memo->setPlainText("edited");

    // Not ticked: choosing the other rule does not run.
    QTest::mouseClick(RuleButton(*form, 1), Qt::LeftButton);
    QCOMPARE(Protocol(*form), QString("edited"));
    // A copy, because the later runs replace the points in the window. These come from the first
    // run, made while rule 0 was selected.
    const auto yuneecCapacity = form->Window().Chart1.CapacitySerie.points;
    QVERIFY(!yuneecCapacity.empty());
    // Ticking shows the curve of the last run, still without a run.
    QTest::mouseClick(Find<QCheckBox>(*form, "cbCap"), Qt::LeftButton);
    QCOMPARE(Protocol(*form), QString("edited"));
    QVERIFY(form->Window().Chart1.CapacitySerie.active);

    // Ticked: a change of rule analyses the file again under the new rule.
    QTest::mouseClick(RuleButton(*form, 0), Qt::LeftButton);
    QCOMPARE(ProtocolLines(*form).value(0), log);
    memo->setPlainText("edited");
    QTest::mouseClick(RuleButton(*form, 1), Qt::LeftButton);
    QCOMPARE(ProtocolLines(*form).value(0), log);
    QCOMPARE(form->Window().rgBattItemIndex, 1);
    const auto tableCapacity = form->Window().Chart1.CapacitySerie.points;
    // Equal sizes are required first, since the loop below uses one index for both curves. One
    // differing value is then enough to prove that the other rule was applied.
    QCOMPARE(tableCapacity.size(), yuneecCapacity.size());
    bool differ = false;
    for (std::size_t i = 0; i < tableCapacity.size(); ++i)
      differ = differ || tableCapacity[i].y != yuneecCapacity[i].y;
    QVERIFY(differ);
  }

  // The box only switches the active flag of the curve. Its points stay in place when hidden, so
  // showing it again needs no analysis, and the marker text in the protocol proves that none took
  // place.
  void capacityToggleShowsAndHidesWithoutARun() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto form = MakeForm();
    Open(*form, log);
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    memo->setPlainText("edited");
    auto* cap = Find<QCheckBox>(*form, "cbCap");
    QTest::mouseClick(cap, Qt::LeftButton);
    QVERIFY(form->Window().Chart1.CapacitySerie.active);
    QTest::mouseClick(cap, Qt::LeftButton);
    QVERIFY(!form->Window().Chart1.CapacitySerie.active);
    QVERIFY(!form->Window().Chart1.CapacitySerie.points.empty());
    QCOMPARE(Protocol(*form), QString("edited"));
  }

  void altXSwitchesDiagnosticModeAndReruns() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto form = MakeForm();
    // Before any file: the mode goes on, nothing runs, and the next open switches it off.
    AltX(Find<QPlainTextEdit>(*form, "mmoProtocol"));
    QVERIFY(form->Window().DiagnosticMode);
    QVERIFY(form->CurrentLogFile().isEmpty());
    Open(*form, log);
    QVERIFY(!form->Window().DiagnosticMode);
    const QString normal = Protocol(*form);

    // After a file: whatever has the focus, the mode goes on and the file runs again.
    QTest::keyRelease(Find<QCheckBox>(*form, "cbCap"), Qt::Key_X);  // no Alt: nothing
    QVERIFY(!form->Window().DiagnosticMode);
    // Extra modifiers do not matter as long as Alt is among them. The key goes to the check box
    // here, so the window has to catch it wherever the focus is.
    QTest::keyRelease(Find<QCheckBox>(*form, "cbCap"), Qt::Key_X,
                      Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(form->Window().DiagnosticMode);
    QCOMPARE(ProtocolLines(*form).value(0), log);
    QVERIFY(Protocol(*form) != normal);  // the verdict adds its diagnostic lines
    // Another letter with Alt, sent to the chart, must leave the mode as it is.
    QTest::keyRelease(Find<ChartView>(*form, "Chart1"), Qt::Key_Y, Qt::AltModifier);
    QVERIFY(form->Window().DiagnosticMode);
  }

  void ctrlWheelZoomsTheProtocolFont() {
    auto form = MakeForm();
    auto* viewport = Find<QPlainTextEdit>(*form, "mmoProtocol")->viewport();
    const int start = form->ProtocolFontPoints();
    SendWheel(viewport, QPoint(10, 10), 120, Qt::ControlModifier);  // away from the user
    QCOMPARE(form->ProtocolFontPoints(), start + 1);
    SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    QCOMPARE(form->ProtocolFontPoints(), start - 1);
    SendWheel(viewport, QPoint(10, 10), -120);  // without Ctrl: scrolling only
    QCOMPARE(form->ProtocolFontPoints(), start - 1);
    // More notches than there are points left: from start - 1, another start + 5 steps down would
    // end at -6 if the size had no lower limit.
    for (int i = 0; i < start + 5; ++i)
      SendWheel(viewport, QPoint(10, 10), -120, Qt::ControlModifier);
    QCOMPARE(form->ProtocolFontPoints(), 1);  // never below one point
    // Over the protocol's scroll bar as well.
    QScrollBar* bar = Find<QPlainTextEdit>(*form, "mmoProtocol")->verticalScrollBar();
    SendWheel(bar, QPoint(2, 2), 120, Qt::ControlModifier);
    QCOMPARE(form->ProtocolFontPoints(), 2);
  }

  void ctrlOrMiddleReleaseResetsTheChartZoom() {
    auto form = MakeForm();
    Open(*form, LogFile("Telemetry.csv", LegacyLog()));
    auto* chart = Find<ChartView>(*form, "Chart1");
    // Brings the axes and the plot area up to date before the full range and the centre are read
    // from them.
    chart->replot();
    const QCPRange full = chart->TimeRange();
    const QPoint mid = chart->axisRect()->rect().center();
    // Five notches towards the user narrow the time range, that is, they zoom in. The same step is
    // repeated before each further reset, so that there is something to reset.
    SendWheel(chart, mid, -600);
    const QCPRange zoomed = chart->TimeRange();
    QVERIFY(zoomed.size() < full.size());

    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(chart->TimeRange(), zoomed);  // a plain release (end of a pan) keeps the view
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton,
              Qt::ControlModifier);
    QCOMPARE(chart->TimeRange(), full);
    SendWheel(chart, mid, -600);
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::MiddleButton, Qt::NoButton);
    QCOMPARE(chart->TimeRange(), full);
    SendWheel(chart, mid, -600);
    // With Ctrl held the right button resets as well, while the middle button does so without
    // Ctrl.
    SendMouse(chart, QEvent::MouseButtonRelease, mid, Qt::RightButton, Qt::NoButton,
              Qt::ControlModifier);
    QCOMPARE(chart->TimeRange(), full);
  }

  void saveTwiceWritesBesideTheLog() {
    const QString log = LogFile("Flight.v2/Telemetry_00012.csv", LegacyLog());
    // The suffix is replaced by "BT" plus the new one. The folder name has a dot too, so the cut
    // must be made in the file name and not at the first dot of the path.
    const QString base = dir_->filePath("Flight.v2/Telemetry_00012BT");
    auto form = MakeForm();
    Open(*form, log);
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    // Text typed by the user belongs to the protocol and must be saved with it.
    memo->appendPlainText("My note");
    const QString before = Protocol(*form);
    form->mnSaveClick();
    QVERIFY(desk_.errors.isEmpty());
    QFile text(base + ".txt");
    QVERIFY(text.open(QIODevice::ReadOnly));
    // The file holds the protocol as it was before the command plus a line end. The "Saved to"
    // line is added to the window only after the text has been written.
    QCOMPARE(QString::fromUtf8(text.readAll()), before + "\n");
    text.close();
    const QImage image(base + ".png");
    QCOMPARE(image.size(), Find<ChartView>(*form, "Chart1")->size());
    QCOMPARE(Protocol(*form), before + "\n\nSaved to: " + base + ".*");

    // Writes to the same names again, replacing the files. This time the text contains the line
    // added by the first save, and the window gets a second one.
    form->mnSaveClick();
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString second = QString::fromUtf8(text.readAll());
    QVERIFY(second.startsWith(before + "\n\nSaved to: " + base + ".*\n"));
    QVERIFY(Protocol(*form).endsWith(".*\n\nSaved to: " + base + ".*"));
  }

  void saveScrollsTheProtocolToTheSavedLine() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto form = MakeForm();
    Open(*form, log);
    auto* memo = Find<QPlainTextEdit>(*form, "mmoProtocol");
    // Fills the protocol well beyond its visible height, so that there is something to scroll.
    for (int i = 0; i < 40; ++i) memo->appendPlainText("note");
    QScrollBar* bar = memo->verticalScrollBar();
    bar->setValue(0);
    // Without this check, a bar with no range would make the last comparison 0 against 0 and prove
    // nothing.
    QVERIFY(bar->maximum() > 0);
    form->mnSaveClick();
    QVERIFY(desk_.errors.isEmpty());
    QCOMPARE(bar->value(), bar->maximum());
  }

  void failingSaveShowsTheErrorAndNoSavedLine() {
    const QString log = LogFile("Telemetry.csv", LegacyLog());
    auto form = MakeForm();
    Open(*form, log);
    // A folder takes the name of the text file, so writing it must fail. The error has to name
    // that file, and no image may be left beside the log.
    QVERIFY(QDir(dir_->path()).mkdir("TelemetryBT.txt"));  // cannot be replaced by a file
    const QString before = Protocol(*form);
    form->mnSaveClick();
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY2(desk_.errors.front().contains("TelemetryBT.txt"), qPrintable(desk_.errors.front()));
    QCOMPARE(Protocol(*form), before);
    QVERIFY(!QFileInfo::exists(dir_->filePath("TelemetryBT.png")));
  }

  void commandsWithoutALogFileDoNothing() {
    auto form = MakeForm();
    const QString manual = Protocol(*form);
    form->mnSaveClick();
    // The box is ticked before the rule is changed, because only then would a change of rule start
    // a run. With no current file it must still do nothing.
    QTest::mouseClick(Find<QCheckBox>(*form, "cbCap"), Qt::LeftButton);
    QTest::mouseClick(RuleButton(*form, 1), Qt::LeftButton);
    QCOMPARE(Protocol(*form), manual);
    QVERIFY(desk_.errors.isEmpty());
    // Only files directly in the temporary folder are listed, so the program folder does not
    // count.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
  }

  void errorLeavingARunIsReportedAndTheWindowGoesOn() {
    // A legacy header and a single long line: the reader finds no sample lines.
    const QString log = LogFile(
        "Short.csv", zelvana::loggen::LegacyHeader() + "\n" + std::string(12000, '1') + "\n");
    auto form = MakeForm();
    Open(*form, log);
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY(!QApplication::overrideCursor());
    // The path is already in the protocol when the error ends the run, so the user still sees
    // which file it was about.
    QCOMPARE(ProtocolLines(*form).value(0), log);
    // The window still works: the next file is analysed.
    Open(*form, LogFile("Telemetry.csv", LegacyLog()));
    // Still one error, the one from the short file; the second run added none.
    QCOMPARE(desk_.errors.size(), 1);
    QVERIFY(ProtocolLines(*form).contains("Vehicle type:    Yuneec Typhoon H"));
  }

  void mavlinkRunDisablesTheRuleAndTheNextRunEnablesIt() {
    auto form = MakeForm();
    auto* rule = Find<QGroupBox>(*form, "rgBatt");
    Open(*form, LogFile("flight.tlog", MavlinkLog()));
    // A run that ended in an error could also leave the controls in an odd state, so this is ruled
    // out before the group box is checked.
    QVERIFY(desk_.errors.isEmpty());
    QVERIFY(!rule->isEnabled());
    QVERIFY(Find<QCheckBox>(*form, "cbCap")->isEnabled());
    Open(*form, LogFile("Telemetry.csv", LegacyLog()));
    QVERIFY(rule->isEnabled());
  }

  void homePageAndAbout() {
    auto form = MakeForm();
    form->mnHomePageClick();
    QCOMPARE(desk_.urls, QList<QUrl>{QUrl(zelvana::about::kHomePage)});
    form->mnAboutClick();
    QCOMPARE(desk_.infos.size(), 1);
    QCOMPARE(desk_.infos.front().split('\n'),
             QStringList({kTitle, zelvana::about::kAuthor, zelvana::about::kHomePage,
                          zelvana::about::kEmail}));
  }

  void desktopMessageBoxesShowTextAsWritten() {
    // A file name such as "<b>x.csv" in an error must not be read as markup.
    const QString text = QStringLiteral("Cannot open \"/logs/<b>x</b>.csv\": denied");
    // The real message boxes, unlike the recording hooks that MakeForm installs.
    const zelvana::FormHooks hooks = zelvana::FormHooks::Desktop();
    for (const auto& show : {hooks.showError, hooks.showInformation}) {
      // Stays empty if no message box is found, so the comparison fails instead of matching some
      // default format.
      std::optional<Qt::TextFormat> format;
      QString shown;
      // Queued before the box opens, because show blocks until it is closed. The timer fires
      // inside the box's own event loop, reads its format and text, and accepts it so that show
      // returns.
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

  void closeCommandEndsTheWindowAndWritesTheSettings() {
    auto form = MakeForm();
    Find<QPushButton>(*form, "btnClose")->click();
    // Closing hides the window while the object itself lives on in the test, so its state can
    // still be asked for.
    QVERIFY(!form->isVisible());
    QVERIFY(QFileInfo::exists(settingsPath_));
  }
};

// Creates the QApplication and runs the private slots as tests. The generated moc code is included
// below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FormTest)
#include "form_test.moc"
