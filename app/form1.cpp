/*
 * Builds the main window and leads one log file at a time through analysis to the protocol, the
 * chart and the lamp. The state lives in window_: a handler copies the controls into it,
 * AnalyseFile works on it, and ShowWindowValue copies the result back to the widgets. Opening,
 * dropping, a change of the battery rule and Alt+X all end in AnalyseCurrentFile. Dialogs and
 * links go through hooks, and an empty hook is skipped. The widgets have to be built before the
 * texts are set, and both before the kept settings are applied.
 */
#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

#include "analysis/analyse_file.h"
#include "app/about_info.h"
#include "app/busy_cursor.h"
#include "app/save_files.h"
#include "app/settings_file.h"
#include "chart/chart_view.h"
#include "common/messages.h"

namespace zelvana {
namespace {

// The size at the first start, and the one written to the settings if the window's normal size is
// not known.
constexpr int kDesignedWidth = 671;
constexpr int kDesignedHeight = 505;
// Lower limit for the window and for a size read from the settings: a kept width of 500 opens as
// 640.
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
constexpr int kProtocolHeight = 202;
constexpr int kProtocolFontPixels = 13;
constexpr int kMaxFontPoints = 200;
// Qt gives wheel turns in eighths of a degree, so a usual notch of 15 degrees counts 120.
constexpr int kWheelNotch = 120;

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString AppTitle() { return Q(msg::rsappname) + Q(msg::tab2) + Q(msg::appvers); }

// The top panel: its children keep their place at the left, except one that keeps its
// distance from the right edge.
class TopPanel : public QWidget {
 public:
  using QWidget::QWidget;
  // Holds one child; a second call replaces the first. The child is moved at the next resize, not
  // here, so the caller places it for the starting width itself.
  void AnchorRight(QWidget* child, int margin) {
    anchored_ = child;
    margin_ = margin;
  }

 protected:
  // The right margin is kept and the height left alone: with a panel 800 wide, a margin of 13 and
  // a child 131 wide, the child goes to x = 656.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (anchored_) anchored_->move(width() - margin_ - anchored_->width(), anchored_->y());
  }

 private:
  QWidget* anchored_ = nullptr;
  int margin_ = 0;
};

// An icon of the desktop theme, or Qt's own when the theme has none.
QIcon StandardIcon(const QWidget* widget, const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), widget->style()->standardIcon(fallback));
}

// A push button that shows and triggers an action.
void BindButton(QPushButton* button, QAction* action) {
  const auto sync = [button, action] {
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
  };
  sync();
  QObject::connect(action, &QAction::changed, button, sync);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// The system's own fixed font is the second family, for desktops without Courier New. ReadSettings
// takes that last family as the fallback for a kept font too.
QFont DesignedProtocolFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setFamilies({QStringLiteral("Courier New"),
                    QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  font.setPixelSize(kProtocolFontPixels);
  return font;
}

// Text split into lines at LF, CR LF or CR; a line break at the very end starts no new line.
QStringList TextLines(QString text) {
  // CR LF has to go first; otherwise its CR would become a line break of its own and each such
  // line would be followed by an empty one.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // Drops one empty entry at most: "a\n" gives one line, "a\n\n" gives "a" and an empty line, and
  // an empty text gives no lines.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

std::string ToLocalPath(const QString& fileName) {
  return QFile::encodeName(fileName).toStdString();
}

// A message box with an OK button. The text is shown as written: file names in it may hold
// characters that would otherwise be read as markup.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

// The hooks used on a real desktop. Each can be replaced or left empty on its own, since the form
// tests a hook before calling it.
FormHooks FormHooks::Desktop() {
  FormHooks hooks;
  hooks.chooseFile = [](QWidget* parent, const QString& title, const QString& current) {
    return QFileDialog::getOpenFileName(parent, title, current);
  };
  hooks.showError = [](QWidget* parent, const QString& text) {
    ShowMessageBox(parent, QMessageBox::Critical, AppTitle(), text);
  };
  hooks.showInformation = [](QWidget* parent, const QString& text) {
    ShowMessageBox(parent, QMessageBox::Information, QMessageBox::tr("Information"), text);
  };
  hooks.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return hooks;
}

FormOptions FormOptions::ForThisProgram() {
  FormOptions options;
  // The executable's own folder; a link to the program is resolved to the real binary.
  options.programDir = QCoreApplication::applicationDirPath();
  options.settingsPath = DefaultSettingsPath();
  return options;
}

TForm1::TForm1(FormOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("Form1"));
  BuildLayout();
  FormCreate();
  ReadSettings();
  // Installed on the application, not the window, so that events meant for any child widget pass
  // through eventFilter. It comes last, when all the widgets exist.
  qApp->installEventFilter(this);
}

// The filter is taken off before the base class destroys the child widgets, so eventFilter is not
// called with a protocol that is gone.
TForm1::~TForm1() { qApp->removeEventFilter(this); }

void TForm1::BuildLayout() {
  resize(kDesignedWidth, kDesignedHeight);
  setMinimumSize(kMinWidth, kMinHeight);
  setAcceptDrops(true);

  // The actions start without text; FormCreate sets the texts, and buttons bound to an action
  // follow by its changed signal.
  actOpen = new QAction(StandardIcon(this, "document-open", QStyle::SP_DialogOpenButton), {}, this);
  actOpen->setObjectName(QStringLiteral("actOpen"));
  actClose =
      new QAction(StandardIcon(this, "application-exit", QStyle::SP_DialogCloseButton), {}, this);
  actClose->setObjectName(QStringLiteral("actClose"));
  mnSave = new QAction(StandardIcon(this, "document-save", QStyle::SP_DialogSaveButton), {}, this);
  mnSave->setObjectName(QStringLiteral("mnSave"));
  mnHomePage = new QAction(StandardIcon(this, "go-home", QStyle::SP_DirHomeIcon), {}, this);
  mnHomePage->setObjectName(QStringLiteral("mnHomePage"));
  mnAbout =
      new QAction(StandardIcon(this, "help-about", QStyle::SP_MessageBoxInformation), {}, this);
  mnAbout->setObjectName(QStringLiteral("mnAbout"));
  connect(actOpen, &QAction::triggered, this, &TForm1::actOpenExecute);
  connect(actClose, &QAction::triggered, this, &TForm1::actCloseExecute);
  connect(mnSave, &QAction::triggered, this, &TForm1::mnSaveClick);
  connect(mnHomePage, &QAction::triggered, this, &TForm1::mnHomePageClick);
  connect(mnAbout, &QAction::triggered, this, &TForm1::mnAboutClick);

  mnFile = menuBar()->addMenu(QString());
  mnFile->setObjectName(QStringLiteral("mnFile"));
  mnFile->addAction(actOpen);
  mnFile->addAction(mnSave);
  mnFile->addSeparator();
  mnFile->addAction(actClose);
  mnHelp = menuBar()->addMenu(QString());
  mnHelp->setObjectName(QStringLiteral("mnHelp"));
  mnHelp->addAction(mnHomePage);
  mnHelp->addSeparator();
  mnHelp->addAction(mnAbout);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new TopPanel(central);
  Panel1 = top;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(80);
  column->addWidget(Panel1);

  btnOpen = new QPushButton(Panel1);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  btnOpen->setGeometry(8, 8, 144, 40);

  rgBatt = new QGroupBox(Panel1);
  rgBatt->setObjectName(QStringLiteral("rgBatt"));
  rgBatt->setGeometry(160, 8, 152, 64);
  auto* items = new QVBoxLayout(rgBatt);
  items->setContentsMargins(8, 0, 8, 2);
  items->setSpacing(0);
  rgBattItems = new QButtonGroup(rgBatt);
  rgBattItems->setObjectName(QStringLiteral("rgBattItems"));
  int id = 0;
  for (std::string_view caption : {msg::capruleyuneec, msg::caprulercgroups}) {
    // The button ids count up from 0 in the order of the captions. They serve as the rule index in
    // window_ and in the settings, so the order must match the rule constants.
    auto* item = new QRadioButton(Q(caption), rgBatt);
    rgBattItems->addButton(item, id++);
    items->addWidget(item);
  }
  rgBattItems->button(kRuleYuneec)->setChecked(true);
  // idClicked comes from the user's clicks, not from setChecked, so restoring a kept rule does not
  // start an analysis.
  connect(rgBattItems, &QButtonGroup::idClicked, this, [this](int) { rgBattClick(); });

  cbCap = new QCheckBox(Panel1);
  cbCap->setObjectName(QStringLiteral("cbCap"));
  cbCap->move(320, 8);
  connect(cbCap, &QCheckBox::clicked, this, [this] { cbCapClick(); });

  Panel2 = new QLabel(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(8, 56, 144, 18);
  Panel2->setAutoFillBackground(true);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setAlignment(Qt::AlignCenter);

  btnClose = new QPushButton(Panel1);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  // Places the button for the designed width, at 671 - 13 - 131 = 527; from then on the panel
  // keeps it 13 from the right edge.
  btnClose->setGeometry(kDesignedWidth - 13 - 131, 8, 131, 40);
  top->AnchorRight(btnClose, 13);

  BindButton(btnOpen, actOpen);
  BindButton(btnClose, actClose);

  Splitter = new QSplitter(Qt::Vertical, central);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setHandleWidth(10);
  Splitter->setChildrenCollapsible(false);
  column->addWidget(Splitter, 1);

  Chart1 = new ChartView(Splitter);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setMinimumHeight(60);
  connect(Chart1, &QCustomPlot::mouseRelease, this, &TForm1::Chart1MouseUp);

  mmoProtocol = new QPlainTextEdit(Splitter);
  mmoProtocol->setObjectName(QStringLiteral("mmoProtocol"));
  mmoProtocol->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  mmoProtocol->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mmoProtocol->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mmoProtocol->setMinimumHeight(30);
  mmoProtocol->setFont(DesignedProtocolFont());
  // Files dropped on the protocol are opened by the window, not pasted as text.
  mmoProtocol->setAcceptDrops(false);
  // The viewport is a widget of its own that receives the drops over the text, so it has to refuse
  // them as well.
  mmoProtocol->viewport()->setAcceptDrops(false);

  Splitter->addWidget(Chart1);
  Splitter->addWidget(mmoProtocol);
  // When the window grows or shrinks, the chart takes the change and the protocol keeps its
  // height.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  // The splitter shares its real height out in proportion to these numbers, here 505 to 202, or
  // 2.5 to 1; they need not add up to it.
  Splitter->setSizes({kDesignedHeight, kProtocolHeight});

  setCentralWidget(central);
}

// Sets the texts and the starting content of window_ and shows them. The protocol starts with the
// manual, kept both in window_ and in the widget.
void TForm1::FormCreate() {
  window_.DiagnosticMode = false;
  window_.caption = AppTitle().toStdString();
  setWindowTitle(AppTitle());
  currentLogFile_.clear();

  mnFile->setTitle(Q(msg::capfile));
  actOpen->setText(Q(msg::capopen));
  actOpen->setToolTip(Q(msg::hntopen));
  mnSave->setText(Q(msg::capsave));
  actClose->setText(Q(msg::capclose));
  actClose->setToolTip(Q(msg::hntclose));
  mnHelp->setTitle(Q(msg::caphelp));
  mnHomePage->setText(Q(msg::caphomepage));
  mnAbout->setText(Q(msg::capabout));
  rgBatt->setTitle(Q(msg::capbatt));
  rgBatt->setToolTip(Q(msg::hntbatt));
  cbCap->setText(Q(msg::capcap));
  cbCap->setToolTip(Q(msg::hntcap));
  cbCap->adjustSize();

  // The manual beside the program, or where it was looked for.
  const QString manual = ManualPath();
  // Starts with the path alone, which stays if the file is missing or cannot be opened, so the
  // user sees where it was looked for.
  QStringList lines{manual};
  if (QFileInfo(manual).isFile()) {
    QFile file(manual);
    if (file.open(QIODevice::ReadOnly)) lines = TextLines(QString::fromUtf8(file.readAll()));
  }
  window_.mmoProtocol.clear();
  for (const QString& line : lines) window_.mmoProtocol.push_back(line.toStdString());
  mmoProtocol->setPlainText(lines.join(QLatin1Char('\n')));

  const QColor navy(0, 0, 128);
  const QColor fuchsia(255, 0, 255);
  Chart1->SetSeriesColors(navy, fuchsia);
  Chart1->SetAxisTitles(Q(msg::capvolt) + Q(msg::tab1) + QStringLiteral("[V]"),
                        Q(msg::capcap) + Q(msg::tab1) + QStringLiteral("[%]"));
  window_.Chart1.ZoomToExtent(false);
  Chart1->ShowModel(window_.Chart1);
  ShowLamp();
}

QString TForm1::ManualPath() const { return QDir(options_.programDir).filePath(Q(msg::rsmanual)); }

// Applies what was kept over the defaults from BuildLayout and FormCreate; a value that is missing
// leaves its default. No settings path or no readable settings leaves all of them.
void TForm1::ReadSettings() {
  if (options_.settingsPath.isEmpty()) return;
  const std::optional<KeptSettings> kept = ReadSettingsFile(options_.settingsPath);
  if (!kept) return;
  if (kept->cbCapChecked) cbCap->setChecked(*kept->cbCapChecked);
  if (kept->width || kept->height)
    resize(std::max(kMinWidth, kept->width.value_or(width())),
           std::max(kMinHeight, kept->height.value_or(height())));
  if (kept->rgBattItemIndex) {
    // A negative index stands for no rule chosen, which is what checkedId gives then. An exclusive
    // group does not let its checked button be cleared, so exclusivity is switched off for the
    // loop.
    if (*kept->rgBattItemIndex < 0) {
      rgBattItems->setExclusive(false);
      for (QAbstractButton* item : rgBattItems->buttons()) item->setChecked(false);
      rgBattItems->setExclusive(true);
    } else {
      rgBattItems->button(*kept->rgBattItemIndex)->setChecked(true);
    }
  }
  // Taken after the rule is restored, so that a click on the rule already chosen does not count as
  // a change in rgBattClick.
  lastRule_ = rgBattItems->checkedId();
  // A window that was closed minimised opens normally: a program that starts out of sight
  // looks as if it had not started.
  if (kept->windowState == KeptWindowState::kMaximized)
    setWindowState(windowState() | Qt::WindowMaximized);
  if (kept->protocolFont) {
    QFont font;
    if (font.fromString(*kept->protocolFont)) {
      // The kept family comes first, with the system's fixed font behind it in case that family is
      // not installed any more.
      font.setFamilies({font.family(), DesignedProtocolFont().families().back()});
      mmoProtocol->setFont(font);
    }
  }
}

void TForm1::WriteSettings() {
  if (options_.settingsPath.isEmpty()) return;
  KeptSettings kept;
  kept.cbCapChecked = cbCap->isChecked();
  QSize size = this->size();
  // In these states size() is not the size the window goes back to, so the normal geometry is kept
  // instead, or the designed size if there is none.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    const QRect normal = normalGeometry();
    size = normal.isValid() ? normal.size() : QSize(kDesignedWidth, kDesignedHeight);
  }
  kept.width = size.width();
  kept.height = size.height();
  kept.rgBattItemIndex = rgBattItems->checkedId();
  // Maximised is tested first and wins over minimised. Full screen alone is kept as normal.
  kept.windowState = (windowState() & Qt::WindowMaximized)   ? KeptWindowState::kMaximized
                     : (windowState() & Qt::WindowMinimized) ? KeptWindowState::kMinimized
                                                             : KeptWindowState::kNormal;
  kept.protocolFont = mmoProtocol->font().toString();
  QString error;
  if (!WriteSettingsFile(options_.settingsPath, kept, &error))
    qWarning("Settings not saved to %s: %s", qUtf8Printable(options_.settingsPath),
             qUtf8Printable(error));
}

void TForm1::ShowLamp() {
  // Starts from the panel's palette each time, so that a lamp without a colour goes back to the
  // background and does not keep the last one.
  QPalette palette = Panel1->palette();
  if (window_.Panel2.color)
    palette.setColor(QPalette::Window, QColor::fromRgb(*window_.Panel2.color));
  Panel2->setPalette(palette);
  Panel2->setText(QString::fromStdString(window_.Panel2.caption));
}

// Resets window_ and the widgets together. Called before a new log is taken, so the lamp does not
// show the last log's state meanwhile.
void TForm1::ResetLampAndEnableControls() {
  window_.rgBattEnabled = true;
  window_.cbCapEnabled = true;
  rgBatt->setEnabled(true);
  cbCap->setEnabled(true);
  window_.Panel2.Reset();
  ShowLamp();
}

// Copies window_ to the widgets one way and replaces the whole protocol, including lines that were
// added to the widget alone.
void TForm1::ShowWindowValue() {
  setWindowTitle(QString::fromStdString(window_.caption));
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(window_.mmoProtocol.size()));
  for (const std::string& line : window_.mmoProtocol) lines << QString::fromStdString(line);
  mmoProtocol->setPlainText(lines.join(QLatin1Char('\n')));
  Chart1->ShowModel(window_.Chart1);
  ShowLamp();
  rgBatt->setEnabled(window_.rgBattEnabled);
  cbCap->setEnabled(window_.cbCapEnabled);
}

void TForm1::ShowError(const QString& text) {
  if (options_.hooks.showError) options_.hooks.showError(this, text);
}

// Reads the controls into window_, runs the analysis and shows whatever it left there, also after
// a failure. It runs on the window's own thread, so the window does not respond until it ends.
void TForm1::AnalyseCurrentFile() {
  window_.rgBattItemIndex = rgBattItems->checkedId();
  window_.cbCapChecked = cbCap->isChecked();
  window_.formatDefsPath = ToLocalPath(QDir(options_.programDir).filePath(Q(msg::formatdefsfile)));
  std::optional<QString> error;
  {
    // The inner block ends the busy cursor before an error box opens.
    BusyCursor busy;
    try {
      AnalyseFile(window_, ToLocalPath(currentLogFile_));
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    } catch (...) {
      error = QStringLiteral("Unknown error");
    }
  }
  // Shown before the error, so the window behind the box already has the new state.
  ShowWindowValue();
  if (error) ShowError(*error);
}

void TForm1::actOpenExecute() {
  ResetLampAndEnableControls();
  const QString chosen =
      options_.hooks.chooseFile
          ? options_.hooks.chooseFile(this, Q(msg::capopendialog), currentLogFile_)
          : QString();
  // Cancelling puts the plain title back but leaves the protocol, the chart and the current file,
  // so that file can still be saved or analysed again.
  if (chosen.isEmpty()) {
    window_.caption = AppTitle().toStdString();
    setWindowTitle(AppTitle());
    return;
  }
  window_.DiagnosticMode = false;
  currentLogFile_ = chosen;
  AnalyseCurrentFile();
}

void TForm1::FormDropFiles(const QStringList& fileNames) {
  if (fileNames.isEmpty()) return;
  raise();
  activateWindow();
  ResetLampAndEnableControls();
  window_.DiagnosticMode = false;
  // One log is shown at a time, so of several dropped files the first is taken and the others are
  // ignored.
  currentLogFile_ = fileNames.first();
  AnalyseCurrentFile();
}

void TForm1::rgBattClick() {
  const int rule = rgBattItems->checkedId();
  if (rule == lastRule_) return;
  lastRule_ = rule;
  // The rule alone starts a new analysis only if a log is open and the capacity box is checked;
  // otherwise it is read at the next analysis.
  if (!currentLogFile_.isEmpty() && cbCap->isChecked()) AnalyseCurrentFile();
}

// Switches the capacity series on or off in the chart already there; the log is not analysed
// again.
void TForm1::cbCapClick() {
  window_.cbCapChecked = cbCap->isChecked();
  window_.Chart1.SetSeriesActive(window_.Chart1.CapacitySerie, cbCap->isChecked());
  Chart1->ShowModel(window_.Chart1, false);
}

void TForm1::FormKeyUp(int key, Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::AltModifier) || key != Qt::Key_X) return;
  // The mode stays on for later analyses, such as one after a change of rule, until another log is
  // opened or dropped.
  window_.DiagnosticMode = true;
  if (!currentLogFile_.isEmpty()) AnalyseCurrentFile();
}

int TForm1::ProtocolFontPoints() const {
  const QFont font = mmoProtocol->font();
  if (font.pointSizeF() > 0) return qRound(font.pointSizeF());
  // A font set in pixels has no point size and is converted by the screen's resolution: 13 pixels
  // at 96 dots per inch are 9.75 points, rounded to 10.
  return qRound(font.pixelSize() * 72.0 / mmoProtocol->logicalDpiY());
}

void TForm1::SetProtocolFontPoints(int points) {
  QFont font = mmoProtocol->font();
  // Keeps the size from 1 to 200 points, so turning the wheel on at either end changes nothing.
  font.setPointSize(std::clamp(points, 1, kMaxFontPoints));
  mmoProtocol->setFont(font);
}

void TForm1::mmoProtocolMouseWheelDown() { SetProtocolFontPoints(ProtocolFontPoints() - 1); }

void TForm1::mmoProtocolMouseWheelUp() { SetProtocolFontPoints(ProtocolFontPoints() + 1); }

void TForm1::Chart1MouseUp(QMouseEvent* event) {
  // On a release, buttons() holds those still down, without the one let go. The last test
  // therefore covers another button released while the middle one is held.
  if ((event->modifiers() & Qt::ControlModifier) || event->button() == Qt::MiddleButton ||
      (event->buttons() & Qt::MiddleButton)) {
    window_.Chart1.ZoomToExtent(false);
    Chart1->ShowModel(window_.Chart1, false);
  }
}

// Writes the protocol as the widget shows it, then the chart's image, both under one base name. If
// the text cannot be written, no image is tried; if only the image fails, the text file stays.
void TForm1::mnSaveClick() {
  if (currentLogFile_.isEmpty()) return;
  const QString base = SaveBaseName(currentLogFile_);
  try {
    QByteArray text = mmoProtocol->toPlainText().toUtf8();
    if (!text.isEmpty()) text += '\n';
    WriteFileAtomically(base + QStringLiteral("BT.txt"), text);
    Chart1->SaveChartImage(base + QStringLiteral("BT.png"));
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // An empty line sets the message apart. Both go to the widget only, not to window_, so the next
  // ShowWindowValue removes them.
  mmoProtocol->appendPlainText(QString());
  mmoProtocol->appendPlainText(Q(msg::rssavedto) + base + QStringLiteral("BT.*"));
  // Show where the files went.
  mmoProtocol->verticalScrollBar()->setValue(mmoProtocol->verticalScrollBar()->maximum());
}

void TForm1::mnHomePageClick() {
  if (options_.hooks.openUrl) options_.hooks.openUrl(QUrl(QString::fromUtf8(about::kHomePage)));
}

void TForm1::mnAboutClick() {
  const QString text = AppTitle() + QLatin1Char('\n') + QString::fromUtf8(about::kAuthor) +
                       QLatin1Char('\n') + QString::fromUtf8(about::kHomePage) + QLatin1Char('\n') +
                       QString::fromUtf8(about::kEmail);
  if (options_.hooks.showInformation) options_.hooks.showInformation(this, text);
}

// Goes through close(), so the settings are written in closeEvent as with the window's own close
// button.
void TForm1::actCloseExecute() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  WriteSettings();
  event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  const QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
  // Logs are only read: a drop is always taken as a copy, so a file manager never moves them.
  if (std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); }) &&
      (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  QStringList names;
  if (const QMimeData* mime = event->mimeData())
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) names << url.toLocalFile();
  // Checked again here, because dragEnterEvent accepts a drag on the same terms but the names are
  // only collected now.
  if (names.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  FormDropFiles(names);
}

// Sees the events of the whole application, so each branch first makes sure that the event belongs
// to this window. Returning true ends the event there; everything else goes on to the base class.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    // Key preview: Alt+X works whichever control of this window has the focus.
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // Dialogs are windows of their own and are left out by the window test. Key repeats are
    // skipped, so holding the keys does not analyse again and again.
    if (widget && widget->window() == this && !key->isAutoRepeat() &&
        (key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_X) {
      FormKeyUp(key->key(), key->modifiers());
      return true;
    }
  } else if (event->type() == QEvent::Wheel && mmoProtocol && watched->isWidgetType() &&
             mmoProtocol->isAncestorOf(static_cast<QWidget*>(watched))) {
    // Over the protocol's text or its scroll bars.
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // Fine wheels send parts of a notch, so they are summed up: 50 and then 80 make 130, which
      // is one step with 10 left over. A turn of -250 makes two steps down and leaves -10.
      protocolWheelRemainder_ += wheel->angleDelta().y();
      for (; protocolWheelRemainder_ >= kWheelNotch; protocolWheelRemainder_ -= kWheelNotch)
        mmoProtocolMouseWheelUp();
      for (; protocolWheelRemainder_ <= -kWheelNotch; protocolWheelRemainder_ += kWheelNotch)
        mmoProtocolMouseWheelDown();
      // Taken even if no full notch was reached, so that the text does not scroll while Ctrl is
      // held.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace zelvana
