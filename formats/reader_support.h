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

namespace detail {

// The line of `text` that ends at `end` (a line's start, or the text's end): where it starts and
// where its text ends before its line break (LF, CR LF or CR, as LineReader reads them).
inline void LineBefore(std::string_view text, std::size_t end, std::size_t& start,
                       std::size_t& stop) {
  stop = end;
  if (stop > 0 && text[stop - 1] == '\n') {
    --stop;
    if (stop > 0 && text[stop - 1] == '\r') --stop;
  } else if (stop > 0 && text[stop - 1] == '\r') {
    --stop;
  }
  start = stop;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
}

}  // namespace detail

// `text`, lines of a log from some line on, without the lines at its end that hold no sample:
// the empty ones and those for which isSample(line, before) is false, where `before` is the
// nearest non-empty line before (empty text where there is none). A line whose time stamp
// cannot be read, or that was cut short in it, is damage (a NUL or garbage that an SD card
// left behind, a write cut off): at the end of a log it is no sample, as an empty line is.
// `firstSample`, a line of `text`, and the lines before it always stay. The lines that stay
// are read exactly as before; only whole lines are left out.
template <class IsSample>
std::string_view WithoutDamagedEnd(std::string_view text, std::string_view firstSample,
                                   IsSample isSample) {
  const auto floor = static_cast<std::size_t>(firstSample.data() - text.data());
  std::size_t end = text.size();
  for (;;) {
    std::size_t start = 0, stop = 0;
    detail::LineBefore(text, end, start, stop);
    if (start <= floor) break;
    if (stop > start) {
      std::string_view before;
      for (std::size_t at = start; at > 0;) {
        std::size_t s = 0, e = 0;
        detail::LineBefore(text, at, s, e);
        if (e > s) {
          before = text.substr(s, e - s);
          break;
        }
        at = s;
      }
      if (isSample(text.substr(start, stop - start), before)) break;
    }
    end = start;
  }
  return text.substr(0, end);
}

// True when `line` holds a separator after field `index`: the line goes on past that field
// (a line cut inside or right after it does not).
inline bool HasFieldAfter(std::string_view line, char separator, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    at = line.find(separator, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// True for a line cut inside its time stamp: nothing follows the time field `index` (no
// separator after it), and the field falls short of the digits of every group of `stamps`'
// pattern (its FillsEveryGroup). NUL bytes or garbage after the cut do not hide it.
template <class Stamps>
bool EndsInsideTimeStamp(std::string_view line, char separator, std::size_t index,
                         const Stamps& stamps) {
  return !HasFieldAfter(line, separator, index) &&
         !stamps.FillsEveryGroup(FieldAt(line, separator, index));
}

// True for a line whose time stamp, field `index`, `stamps` reads (its TryRead) whole: the
// sample lines of a log; at its end, see WithoutDamagedEnd.
template <class Stamps>
bool ReadsWholeTimeStamp(Stamps& stamps, std::string_view line, char separator, std::size_t index) {
  return stamps.TryRead(FieldAt(line, separator, index)).has_value() &&
         !EndsInsideTimeStamp(line, separator, index, stamps);
}

}  // namespace zelvana
