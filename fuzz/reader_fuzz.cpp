// Feeds arbitrary bytes to one log reader, as a damaged or hostile log would: nothing may crash,
// read outside the buffer or hit undefined behaviour. Built once per log family, with
// ZELVANA_FUZZ_FORMAT naming its format code.
#include <cstdint>
#include <exception>
#include <string_view>

#include "analysis/log_run.h"
#include "formats/log_reader.h"

namespace {

constexpr auto kFormat = static_cast<zelvana::LogFormat>(ZELVANA_FUZZ_FORMAT);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelvana::LogReader* const reader = zelvana::FindReader(kFormat);
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  for (const bool diagnostic : {false, true}) {
    zelvana::AnalysisOptions options;
    options.diagnosticMode = diagnostic;
    options.conversionRule =
        diagnostic ? zelvana::ConversionRule::kRcGroups : zelvana::ConversionRule::kYuneec;
    zelvana::AnalysisResult result;
    try {
      zelvana::ReadLog(*reader, log, kFormat, options, result);
    } catch (const std::exception&) {
      // An error that leaves the run is a valid outcome.
    }
  }
  return 0;
}
