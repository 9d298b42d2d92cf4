// The analysis run: from a log file's name to a finished protocol and chart.
#pragma once

#include <cstdint>
#include <string>

#include "model/analysis_options.h"
#include "model/analysis_result.h"
#include "model/log_format.h"
#include "report/caption.h"

namespace zelvana {

// Files of this many bytes or fewer are refused.
inline constexpr std::int64_t kMinLogSize = 10240;

// Runs one analysis of `fileName` with `options` into `result`, which keeps the series'
// reserved room of the previous run. Returns the log's format, which is also stored in
// `*logFormat` as soon as it is known (so it survives an error). Throws AnalysisError (or
// another std::exception) when the file or a reader fails; the result then keeps what was
// written before the failure.
// `contentHash`, when given, gets the SHA-256 of the bytes read (64 hex digits), computed from
// the loaded log before its reader runs; it stays empty for a file refused as too small.
LogFormat AnalyseFile(const AnalysisOptions& options, AnalysisResult& result,
                      const std::string& fileName, LogFormat* logFormat = nullptr,
                      std::string* contentHash = nullptr);

}  // namespace zelvana
