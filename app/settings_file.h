// The kept settings of the main window: an XML file read at start and written on close.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "model/analysis_options.h"

namespace zelvana {

// The highest cell count the window offers and the settings file keeps.
inline constexpr int kMaxCellCount = 14;

enum class KeptWindowState { kNormal, kMinimized, kMaximized };

// Every entry is optional: a missing entry keeps the window's designed value.
struct KeptSettings {
  std::optional<bool> showCapacity;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> conversionRuleIndex;  // 0, 1, or -1 for no rule: see ConversionRuleIndex
  std::optional<KeptWindowState> windowState;
  std::optional<QString> protocolFont;  // QFont::toString()
  std::optional<int> cellCount;         // 0 for automatic, else 1 to kMaxCellCount
  // The flight table of a folder: shown or hidden, its header (column widths, order, sorting)
  // and the splitter beside it, as Qt saves their state.
  std::optional<bool> tableVisible;
  std::optional<QByteArray> tableHeader;
  std::optional<QByteArray> tableSplitter;
  std::optional<QString> lastFolder;  // the folder opened last
  // The flight history's address (a SQLite file or postgresql://...); none: the default file.
  std::optional<QString> historyUrl;
};

// The conversion rule as the settings file keeps it: the index of the chosen radio button,
// 0 for Yuneec, 1 for RC-Groups and -1 for none.
int ConversionRuleIndex(ConversionRule rule);
// The rule of an index; an index of no button is no rule.
ConversionRule ConversionRuleOfIndex(int index);

// The settings file of this program: "." + the executable's file name, in $HOME.
QString DefaultSettingsPath();

// Reads the file. A missing file, or one that is not well-formed XML of this program, gives
// nullopt; an entry whose value cannot be read is left out.
std::optional<KeptSettings> ReadSettingsFile(const QString& path);

// The flight history the settings file at `path` names; empty for the default file.
QString HistoryUrlSetting(const QString& path);

// Writes every entry that has a value. The file is replaced only when it was written whole.
// Returns false (and the reason in `error`) when it could not be written.
bool WriteSettingsFile(const QString& path, const KeptSettings& settings, QString* error);

}  // namespace zelvana
