// Small helpers shared by the text log readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/huge_pages.h"
#include "common/log_buffer.h"
#include "common/text.h"
#include "model/chart_model.h"

namespace zelvana {

// How many lines the bytes left hold at most, guessed from the first sample line's length. Lines
// count as at least `minLineGuess` bytes, so an odd short first line cannot make it huge.
inline std::size_t LinesLeftGuess(std::size_t bytesLeft, std::size_t firstLineSize,
                                  std::size_t minLineGuess = 16) {
  return bytesLeft / std::max(firstLineSize + 1, minLineGuess) + 1;
}

// Room for the points of the lines still to come, so that long logs do not grow the series
// step by step. Unused room is never touched; a series that collects no points gets none.
inline void ReserveSeries(ChartSeries& series, std::size_t bytesLeft, std::size_t firstLineSize,
                          std::size_t minLineGuess = 16) {
  if (!series.collectsPoints) return;
  series.points.reserve(series.points.size() +
                        LinesLeftGuess(bytesLeft, firstLineSize, minLineGuess));
  AdviseHugePages(series.points);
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
