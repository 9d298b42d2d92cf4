// The radio SD-card telemetry log's recognition and parser on arbitrary bytes: every sample
// read has a pack voltage above 0 V or none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/radio_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zelvana::RecognisesRadioLog(bytes);
  const zelvana::RadioLog log = zelvana::ParseRadioLog(bytes);
  for (const zelvana::RadioSegment& segment : log.segments)
    for (const zelvana::RadioSample& sample : segment.samples)
      if (!std::isnan(sample.voltage) && !(sample.voltage > 0)) std::abort();
  return 0;
}
