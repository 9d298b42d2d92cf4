// The numerics of the pack-health estimate: buffers filled once, quantiles and medians (of
// sorted values, by selection, of weighted values), the typical spacing and hold of a series of
// samples, the charge between two samples, and a small linear solver.
#pragma once

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "common/huge_pages.h"

namespace zelvana::health_estimate {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr float kNoFloat = std::numeric_limits<float>::quiet_NaN();
inline constexpr double kSecondsPerHour = 3600.0;
// Samples further apart than this are not bridged: no charge is counted across the gap and no
// current is interpolated over it.
inline constexpr double kMaxGapSeconds = 5.0;

// Whether two samples `seconds` apart (later minus earlier) are integrated across.
inline bool Bridged(double seconds) { return seconds > 0 && seconds <= kMaxGapSeconds; }

// What a rate integrates to between two readings `seconds` apart, by the trapezoid rule, per
// hour: ampere-hours of amperes, watt-hours of watts.
inline double TrapezoidHours(double later, double earlier, double seconds) {
  return 0.5 * (later + earlier) * seconds / kSecondsPerHour;
}

// An empty vector with room for `n` values. Every buffer of the estimate is filled once, on
// fresh pages: huge pages make that one page fault instead of 512.
template <typename T>
std::vector<T> Room(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  AdviseHugePages(v);
  return v;
}

// Value at `share` (0..1) of sorted values, linear between neighbours; NaN for none.
double Quantile(const std::vector<double>& sorted, double share);
// Quantile(values sorted, share), with the two neighbours selected instead of sorting everything
// (the same value: only the order of equal values differs). Reorders `values`.
double SelectQuantile(std::vector<double>& values, double share);
double Median(std::vector<double> values);
// Quantile of values each counted `weight` times (whole numbers): the quantile of the values
// repeated, as Quantile gives it. Reorders `weighted` (value, weight).
double WeightedQuantile(std::vector<std::pair<double, double>>& weighted, double share);

// The median spacing of rising times; NaN for fewer than two.
double MedianInterval(const std::vector<double>& times);
// The typical time a current value is held, from current samples in time order; NaN where it
// never changes. A current renewed slower than it is logged repeats its value.
double MedianHold(const std::vector<double>& times, const std::vector<double>& currents);

// Solves matrix * solution = rhs (matrix square, n x n, row-major) by elimination with partial
// pivoting; false when the matrix is singular for the purpose.
bool SolveLinearSystem(std::vector<double> matrix, std::vector<double> rhs, std::size_t n,
                       std::vector<double>& solution);

}  // namespace zelvana::health_estimate
