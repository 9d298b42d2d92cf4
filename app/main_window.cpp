/*
 * Builds the main window and turns clicks, keys, wheel turns and drops into analysis runs whose
 * results it shows. The commands that open a log set currentLogFile_ and call AnalyseCurrentFile,
 * which gives a worker thread copies of options_ and result_. FinishRun takes the outcome back in
 * the window's own thread, replaces result_ and lets ShowResult draw it, so the worker never
 * touches the window's members. The counters runGeneration_ and shownGeneration_ decide which run
 * counts: an overtaken run is dropped, and the latest is shown once.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>

#include "analysis/analyse_file.h"
#include "analysis/saved_files.h"
#include "app/about_info.h"
#include "app/bind_button.h"
#include "app/folder_panel.h"
#include "app/main_window_parts.h"
#include "app/qt_text.h"
#include "app/settings_file.h"
#include "chart/chart_view.h"
#include "common/atomic_file.h"
#include "common/messages.h"

namespace zelvana {
namespace {

using namespace window;

constexpr int kMaxFontPoints = 200;
// One notch of a common mouse wheel in the units of angleDelta(), eighths of a degree: 120 stands
// for 15 degrees.
constexpr int kWheelNotch = 120;

// The top panel: its children keep their place at the left, except one that keeps its
// distance from the right edge.
class TopPanel : public QWidget {
 public:
  using QWidget::QWidget;
  void AnchorRight(QWidget* child, int margin) {
    anchored_ = child;
    margin_ = margin;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The left edge follows from the new width: a panel 1000 wide with a margin of 13 and a child
    // 131 wide puts the child at 856. The height position stays as it was set.
    if (anchored_) anchored_->move(width() - margin_ - anchored_->width(), anchored_->y());
  }

 private:
  QWidget* anchored_ = nullptr;
  int margin_ = 0;
};

// Text split into lines at LF, CR LF or CR; a line break at the very end starts no new line.
QStringList TextLines(QString text) {
  // CR LF goes first; otherwise the next step would turn each pair into two line breaks and add
  // empty lines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // Only one empty line is dropped at the end: "a\n\n" gives "a" and an empty line, while an empty
  // text gives no lines at all.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("mainWindow"));
  options_.formatDefinitionPath =
      ToLocalPath(QDir(setup_.programDir).filePath(QText(msg::kFormatDefinitionFileName)));
  // An empty address means the default history file, while an unset historyUrl_ means no history:
  // AnalyseCurrentFile then neither asks for a hash nor records anything.
  if (setup_.useHistory) historyUrl_ = std::string();
  BuildLayout();
  SetUpTexts();
  ReadSettings();
  folderPanel_->SetHistoryUrl(historyUrl_);
  // The filter sits on the application, because key and wheel events go to the child under focus
  // or pointer and not to the window. It therefore sees the events of other windows too, and
  // eventFilter has to sort them out.
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  // The application outlives this window, so the filter is taken off before the members it reads
  // are gone.
  qApp->removeEventFilter(this);
  // A run still going works on its own copies and reports to a watcher that dies with the
  // window: nothing reaches this window again, and the thread pool ends the run.
  ++runGeneration_;
}

void MainWindow::BuildLayout() {
  resize(kDesignedWidth, kDesignedHeight);
  setMinimumSize(kMinWidth, kMinHeight);
  setAcceptDrops(true);

  BuildMenus();

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new TopPanel(central);
  topPanel_ = top;
  topPanel_->setObjectName(QStringLiteral("topPanel"));
  topPanel_->setFixedHeight(80);
  column->addWidget(topPanel_);

  openButton_ = new QPushButton(topPanel_);
  openButton_->setObjectName(QStringLiteral("openButton"));
  openButton_->setGeometry(8, 8, 144, 40);

  conversionRuleBox_ = new QGroupBox(topPanel_);
  conversionRuleBox_->setObjectName(QStringLiteral("conversionRuleBox"));
  conversionRuleBox_->setGeometry(160, 8, 152, 64);
  auto* items = new QVBoxLayout(conversionRuleBox_);
  items->setContentsMargins(8, 0, 8, 2);
  items->setSpacing(0);
  conversionRuleButtons_ = new QButtonGroup(conversionRuleBox_);
  conversionRuleButtons_->setObjectName(QStringLiteral("conversionRuleButtons"));
  for (const auto& [rule, caption] :
       {std::pair{ConversionRule::kYuneec, msg::kRuleYuneecCaption},
        std::pair{ConversionRule::kRcGroups, msg::kRuleRcGroupsCaption}}) {
    auto* item = new QRadioButton(QText(caption), conversionRuleBox_);
    // The button's id is the rule's index, which ChangeConversionRule turns back into a rule
    // through checkedId().
    conversionRuleButtons_->addButton(item, ConversionRuleIndex(rule));
    items->addWidget(item);
  }
  ShowConversionRule(options_.conversionRule);
  // idClicked comes from the user's clicks only, so checking a button in ShowConversionRule does
  // not start a run.
  connect(conversionRuleButtons_, &QButtonGroup::idClicked, this,
          [this](int) { ChangeConversionRule(); });

  showCapacityBox_ = new QCheckBox(topPanel_);
  showCapacityBox_->setObjectName(QStringLiteral("showCapacityBox"));
  showCapacityBox_->move(320, 8);
  connect(showCapacityBox_, &QCheckBox::clicked, this, [this] { ToggleCapacity(); });

  verdictLamp_ = new QLabel(topPanel_);
  verdictLamp_->setObjectName(QStringLiteral("verdictLamp"));
  verdictLamp_->setGeometry(8, 56, 144, 18);
  verdictLamp_->setAutoFillBackground(true);
  verdictLamp_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  verdictLamp_->setAlignment(Qt::AlignCenter);

  closeButton_ = new QPushButton(topPanel_);
  closeButton_->setObjectName(QStringLiteral("closeButton"));
  // The same 13 and 131 as in the anchor below, so the button starts where TopPanel will keep it
  // when the window is resized.
  closeButton_->setGeometry(kDesignedWidth - 13 - 131, 8, 131, 40);
  top->AnchorRight(closeButton_, 13);

  BindButton(openButton_, openAction_);
  BindButton(closeButton_, closeAction_);

  // The flight table of a folder (hidden until one is opened) beside chart and protocol.
  tableSplitter_ = new QSplitter(Qt::Horizontal, central);
  tableSplitter_->setObjectName(QStringLiteral("tableSplitter"));
  tableSplitter_->setChildrenCollapsible(false);
  column->addWidget(tableSplitter_, 1);

  splitter_ = new QSplitter(Qt::Vertical, tableSplitter_);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->setHandleWidth(10);
  splitter_->setChildrenCollapsible(false);
  tableSplitter_->addWidget(splitter_);

  chartView_ = new ChartView(splitter_);
  chartView_->setObjectName(QStringLiteral("chartView"));
  chartView_->setMinimumHeight(60);
  connect(chartView_, &QCustomPlot::mouseRelease, this, &MainWindow::ResetZoomOnClick);

  protocolView_ = new QPlainTextEdit(splitter_);
  protocolView_->setObjectName(QStringLiteral("protocolView"));
  protocolView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  protocolView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  protocolView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  protocolView_->setMinimumHeight(30);
  protocolView_->setFont(DesignedProtocolFont());
  // Files dropped on the protocol are opened by the window, not pasted as text.
  protocolView_->setAcceptDrops(false);
  protocolView_->viewport()->setAcceptDrops(false);

  splitter_->addWidget(chartView_);
  splitter_->addWidget(protocolView_);
  // Extra height goes to the chart, and the protocol keeps its own when the window grows. The
  // sizes below act as proportions, since the splitter fits them to the room it has.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  splitter_->setSizes({kDesignedHeight, kProtocolHeight});

  setCentralWidget(central);

  // The status bar shows only while a log is analysed, so the designed layout is kept.
  runLabel_ = new QLabel(statusBar());
  runLabel_->setObjectName(QStringLiteral("runLabel"));
  runProgress_ = new QProgressBar(statusBar());
  runProgress_->setObjectName(QStringLiteral("runProgress"));
  runProgress_->setRange(0, 0);  // busy, without a share done
  runProgress_->setMaximumWidth(160);
  runProgress_->setTextVisible(false);
  statusBar()->addWidget(runLabel_, 1);
  statusBar()->addPermanentWidget(runProgress_);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->hide();

  BuildFolderView(central);
}

void MainWindow::SetUpTexts() {
  options_.diagnosticMode = false;
  setWindowTitle(AppTitle());
  currentLogFile_.clear();

  SetUpMenuTexts();
  conversionRuleBox_->setTitle(QText(msg::kConversionRuleTitle));
  conversionRuleBox_->setToolTip(QText(msg::kConversionRuleHint));
  showCapacityBox_->setText(QText(msg::kCapacityCaption));
  showCapacityBox_->setToolTip(QText(msg::kCapacityHint));
  showCapacityBox_->adjustSize();

  // The manual beside the program, or where it was looked for.
  const QString manual = ManualPath();
  // The path itself is the text to show until the manual has been read, so a missing or unreadable
  // manual still tells the user where it belongs.
  QStringList lines{manual};
  if (QFileInfo(manual).isFile()) {
    QFile file(manual);
    if (file.open(QIODevice::ReadOnly)) lines = TextLines(QString::fromUtf8(file.readAll()));
  }
  result_.protocol.clear();
  // The lines go into result_ as well as into the view, because the first run starts from a copy
  // of result_.
  for (const QString& line : lines) result_.protocol.push_back(line.toStdString());
  protocolView_->setPlainText(lines.join(QLatin1Char('\n')));

  chartView_->UseWindowLook();
  chartView_->ShowModel(result_.chart);
  chartView_->ResetView();
  ShowVerdictLamp();
  SetUpFolderTexts();
}

QString MainWindow::ManualPath() const {
  return QDir(setup_.programDir).filePath(QText(msg::kManualFileName));
}

// Checks the rule's radio button; no rule leaves every button unchecked.
void MainWindow::ShowConversionRule(ConversionRule rule) {
  // button() returns null for an id that no button carries, which is how a rule without a button
  // is recognised.
  if (QAbstractButton* item = conversionRuleButtons_->button(ConversionRuleIndex(rule))) {
    item->setChecked(true);
    return;
  }
  // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
  // are cleared and restored afterwards.
  conversionRuleButtons_->setExclusive(false);
  for (QAbstractButton* item : conversionRuleButtons_->buttons()) item->setChecked(false);
  conversionRuleButtons_->setExclusive(true);
}

void MainWindow::ShowVerdictLamp() {
  // The palette starts as the top panel's, so a lamp without a colour blends into the panel
  // instead of keeping the last verdict's colour.
  QPalette palette = topPanel_->palette();
  if (result_.verdictLamp.color)
    palette.setColor(QPalette::Window, QColor::fromRgb(*result_.verdictLamp.color));
  verdictLamp_->setPalette(palette);
  verdictLamp_->setText(QString::fromStdString(result_.verdictLamp.caption));
}

void MainWindow::ResetLampAndEnableControls() {
  conversionRuleBox_->setEnabled(true);
  showCapacityBox_->setEnabled(true);
  result_.verdictLamp.Reset();
  ShowVerdictLamp();
}

void MainWindow::ShowResult(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(result_.protocol.size()));
  for (const std::string& line : result_.protocol) lines << QString::fromStdString(line);
  protocolView_->setPlainText(lines.join(QLatin1Char('\n')));
  chartView_->ShowModel(result_.chart);
  chartView_->ResetView();  // a new analysis is shown whole
  ShowVerdictLamp();
  // A capacity read from the log takes no rule; a level that is always drawn takes no box.
  conversionRuleBox_->setEnabled(!result_.capacityFromLog);
  showCapacityBox_->setEnabled(!result_.capacityAlwaysShown);
}

void MainWindow::ShowError(const QString& text) {
  if (setup_.hooks.showError) setup_.hooks.showError(this, text);
}

// Starts a run of the current file on a worker thread with copies of the options and the
// result; the window keeps serving events and shows the result when the run ends.
void MainWindow::AnalyseCurrentFile(bool record) {
  // Each start takes a new number, and the watcher's callback keeps it. If run 6 starts while run
  // 5 is going, FinishRun later finds 5 unequal to 6 and drops run 5's result.
  const std::uint64_t generation = ++runGeneration_;
  std::optional<std::string> history;
  if (record) history = historyUrl_;
  // The captures are copies, so the user can go on changing options or open another log while the
  // worker runs. The starting result is the one last shown, not that of a run still going.
  QFuture<AnalysisRun> future = QtConcurrent::run(
      [options = options_, previous = result_, path = ToLocalPath(currentLogFile_), history]() {
        AnalysisRun run{previous, WindowCaption(path), std::nullopt, std::nullopt, {}, {}};
        LogFormat format = LogFormat::kUnknown;
        // The history keys the log by the hash of the very bytes analysed.
        std::string contentHash;
        try {
          // A null hash pointer tells AnalyseFile that no hash is wanted, since nothing will be
          // recorded.
          AnalyseFile(options, run.result, path, &format, history ? &contentHash : nullptr);
        } catch (const std::exception& e) {
          // The failure travels inside the run as text. Whatever the analysis had put into the
          // result by then is kept, and FinishRun shows it before the message.
          run.error = QString::fromUtf8(e.what());
        } catch (...) {
          run.error = QStringLiteral("Unknown error");
        }
        // A log read to its end is recorded in the flight history; a history that fails leaves
        // the analysis as it is.
        if (history) {
          if (const std::optional<LogToRecord> log =
                  LogForHistory(contentHash, run.error.has_value(), path, StoredName::kFileName,
                                format, run.result)) {
            try {
              // The hash is set before recording starts, so it is also present when the history
              // fails. That is why FinishRun checks historyError as well before it reports
              // recorded flights.
              run.hash = log->hash;
              run.recorded = RecordLog(*OpenFlightHistory(*history), *log);
            } catch (const std::exception& e) {
              run.historyError = QString::fromUtf8(e.what());
            }
          }
        }
        return run;
      });
  latestRun_ = future;
  auto* watcher = new QFutureWatcher<AnalysisRun>(this);
  // The connection is made before setFuture, so that the finished signal of a very short run
  // cannot be missed. The signal is delivered through the event loop, in the window's thread.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    FinishRun(generation, watcher->future());
    watcher->deleteLater();
  });
  watcher->setFuture(future);

  runLabel_->setText(tr("Analysing %1").arg(QFileInfo(currentLogFile_).fileName()));
  UpdateStatusBar();
  // Here the result is on show before the call returns. The watcher's signal still arrives later
  // and finds its generation already shown.
  if (setup_.waitForRuns) WaitForRun();
}

// A run is going as long as the last number given out has not been shown. A run that was overtaken
// does not end this state; only the latest one does.
bool MainWindow::RunInProgress() const { return shownGeneration_ != runGeneration_; }

void MainWindow::WaitForRun() {
  // Nothing to wait for once the latest run has been shown, as FinishRun then has emptied
  // latestRun_.
  if (!RunInProgress() || !latestRun_.isValid()) return;
  latestRun_.waitForFinished();
  FinishRun(runGeneration_, latestRun_);
}

// Shows the result of run `generation` if it is the latest and not yet shown.
void MainWindow::FinishRun(std::uint64_t generation, QFuture<AnalysisRun> future) {
  // Two cases end here: a newer run has started, or WaitForRun has already shown this one before
  // the watcher's signal came. The second check also keeps takeResult from being called twice on
  // one run, which would find no result left.
  if (generation != runGeneration_ || generation == shownGeneration_) return;
  // Marked as shown before anything is displayed, so the status bar update and a nested call
  // already see the run as finished.
  shownGeneration_ = generation;
  latestRun_ = QFuture<AnalysisRun>();
  AnalysisRun run = future.takeResult();
  result_ = std::move(run.result);
  // The capacity box may have been clicked while the run was going.
  result_.chart.SetSeriesActive(result_.chart.capacity, options_.showCapacity);
  runLabel_->clear();
  UpdateStatusBar();
  ShowResult(run.caption);
  // A failed history does not hold back the analysis, which is already on show at this point.
  if (run.historyError) ShowHistoryError(*run.historyError);
  folderPanel_->ShowRecordedLog(run.hash, run.recorded);
  if (!run.hash.empty() && !run.historyError) emit flightsRecorded();
  // The analysis error comes last, so the window behind the message is already up to date.
  if (run.error) ShowError(*run.error);
}

void MainWindow::ChooseAndOpenLog() {
  // The reset happens before the dialog, so cancelling also clears the lamp and frees both
  // controls. The current file, the chart and the protocol stay as they are.
  ResetLampAndEnableControls();
  const QString chosen =
      setup_.hooks.chooseFile
          ? setup_.hooks.chooseFile(this, QText(msg::kOpenDialogTitle), currentLogFile_)
          : QString();
  // A missing hook counts as cancel, because it yields the same empty text.
  if (chosen.isEmpty()) {
    setWindowTitle(AppTitle());
    return;
  }
  // Diagnostic mode belongs to the log on show: Alt+X turns it on, later runs of that log keep it,
  // and opening a log here turns it off.
  options_.diagnosticMode = false;
  currentLogFile_ = chosen;
  AnalyseCurrentFile();
}

void MainWindow::OpenDroppedFiles(const QStringList& fileNames) {
  if (fileNames.isEmpty()) return;
  raise();
  activateWindow();
  // Only the first name decides what is opened; further dropped files or folders are ignored.
  if (QFileInfo(fileNames.first()).isDir()) {
    OpenFolder(fileNames.first());
    return;
  }
  ResetLampAndEnableControls();
  options_.diagnosticMode = false;
  currentLogFile_ = fileNames.first();
  AnalyseCurrentFile();
}

void MainWindow::OpenCommandLine(const QStringList& paths) {
  for (const QString& path : paths) {
    // Folders are skipped in the search for a file: "dirA flight.csv" opens flight.csv, while
    // "dirA dirB" falls through to dirA below. A path that does not exist is no folder, so it is
    // handed to the analysis, which can report it.
    if (QFileInfo(path).isDir()) continue;
    ResetLampAndEnableControls();
    options_.diagnosticMode = false;
    currentLogFile_ = path;
    AnalyseCurrentFile();
    return;
  }
  if (!paths.isEmpty()) OpenFolder(paths.first());
}

void MainWindow::ChangeConversionRule() {
  const ConversionRule rule = ConversionRuleOfIndex(conversionRuleButtons_->checkedId());
  // Clicking the button that is already checked also sends the signal, and must not repeat the
  // analysis.
  if (rule == options_.conversionRule) return;
  options_.conversionRule = rule;
  // The rule takes effect through a new run, which is started only when a log is open and the
  // capacity box is checked. Otherwise the next run picks the rule up from options_.
  if (!currentLogFile_.isEmpty() && showCapacityBox_->isChecked()) AnalyseCurrentFile();
}

void MainWindow::ToggleCapacity() {
  options_.showCapacity = showCapacityBox_->isChecked();
  // The curve of the result at hand is switched on or off without a new run. A run under way still
  // holds the old setting in its copy, so FinishRun applies options_.showCapacity once more.
  result_.chart.SetSeriesActive(result_.chart.capacity, options_.showCapacity);
  chartView_->ShowModel(result_.chart, false);
}

void MainWindow::HandleKeyRelease(int key, Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::AltModifier) || key != Qt::Key_X) return;
  // This must be set before the run starts, because the worker gets a copy of the options.
  options_.diagnosticMode = true;
  if (!currentLogFile_.isEmpty()) AnalyseCurrentFile();
}

int MainWindow::ProtocolFontPoints() const {
  const QFont font = protocolView_->font();
  // pointSizeF() is negative for a font set in pixels. The size is then converted: 16 pixels at 96
  // dots per inch are 16 * 72 / 96 = 12 points.
  if (font.pointSizeF() > 0) return qRound(font.pointSizeF());
  return qRound(font.pixelSize() * 72.0 / protocolView_->logicalDpiY());
}

void MainWindow::SetProtocolFontPoints(int points) {
  QFont font = protocolView_->font();
  // Qt takes point sizes above zero only, so shrinking stops at 1 however far the wheel is turned.
  font.setPointSize(std::clamp(points, 1, kMaxFontPoints));
  protocolView_->setFont(font);
}

void MainWindow::ShrinkProtocolFont() { SetProtocolFontPoints(ProtocolFontPoints() - 1); }

void MainWindow::GrowProtocolFont() { SetProtocolFontPoints(ProtocolFontPoints() + 1); }

void MainWindow::ResetZoomOnClick(QMouseEvent* event) {
  // Ctrl works with any mouse button. button() is the one just released and buttons() are those
  // still held, so the middle button counts in both roles.
  if ((event->modifiers() & Qt::ControlModifier) || event->button() == Qt::MiddleButton ||
      (event->buttons() & Qt::MiddleButton)) {
    chartView_->ResetView();
  }
}

void MainWindow::SaveResults() {
  if (currentLogFile_.isEmpty()) return;
  // The same names and the same safe writer as zelvana-cli --save.
  const std::string log = ToLocalPath(currentLogFile_);
  const std::string localBase = SaveBaseFor(log);
  // The name is decoded from the file system's bytes for the message below; the writing itself
  // uses the undecoded name.
  const QString base = QFile::decodeName(QByteArray::fromStdString(localBase));
  std::vector<FileIdentity> logs(1);
  // Without an identity for the log the list is emptied, so that no unfilled entry is passed on to
  // SavedFileRules.
  if (!IdentityOf(log, logs.front())) logs.clear();
  try {
    // The protocol as shown, with what the user may have written into it.
    std::string text = protocolView_->toPlainText().toStdString();
    // The view's text has no line break after its last line, so one is added; an empty protocol
    // stays an empty file.
    if (!text.empty()) text += '\n';
    const std::string protocolFile = localBase + std::string(kProtocolSuffix);
    WriteFileAtomically(protocolFile, text,
                        SavedFileRules(protocolFile, ExistingTarget::kSaveAgain, logs));
    const QByteArray png = chartView_->PngImage();
    const std::string chartFile = localBase + std::string(kChartSuffix);
    // The files are written one after the other. If this one fails, the protocol has already been
    // saved; the error is shown and the note about saving is left out.
    WriteFileAtomically(chartFile,
                        std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                        SavedFileRules(chartFile, ExistingTarget::kSaveAgain, logs));
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  protocolView_->appendPlainText(QString());
  // The note is added after the text was taken, so it is missing from the file just written. A
  // second save of the same view includes it.
  protocolView_->appendPlainText(QText(msg::kSavedTo) + base + QStringLiteral("BT.*"));
  // Show where the files went.
  protocolView_->verticalScrollBar()->setValue(protocolView_->verticalScrollBar()->maximum());
}

void MainWindow::OpenHomePage() {
  if (setup_.hooks.openUrl) setup_.hooks.openUrl(QUrl(QString::fromUtf8(about::kHomePage)));
}

void MainWindow::ShowAbout() {
  const QString text = AppTitle() + QLatin1Char('\n') + QString::fromUtf8(about::kAuthor) +
                       QLatin1Char('\n') + QString::fromUtf8(about::kHomePage) + QLatin1Char('\n') +
                       QString::fromUtf8(about::kEmail);
  if (setup_.hooks.showInformation) setup_.hooks.showInformation(this, text);
}

void MainWindow::CloseWindow() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A folder run ends here: its worker stops and nothing of it arrives any more.
  CancelFolderRun();
  // After the cancel the worker may still be finishing a step, so the window waits for it before
  // it writes the settings and closes.
  WaitForFolderRun();
  WriteSettings();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  const QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
  // Logs are only read: a drop is always taken as a copy, so a file manager never moves them.
  if (std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); }) &&
      (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList names;
  if (const QMimeData* mime = event->mimeData())
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) names << url.toLocalFile();
  // The drag may have been accepted for a single local file among other addresses, so only the
  // local ones are collected and passed on, in their order.
  if (names.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  OpenDroppedFiles(names);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    // Key preview: Alt+X works whichever control of this window has the focus.
    auto* widget = qobject_cast<QWidget*>(watched);
    // The cast relies on the event type checked above.
    auto* key = static_cast<QKeyEvent*>(event);
    // window() leaves out dialogs and other top-level windows, and auto-repeat is skipped so that
    // a held key does not start run after run.
    if (widget && widget->window() == this && !key->isAutoRepeat() &&
        (key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_X) {
      HandleKeyRelease(key->key(), key->modifiers());
      // Consuming the event ends its way here; passed on, it could climb from the focused control
      // to its parents and start the run again for each of them.
      return true;
    }
  } else if (event->type() == QEvent::Wheel && protocolView_ && watched->isWidgetType() &&
             protocolView_->isAncestorOf(static_cast<QWidget*>(watched))) {
    // Over the protocol's text or its scroll bars.
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // Fine wheels and touchpads send parts of a notch, which add up here: three turns of 40 make
      // one step. A turn of -300 shrinks the font twice and leaves -60 for the next event.
      protocolWheelRemainder_ += wheel->angleDelta().y();
      for (; protocolWheelRemainder_ >= kWheelNotch; protocolWheelRemainder_ -= kWheelNotch)
        GrowProtocolFont();
      for (; protocolWheelRemainder_ <= -kWheelNotch; protocolWheelRemainder_ += kWheelNotch)
        ShrinkProtocolFont();
      // Taken even when no full notch was reached, so the text does not scroll while Ctrl is held.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace zelvana
