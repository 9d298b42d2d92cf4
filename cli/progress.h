// The progress bar on standard error: logs done of all, MB/s and the time left, redrawn in
// place on one line.
#pragma once

#include "analysis/batch.h"

namespace zelvana::cli {

class ProgressBar {
 public:
  // Draws only when `enabled` (standard error is a terminal and the user did not ask for quiet).
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws at most ten times a second, and not in the first half second (short runs show
  // no bar at all).
  void Update(const BatchProgress& progress);
  // Takes the bar off its line, so that other output can follow; the next update draws again.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  double lastDraw_ = -1.0;
};

// The bar's text for a terminal `columns` wide (exposed for tests).
std::string ProgressLine(const BatchProgress& progress, int columns);

}  // namespace zelvana::cli
