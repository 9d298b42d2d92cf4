// Format detection and the text helpers every reader uses, on arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/datetime.h"
#include "common/text.h"
#include "common/time_pattern.h"
#include "formats/log_reader.h"
#include "formats/vehicles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zelvana::DetectFormat(bytes);
  zelvana::ParseReal(bytes, '.');
  zelvana::ParseInt(bytes);
  // Selector 1 tries the full-width legacy path before the general pattern; selector 7 has the
  // dashed pattern and goes straight to the general one.
  zelvana::ParseTimeStamp(bytes, 1);
  zelvana::ParseTimeStamp(bytes, 7);
  zelvana::ReadTimePattern(bytes, "yyyymmdd hh:nn:ss:zzz");
  zelvana::LineReader lines(bytes);
  std::string_view line;
  while (lines.Next(line)) zelvana::FieldAt(line, ',', 3);
  if (size >= sizeof(double)) {
    double value;
    // Copied because the input need not be aligned for a double; any bit pattern can come out, NaN
    // and infinities included.
    std::memcpy(&value, data, sizeof value);
    zelvana::FormatDateTime(value);
    zelvana::FormatMinSec(value);
    zelvana::FormatOneDecimal(value, '.');
  }
  return 0;
}
