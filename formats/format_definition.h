// The user's format definition file "FormatDefs.txt": nine lines that describe a line-based text
// log (field separator, decimal separator, first data line, a field floor, time pattern, time
// field, cell count, voltage factor, voltage field). One parser serves both the acceptance test
// that makes every log a user-described one and the reader of such logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/analysis_options.h"
#include "model/log_sink.h"

namespace zelvana {

struct FormatDefinition {
  std::size_t lineCount = 0;                 // lines of the file (only the first nine are read)
  std::optional<char> fieldSeparator;        // line 0: its first character
  std::optional<char> decimalSeparator;      // line 1: its first character
  std::optional<std::int32_t> firstLine;     // line 2: first data line, the log's first being 0
  std::optional<std::int32_t> fieldFloor;    // line 3: the first data line has more fields
  std::string timePattern;                   // line 4, blanks around it removed
  std::optional<std::int32_t> timeField;     // line 5
  std::optional<std::int32_t> cells;         // line 6
  std::optional<std::int32_t> factor;        // line 7: volts per unit of the voltage field
  std::optional<std::int32_t> voltageField;  // line 8

  // The file has its nine lines, a time pattern of more than four characters, whole numbers on
  // every number line and a positive factor: then every log is read as the one it describes.
  bool PassesAcceptanceTest() const;
};

// Parses the text of a definition file (a UTF-8 byte-order mark at its start is passed over).
FormatDefinition ParseFormatDefinition(std::string_view text);

// Reads a log as `definition` describes it (what the user-described reader does once it has read
// the definition file). Throws AnalysisError at a time field that does not fit the pattern.
void ReadUserDescribedLog(std::string_view log, const FormatDefinition& definition,
                          const AnalysisOptions& options, LogSink& sink);

// True when the definition file at `path` passes the acceptance test. A missing file, or a
// folder, is no definition file. Throws AnalysisError when the file exists but cannot be read.
bool AcceptsDefinitionFile(const std::filesystem::path& path);

}  // namespace zelvana
