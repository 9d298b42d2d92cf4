// The main window's setup (its dialogs and message boxes, the program's files) and its kept
// settings.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <algorithm>

#include "app/main_window.h"
#include "app/main_window_parts.h"
#include "app/settings_file.h"
#include "common/version.h"

namespace zelvana {
namespace {

using namespace window;

// A message box with an OK button. The text is shown as written: file names in it may hold
// characters that would otherwise be read as markup.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
}  // namespace

QString window::AppTitle() {
  return QText(msg::kAppName) + QText(msg::kTwoBlanks) + QText(version::kWindowText);
}

MainWindowHooks MainWindowHooks::Desktop() {
  MainWindowHooks hooks;
  hooks.chooseFile = [](QWidget* parent, const QString& title, const QString& current) {
    return QFileDialog::getOpenFileName(parent, title, current, LogFileFilter());
  };
  hooks.chooseFolder = [](QWidget* parent, const QString& title, const QString& current) {
    return QFileDialog::getExistingDirectory(parent, title, current);
  };
  hooks.chooseSaveFile = [](QWidget* parent, const QString& title, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, title, suggested, QStringLiteral("CSV (*.csv)"));
  };
  hooks.askText = [](QWidget* parent, const QString& title, const QString& label,
                     const QString& current) -> std::optional<QString> {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, current, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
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

MainWindowSetup MainWindowSetup::ForThisProgram() {
  MainWindowSetup setup;
  // The executable's own folder; a link to the program is resolved to the real binary.
  setup.programDir = QCoreApplication::applicationDirPath();
  setup.settingsPath = DefaultSettingsPath();
  setup.useHistory = true;
  return setup;
}
void MainWindow::ReadSettings() {
  if (setup_.settingsPath.isEmpty()) return;
  const std::optional<KeptSettings> kept = ReadSettingsFile(setup_.settingsPath);
  if (!kept) return;
  ReadFolderSettings(*kept);
  if (kept->showCapacity) {
    options_.showCapacity = *kept->showCapacity;
    showCapacityBox_->setChecked(options_.showCapacity);
  }
  if (kept->width || kept->height)
    resize(std::max(kMinWidth, kept->width.value_or(width())),
           std::max(kMinHeight, kept->height.value_or(height())));
  if (kept->conversionRuleIndex) {
    options_.conversionRule = ConversionRuleOfIndex(*kept->conversionRuleIndex);
    ShowConversionRule(options_.conversionRule);
  }
  // A window that was closed minimised opens normally: a program that starts out of sight
  // looks as if it had not started.
  if (kept->windowState == KeptWindowState::kMaximized)
    setWindowState(windowState() | Qt::WindowMaximized);
  // No count kept, or one that cannot be read: automatic.
  options_.cellCount = kept->cellCount.value_or(0);
  ShowCellCount(options_.cellCount);
  if (kept->protocolFont) {
    QFont font;
    if (font.fromString(*kept->protocolFont)) {
      font.setFamilies({font.family(), DesignedProtocolFont().families().back()});
      protocolView_->setFont(font);
    }
  }
}

void MainWindow::WriteSettings() {
  if (setup_.settingsPath.isEmpty()) return;
  KeptSettings kept;
  kept.showCapacity = options_.showCapacity;
  QSize size = this->size();
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    const QRect normal = normalGeometry();
    size = normal.isValid() ? normal.size() : QSize(kDesignedWidth, kDesignedHeight);
  }
  kept.width = size.width();
  kept.height = size.height();
  kept.conversionRuleIndex = ConversionRuleIndex(options_.conversionRule);
  kept.windowState = (windowState() & Qt::WindowMaximized)   ? KeptWindowState::kMaximized
                     : (windowState() & Qt::WindowMinimized) ? KeptWindowState::kMinimized
                                                             : KeptWindowState::kNormal;
  kept.protocolFont = protocolView_->font().toString();
  kept.cellCount = options_.cellCount;
  WriteFolderSettings(kept);
  QString error;
  if (!WriteSettingsFile(setup_.settingsPath, kept, &error))
    qWarning("Settings not saved to %s: %s", qUtf8Printable(setup_.settingsPath),
             qUtf8Printable(error));
}

}  // namespace zelvana
