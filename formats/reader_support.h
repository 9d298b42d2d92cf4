// Small helpers shared by the text log readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/log_buffer.h"
#include "common/text.h"

namespace zelvana {

// How many lines the bytes left hold at most, guessed from the first sample line's length. Lines
// count as at least `minLineGuess` bytes, so an odd short first line cannot make it huge.
inline std::size_t LinesLeftGuess(std::size_t bytesLeft, std::size_t firstLineSize,
                                  std::size_t minLineGuess = 16) {
  return bytesLeft / std::max(firstLineSize + 1, minLineGuess) + 1;
}

// The first non-empty line from line `firstSample` on (empty lines carry no sample). Leaves the
// run with a clear text when the log has no such line.
inline std::string_view FirstSampleLine(LineReader& reader, std::size_t firstSample) {
  std::string_view line;
  if (reader.Skip(firstSample) < firstSample || !reader.Next(line))
    throw AnalysisError(
        Concat("The log has fewer than ", std::to_string(firstSample + 1), " lines."));
  while (line.empty())
    if (!reader.Next(line))
      throw AnalysisError(
          Concat("The log has no data from line ", std::to_string(firstSample + 1), " on."));
  return line;
}

}  // namespace zelvana
