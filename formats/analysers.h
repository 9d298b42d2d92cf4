// The log readers, one per log family. Each appends its protocol lines to the window and
// adds its points to the chart.
#pragma once

#include "analysis/analysis_window.h"
#include "common/log_buffer.h"

namespace zelvana {

void AnalyseLegacy(AnalysisWindow& window, LogBuffer& buffer, int logFormat);
void AnalyseBreeze(AnalysisWindow& window, LogBuffer& buffer);
void AnalyseSemicolon(AnalysisWindow& window, LogBuffer& buffer);
void AnalyseMavlink(AnalysisWindow& window, LogBuffer& buffer);
void AnalyseCustom(AnalysisWindow& window, LogBuffer& buffer);

}  // namespace zelvana
