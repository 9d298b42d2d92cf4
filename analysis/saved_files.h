// What a save writes beside a log: the names of its files and the protocol's text as the
// window shows it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "model/analysis_result.h"

namespace zelvana {

// The log file's full name without its extension: the last point of the file-name part and
// everything after it are removed; points in folder names are left alone. The save's files are
// this name followed by "BT.txt" and "BT.png".
std::string SaveBaseName(std::string_view logFile);

// The first bytes (up to 4096) of the regular file at `path`, read without opening anything
// else (a FIFO, a device) and, unless `followLink`, without following a link; false when there
// is no such file.
bool ReadFileHead(const std::string& path, std::string& head, bool followLink = false);

// True when `head`, the first bytes of the file `savedFile` (`<stem>BT.txt`), is a protocol
// that Zelvana saved there: its first line names a log whose save goes to that name (a path,
// escaped as the protocol prints it, whose file is `<stem>.<extension>` or `<stem>`) and its
// second line is empty.
bool IsSavedProtocol(std::string_view head, std::string_view savedFile);

// True when `head` is the start of a PNG image.
bool IsPngImage(std::string_view head);

// Where the save of the log at `logPath` writes: the base that "BT.txt" and "BT.png" follow.
// SaveBaseName(logPath) unless that name is another log's: its BT.txt is the protocol of
// another file of the folder that is still there, or `taken` holds it (saved for another log
// in this run). Then the log's full name, so that "flight.csv" and "flight.tlog" in one folder
// save "flightBT.txt" and "flight.tlogBT.txt" (the one that saved first keeps the short name).
std::string SaveBaseFor(const std::string& logPath, const std::set<std::string>& taken = {});

inline constexpr std::string_view kProtocolSuffix = "BT.txt";
inline constexpr std::string_view kChartSuffix = "BT.png";

// The write rules of a save's file `target` (`<base>BT.png`: the chart, else the protocol): never
// through a link, never into a FIFO or device, never over a log being read (`logs`), and an
// existing file is replaced only where Zelvana wrote it (a saved protocol, a PNG image), so that a
// log that happens to have the name is never lost.
WriteRules SavedFileRules(const std::string& target,
                          ExistingTarget existing = ExistingTarget::kReplace,
                          std::vector<FileIdentity> logs = {});

// The protocol's lines as the window shows and saves them: joined with line feeds and ended by
// one. The window reads each line as UTF-8 (each byte that starts no valid sequence becomes
// U+FFFD, a byte order mark at the line's start is dropped); its text field breaks lines at
// CR LF, CR, U+2028, U+2029 and its frame marks U+FDD0 and U+FDD1, and shows U+00A0 as a
// blank. The text here does the same, so that a saved file is the same whoever saved it.
std::string SavedProtocolText(const AnalysisResult& result);

}  // namespace zelvana
