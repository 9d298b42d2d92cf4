// The whole road of a log: detection, then every reader of the table on the same bytes, as the
// analysis run would call whichever one the log looks like. One target that sees all readers'
// branches at once, beside the per-reader targets that dig deeper into one.
#include <cstdint>
#include <exception>
#include <string_view>

#include "analysis/log_run.h"
#include "formats/log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  zelvana::DetectFormat(log);
  for (const zelvana::LogReader* reader : zelvana::LogReaders()) {
    if (reader->format == zelvana::LogFormat::kUserDescribed) continue;  // needs a definition
    zelvana::AnalysisResult result;
    try {
      zelvana::ReadLog(*reader, log, reader->format, zelvana::AnalysisOptions{}, result);
    } catch (const std::exception&) {
      // An error that leaves the run is a valid outcome.
    }
  }
  return 0;
}
