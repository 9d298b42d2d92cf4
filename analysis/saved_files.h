// What a save writes beside a log: the names of its files and the protocol's text as the
// window shows it.
#pragma once

#include <string>
#include <string_view>

#include "model/analysis_result.h"

namespace zelvana {

// The log file's full name without its extension: the last point of the file-name part and
// everything after it are removed; points in folder names are left alone. The save's files are
// this name followed by "BT.txt" and "BT.png".
std::string SaveBaseName(std::string_view logFile);

// The protocol's lines as the window shows and saves them: joined with line feeds and ended by
// one. The window reads each line as UTF-8 (each byte that starts no valid sequence becomes
// U+FFFD, a byte order mark at the line's start is dropped); its text field breaks lines at
// CR LF, CR, U+2028, U+2029 and its frame marks U+FDD0 and U+FDD1, and shows U+00A0 as a
// blank. The text here does the same, so that a saved file is the same whoever saved it.
std::string SavedProtocolText(const AnalysisResult& result);

}  // namespace zelvana
