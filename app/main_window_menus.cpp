// The main window's commands as actions, its menu bar and the cell count choice.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include "app/icons.h"
#include "app/main_window.h"
#include "app/pack_view.h"
#include "app/qt_text.h"
#include "app/settings_file.h"
#include "common/messages.h"

namespace zelvana {
namespace {

// The window's own texts. "O&ptions" leaves Alt+O to the open button.
constexpr std::string_view kOptionsMenu = "O&ptions";
constexpr std::string_view kCellCountMenu = "&Cell count";
constexpr std::string_view kCellCountHint =
    "Cells of the pack in MAVLink, PX4 and ArduPilot logs. Automatic: as the log gives them, "
    "or estimated from the highest voltage.";
constexpr std::string_view kAutomaticCellCount = "&Automatic";

}  // namespace

// Creates the actions and menus with empty texts, which SetUpMenuTexts fills in later; the cell
// count entries and the history menu get theirs here. It has to run before BuildFolderMenus, which
// inserts into fileMenu_ and places the view menu before optionsMenu_.
void MainWindow::BuildMenus() {
  const auto makeAction = [this](const char* name, const char* icon,
                                 QStyle::StandardPixmap fallback, void (MainWindow::*command)()) {
    auto* action = new QAction(ThemeIcon(this, icon, fallback), {}, this);
    action->setObjectName(QString::fromLatin1(name));
    // The commands take no argument, so Qt drops the checked flag that triggered carries.
    connect(action, &QAction::triggered, this, command);
    return action;
  };
  openAction_ = makeAction("openAction", "document-open", QStyle::SP_DialogOpenButton,
                           &MainWindow::ChooseAndOpenLog);
  closeAction_ = makeAction("closeAction", "application-exit", QStyle::SP_DialogCloseButton,
                            &MainWindow::CloseWindow);
  saveAction_ = makeAction("saveAction", "document-save", QStyle::SP_DialogSaveButton,
                           &MainWindow::SaveResults);
  homePageAction_ =
      makeAction("homePageAction", "go-home", QStyle::SP_DirHomeIcon, &MainWindow::OpenHomePage);
  aboutAction_ = makeAction("aboutAction", "help-about", QStyle::SP_MessageBoxInformation,
                            &MainWindow::ShowAbout);

  fileMenu_ = menuBar()->addMenu(QString());
  fileMenu_->setObjectName(QStringLiteral("fileMenu"));
  // BuildFolderMenus inserts by position in this list: Open folder goes before entry 1 (save) and
  // the export action before entry 2 (the separator). Reordering these entries moves both.
  fileMenu_->addAction(openAction_);
  fileMenu_->addAction(saveAction_);
  fileMenu_->addSeparator();
  fileMenu_->addAction(closeAction_);

  optionsMenu_ = menuBar()->addMenu(QString());
  optionsMenu_->setObjectName(QStringLiteral("optionsMenu"));
  // Qt menus hide their entries' tooltips by default; without this the cell count hint would not
  // appear.
  optionsMenu_->setToolTipsVisible(true);
  cellCountMenu_ = optionsMenu_->addMenu(QString());
  cellCountMenu_->setObjectName(QStringLiteral("cellCountMenu"));
  cellCountActions_ = new QActionGroup(cellCountMenu_);
  cellCountActions_->setObjectName(QStringLiteral("cellCountActions"));
  // Checking one entry unchecks the previous one, so ShowCellCount only has to check the new
  // entry.
  cellCountActions_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  // Entry 0 is the automatic choice; the others run up to and including kMaxCellCount and are
  // labelled like "6S" for 6.
  for (int cells = 0; cells <= kMaxCellCount; ++cells) {
    auto* action = cellCountActions_->addAction(
        cells == 0 ? QText(kAutomaticCellCount) : QString::number(cells) + QLatin1Char('S'));
    action->setObjectName(QStringLiteral("cellCountAction%1").arg(cells));
    action->setCheckable(true);
    // ShowCellCount and the triggered handler identify an entry by this number, not by its text or
    // position.
    action->setData(cells);
    cellCountMenu_->addAction(action);
    // The separator goes into the menu only, not into the action group, so the group's first
    // action stays "Automatic".
    if (cells == 0) cellCountMenu_->addSeparator();
  }
  ShowCellCount(options_.cellCount);
  // The group's triggered signal comes from activating an entry, not from setChecked, so
  // ShowCellCount can move the mark without starting an analysis.
  connect(cellCountActions_, &QActionGroup::triggered, this,
          [this](QAction* action) { ChooseCellCount(action->data().toInt()); });

  // The pack history window, on the history the settings name (else the default file).
  auto* historyMenu = menuBar()->addMenu(QStringLiteral("Hi&story"));
  historyMenu->setObjectName(QStringLiteral("historyMenu"));
  QAction* packs =
      historyMenu->addAction(ThemeIcon(this, "view-statistics", QStyle::SP_FileDialogDetailedView),
                             QStringLiteral("&Packs\u2026"));
  packs->setObjectName(QStringLiteral("packsAction"));
  connect(packs, &QAction::triggered, this, [this] {
    // The address is looked up at each click, using the settings path rather than historyUrl_.
    PackView* view = ShowPackView(this, HistoryUrlSetting(setup_.settingsPath));
    // The open view follows the flights this window records.
    connect(this, &MainWindow::flightsRecorded, view, &PackView::Reload, Qt::UniqueConnection);
  });

  helpMenu_ = menuBar()->addMenu(QString());
  helpMenu_->setObjectName(QStringLiteral("helpMenu"));
  helpMenu_->addAction(homePageAction_);
  helpMenu_->addSeparator();
  helpMenu_->addAction(aboutAction_);
}

// Needs the menus and actions from BuildMenus to exist already.
void MainWindow::SetUpMenuTexts() {
  fileMenu_->setTitle(QText(msg::kFileMenu));
  openAction_->setText(QText(msg::kOpenCommand));
  openAction_->setToolTip(QText(msg::kOpenHint));
  saveAction_->setText(QText(msg::kSaveCommand));
  closeAction_->setText(QText(msg::kCloseCommand));
  closeAction_->setToolTip(QText(msg::kCloseHint));
  optionsMenu_->setTitle(QText(kOptionsMenu));
  cellCountMenu_->setTitle(QText(kCellCountMenu));
  // The hint belongs to the submenu's own entry in the options menu, hence menuAction().
  cellCountMenu_->menuAction()->setToolTip(QText(kCellCountHint));
  helpMenu_->setTitle(QText(msg::kHelpMenu));
  homePageAction_->setText(QText(msg::kHomepageCommand));
  aboutAction_->setText(QText(msg::kAboutCommand));
}

// Checks the entry of the count; a count the menu does not offer checks "Automatic".
void MainWindow::ShowCellCount(int cells) {
  for (QAction* action : cellCountActions_->actions())
    if (action->data().toInt() == cells) {
      action->setChecked(true);
      return;
    }
  // Only the mark falls back; options_.cellCount keeps its value.
  cellCountActions_->actions().front()->setChecked(true);
}

// A count outside 0 to kMaxCellCount becomes 0, so -1 selects "Automatic".
void MainWindow::ChooseCellCount(int cells) {
  if (cells < 0 || cells > kMaxCellCount) cells = 0;
  ShowCellCount(cells);
  // The mark is set before this return, so the menu is right even when the count is unchanged and
  // no new run is needed.
  if (cells == options_.cellCount) return;
  options_.cellCount = cells;
  // Without a log the count just waits in options_ for the next run. With one, the new run also
  // records, as AnalyseCurrentFile does by default.
  if (!currentLogFile_.isEmpty()) AnalyseCurrentFile();
}

}  // namespace zelvana
