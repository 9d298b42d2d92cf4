// The caption of the window that shows a log, also the `caption` of the command line's JSON.
#pragma once

#include <string>

namespace zelvana {

// The program's name and the log's own file name.
std::string WindowCaption(const std::string& logPath);

}  // namespace zelvana
