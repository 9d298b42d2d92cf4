// The main window: layout, start-up, the user's commands and the kept settings. It owns the
// window value that analysis runs read and write and shows it after every run.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "analysis/analysis_window.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace zelvana {

class ChartView;

// Everything the window asks of a person or of the desktop, so tests can answer instead.
struct FormHooks {
  // Shows the open dialog; returns the chosen file's name, or an empty text on cancel.
  std::function<QString(QWidget* parent, const QString& title, const QString& current)> chooseFile;
  // Reports an error that ended a command.
  std::function<void(QWidget* parent, const QString& text)> showError;
  // Shows an information box with an OK button.
  std::function<void(QWidget* parent, const QString& text)> showInformation;
  // Asks the desktop to open an address in the browser.
  std::function<void(const QUrl& url)> openUrl;

  static FormHooks Desktop();
};

struct FormOptions {
  QString programDir;    // where "readme_en.txt" and "FormatDefs.txt" are looked for
  QString settingsPath;  // the settings file; empty for none
  FormHooks hooks = FormHooks::Desktop();

  // The options of the installed program: its own folder and "~/.<executable name>".
  static FormOptions ForThisProgram();
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(FormOptions options, QWidget* parent = nullptr);
  ~TForm1() override;

  // Commands (the menu, buttons, keys and mouse reach them through Qt's signals and events).
  void actOpenExecute();
  void FormDropFiles(const QStringList& fileNames);
  void rgBattClick();
  void cbCapClick();
  void FormKeyUp(int key, Qt::KeyboardModifiers modifiers);
  void mmoProtocolMouseWheelDown();
  void mmoProtocolMouseWheelUp();
  void Chart1MouseUp(QMouseEvent* event);
  void mnSaveClick();
  void mnHomePageClick();
  void mnAboutClick();
  void actCloseExecute();

  // What a run last left, and the current log file (empty while there is none).
  const AnalysisWindow& Window() const { return window_; }
  const QString& CurrentLogFile() const { return currentLogFile_; }
  QString ManualPath() const;
  // The protocol font's size in points.
  int ProtocolFontPoints() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void FormCreate();
  void ReadSettings();
  void WriteSettings();
  void AnalyseCurrentFile();
  void ShowWindowValue();
  void ShowLamp();
  void ResetLampAndEnableControls();
  void SetProtocolFontPoints(int points);
  void ShowError(const QString& text);

  FormOptions options_;
  AnalysisWindow window_;
  QString currentLogFile_;
  int protocolWheelRemainder_ = 0;
  int lastRule_ = kRuleYuneec;

  // Components, named as in the window's layout.
  QWidget* Panel1 = nullptr;
  QPushButton* btnOpen = nullptr;
  QGroupBox* rgBatt = nullptr;
  QButtonGroup* rgBattItems = nullptr;
  QCheckBox* cbCap = nullptr;
  QLabel* Panel2 = nullptr;
  QPushButton* btnClose = nullptr;
  ChartView* Chart1 = nullptr;
  QSplitter* Splitter = nullptr;
  QPlainTextEdit* mmoProtocol = nullptr;
  QMenu* mnFile = nullptr;
  QMenu* mnHelp = nullptr;
  QAction* actOpen = nullptr;
  QAction* actClose = nullptr;
  QAction* mnSave = nullptr;
  QAction* mnHomePage = nullptr;
  QAction* mnAbout = nullptr;
};

}  // namespace zelvana
