#include "analysis/analyse_file.h"

#include <exception>

#include "analysis/log_run.h"
#include "common/escaped_text.h"
#include "common/file_name.h"
#include "common/log_buffer.h"
#include "common/messages.h"
#include "common/sha256.h"
#include "common/text.h"
#include "formats/format_definition.h"
#include "formats/log_reader.h"

namespace zelvana {

LogFormat AnalyseFile(const AnalysisOptions& options, AnalysisResult& result,
                      const std::string& fileName, LogFormat* formatOut, std::string* contentHash) {
  ChartModel& chart = result.chart;
  result.capacityFromLog = false;
  result.capacityAlwaysShown = false;
  result.protocol.clear();
  result.packSerial.clear();
  result.logCut = false;
  result.damagedFrames = 0;
  result.implausibleSamples = 0;
  // The name as printed: a line break or a byte that is no UTF-8 in it is escaped, so that it
  // stays one line and tells apart names that differ.
  result.Write(EscapedText(fileName));
  result.Write("");
  chart.SetSeriesActive(chart.voltage, true);
  chart.SetSeriesActive(chart.capacity, options.showCapacity);
  result.verdictLamp.Reset();
  LogBuffer buffer;

  // Small files are refused, but for the families judged by their content: a radio log of a
  // short flight or a blackbox log of a few seconds has only a few kilobytes.
  LogFormat logFormat = LogFormat::kUnknown;
  const std::int64_t size = FileSizeOrMinusOne(fileName);
  if (size <= kMinLogSize) {
    if (size > 0 && !AcceptsDefinitionFile(options.formatDefinitionPath)) {
      try {
        buffer.LoadFile(fileName);
        logFormat = DetectShortLog(buffer.View());
      } catch (const std::exception&) {
        logFormat = LogFormat::kUnknown;  // unreadable: refused as too small, as ever
      }
    }
    if (logFormat == LogFormat::kUnknown) {
      result.Write(Concat(msg::kFileTooSmall, msg::kOneBlank, msg::kInsufficientData));
      return LogFormat::kUnknown;
    }
  }

  chart.ClearSeries(chart.voltage);
  chart.ClearSeries(chart.capacity);
  chart.voltage.collectsPoints = options.chartPoints;
  chart.capacity.collectsPoints = options.chartPoints;
  chart.SetMarkerActive(chart.minimumVoltageLine, false);
  chart.SetMarkerActive(chart.voltageWarning1Line, false);
  chart.SetMarkerActive(chart.voltageWarning2Line, false);
  if (logFormat == LogFormat::kUnknown) {
    if (AcceptsDefinitionFile(options.formatDefinitionPath)) logFormat = LogFormat::kUserDescribed;
    buffer.LoadFile(fileName);
  }
  if (contentHash) *contentHash = Sha256Hex(buffer.View());
  if (logFormat == LogFormat::kUnknown) logFormat = DetectFormat(buffer.View());
  if (formatOut) *formatOut = logFormat;

  const LogReader* reader = FindReader(logFormat);
  if (!reader) {
    result.Write(Concat(msg::kUnknownFormat, msg::kOneBlank, msg::kAnalysisNotPossible));
    return logFormat;
  }
  ReadLog(*reader, buffer.View(), logFormat, options, result);
  if (buffer.FileChanged())
    throw AnalysisError("The log \"" + fileName +
                        "\" became shorter while it was read: another program changed it.");
  chart.SetMarkerActive(chart.minimumVoltageLine, true);
  return logFormat;
}

}  // namespace zelvana
