// The window value of a run as one line of JSON, for tools that read the CLI's output.
#pragma once

#include <string>

#include "analysis/analysis_window.h"

namespace zelvana {

// Keys in a fixed order; numbers read back to the same double; NaN and infinities are the
// bare tokens NaN, Infinity and -Infinity. `error` empty means no error.
std::string WindowToJson(const AnalysisWindow& window, int logFormat, const std::string* error);

// A double in the shortest text that reads back to the same value.
std::string JsonNumber(double value);
// A string with JSON escapes; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace zelvana
