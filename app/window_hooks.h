// Everything the window asks of a person or of the desktop, so tests can answer instead.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace zelvana {

// The open dialog's filter: the log files by the names their recorders give them (logs are
// recognised by their content, so "All files" stays offered).
inline QString LogFileFilter() {
  return QStringLiteral(
      "Telemetry logs (*.csv *.CSV *.txt *.TXT *.tlog *.ulg *.bin *.BIN *.bbl *.BBL *.bfl *.BFL "
      "*.log);;All files (*)");
}

struct MainWindowHooks {
  // Shows the open dialog; returns the chosen file's name, or an empty text on cancel.
  std::function<QString(QWidget* parent, const QString& title, const QString& current)> chooseFile;
  // Shows the folder dialog; returns the chosen folder, or an empty text on cancel.
  std::function<QString(QWidget* parent, const QString& title, const QString& current)>
      chooseFolder;
  // Shows the save dialog; returns the file to write, or an empty text on cancel.
  std::function<QString(QWidget* parent, const QString& title, const QString& suggested)>
      chooseSaveFile;
  // Asks for a line of text; nullopt on cancel.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QString& current)>
      askText;
  // Reports an error that ended a command.
  std::function<void(QWidget* parent, const QString& text)> showError;
  // Shows an information box with an OK button.
  std::function<void(QWidget* parent, const QString& text)> showInformation;
  // Asks the desktop to open an address in the browser.
  std::function<void(const QUrl& url)> openUrl;

  static MainWindowHooks Desktop();
};

}  // namespace zelvana
