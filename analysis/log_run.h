// The analysis of one log behind its reader: the reader decodes into a LogSink, and the run
// follows the pack with the tracker and writes the protocol, the chart and the records. Every
// family goes this one way.
#pragma once

#include <functional>
#include <string_view>

#include "formats/log_reader.h"
#include "model/analysis_options.h"
#include "model/analysis_result.h"

namespace zelvana {

// Runs `reader` on `log` into `result`. Throws AnalysisError on a log the reader cannot read.
void ReadLog(const LogReader& reader, std::string_view log, LogFormat format,
             const AnalysisOptions& options, AnalysisResult& result);

// Runs `read` on a sink with `traits` into `result`: for a reader called apart from the table
// (a log read with a given format definition).
void ReadWithSink(const PackTraits& traits, const AnalysisOptions& options, AnalysisResult& result,
                  const std::function<void(LogSink&)>& read);

}  // namespace zelvana
