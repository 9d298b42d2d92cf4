// Small helpers shared by the text log readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "chart/chart_model.h"

namespace zelvana {

// A protocol line: a padded label followed by its value.
inline std::string Line(std::string_view label, std::string_view value) {
  std::string line(label);
  line += value;
  return line;
}

// Room for the points of the lines still to come, guessed from the first sample line's length,
// so that long logs do not grow the series step by step. Unused room is never touched.
inline void ReserveSeries(ChartSeries& series, std::size_t bytesLeft, std::size_t firstLineSize) {
  constexpr std::size_t kMinLineGuess = 16;
  series.points.reserve(series.points.size() +
                        bytesLeft / std::max(firstLineSize + 1, kMinLineGuess) + 1);
}

}  // namespace zelvana
