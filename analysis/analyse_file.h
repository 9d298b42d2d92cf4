// The analysis run: from a log file's name to a finished protocol and chart.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "analysis/analysis_window.h"
#include "common/log_buffer.h"

namespace zelvana {

// LogFormat codes.
enum LogFormat : int {
  kFormatUnknown = 0,
  kFormatLegacy = 1,
  kFormatHPlus = 2,
  kFormatH920Old = 3,
  kFormatBreeze = 7,
  kFormatMavlink = 8,
  kFormatSemicolon = 9,
  kFormatCustom = 99,
};

// Files of this many bytes or fewer are refused.
inline constexpr std::int64_t kMinLogSize = 10240;

// Runs one analysis of `fileName` into `window`. Returns the run's LogFormat, which is also
// stored in `*logFormat` as soon as it is known (so it survives an error). Throws
// AnalysisError (or another std::exception) when the file or an analyser fails; the window
// then keeps what was written before the failure and the zoom request of the clean-up.
int AnalyseFile(AnalysisWindow& window, const std::string& fileName, int* logFormat = nullptr);

// Decides the log family from the first 2048 bytes from the buffer's read position.
int DetectFormat(LogBuffer& buffer);

// True when the definition file at `path` passes the acceptance test that makes every log
// format 99. A missing file, or a folder, is no definition file. Throws AnalysisError when
// the file exists but cannot be read.
bool AcceptsDefinitionFile(const std::filesystem::path& path);

// The whole content of a small text file; throws AnalysisError when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

}  // namespace zelvana
