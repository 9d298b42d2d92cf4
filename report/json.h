// The result of a run as JSON, for tools that read the CLI's output.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/analysis_result.h"
#include "model/log_format.h"

namespace zelvana {

// The result of the log at `logPath`. Keys in a fixed order (documented in the README). Times
// are date-time values, days since 1899-12-30; values that are not finite numbers are null.
// `error` null means no error.
nlohmann::ordered_json ResultToJson(const std::string& logPath, const AnalysisResult& result,
                                    LogFormat logFormat, const std::string* error);

// The JSON as one line of text; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonText(const nlohmann::ordered_json& json);

// JsonText(ResultToJson(...)), with the chart's points written straight into the text.
std::string ResultJsonText(const std::string& logPath, const AnalysisResult& result,
                           LogFormat logFormat, const std::string* error);

}  // namespace zelvana
