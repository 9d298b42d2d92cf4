// The user's definition file and the log it describes, both arbitrary: the fuzzer varies the
// definition text (a time pattern, separators, field numbers) together with the log.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <exception>
#include <string>

#include "analysis/log_run.h"
#include "formats/format_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string definitionText = provider.ConsumeRandomLengthString(256);
  const std::string log = provider.ConsumeRemainingBytesAsString();
  const zelvana::FormatDefinition definition = zelvana::ParseFormatDefinition(definitionText);
  definition.PassesAcceptanceTest();
  zelvana::AnalysisOptions options;
  zelvana::AnalysisResult result;
  try {
    zelvana::ReadWithSink({}, options, result, [&](zelvana::LogSink& sink) {
      zelvana::ReadUserDescribedLog(log, definition, options, sink);
    });
  } catch (const std::exception&) {
    // An error that leaves the run is a valid outcome.
  }
  return 0;
}
