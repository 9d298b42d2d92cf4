// The highest pack voltage of a segment's first seconds, where the pack rests before take-off: a
// later sag under load says nothing about the pack's cell count.
#pragma once

#include "common/datetime.h"

namespace zelvana {

// Only the samples of this many seconds from a segment's first sample count.
inline constexpr double kCellEstimateWindowSeconds = 30.0;

// Follows the highest voltage of a segment's early samples.
class EarlyVoltagePeak {
 public:
  // Takes a sample at `time`; samples after the window of the first one are passed over.
  void Add(DateTime time, double voltage) {
    if (!started_) {
      started_ = true;
      start_ = time;
    }
    if (Closed(time)) return;
    if (voltage > peak_) peak_ = voltage;
  }
  // The highest voltage so far; 0 without any usable one.
  double Highest() const { return peak_; }
  bool Closed(DateTime time) const {
    return started_ && (time - start_) * kSecondsPerDay > kCellEstimateWindowSeconds;
  }

 private:
  bool started_ = false;
  DateTime start_ = 0.0;
  double peak_ = 0.0;
};

}  // namespace zelvana
