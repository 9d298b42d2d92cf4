/*
 * Supplies the order statistics and the linear solver that the pack-health estimate computes with.
 * The quantile functions share one position rule, share * (count - 1) with linear interpolation,
 * whether the values are sorted, selected or weighted. The spacing and hold figures collect their
 * intervals and hand them to the median, which works by selection on its own copy. Where there are
 * no values the answer is NaN, which callers must test for; the solver reports failure by its
 * return value.
 */
#include "battery/health_numerics.h"

#include <algorithm>
#include <cmath>

namespace zelvana::health_estimate {

double Quantile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return kNaN;
  const double at = share * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  // At share 1 the lower neighbour is already the last value, so the upper one is held there.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

double SelectQuantile(std::vector<double>& values, double share) {
  if (values.empty()) return kNaN;
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
    std::sort(values.begin(), values.end());  // no strict order: do exactly as sorting does
    return Quantile(values, share);
  }
  const double at = share * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  const auto loAt = values.begin() + static_cast<std::ptrdiff_t>(lo);
  // Selection leaves nothing smaller behind the chosen place, so the least value of that tail is
  // the next in sorted order.
  std::nth_element(values.begin(), loAt, values.end());
  const double low = *loAt;
  const double high = hi == lo ? low : *std::min_element(loAt + 1, values.end());
  return low + (high - low) * (at - static_cast<double>(lo));
}

double Median(std::vector<double> values) { return SelectQuantile(values, 0.5); }

double WeightedQuantile(std::vector<std::pair<double, double>>& weighted, double share) {
  if (weighted.empty()) return kNaN;
  std::sort(weighted.begin(), weighted.end());
  double total = 0;
  for (const auto& [value, weight] : weighted) total += weight;
  // Weights 3 for 10 and 1 for 20 stand for 10, 10, 10, 20: share 0.9 lies at position 2.7 and
  // gives 17.
  const double at = share * (total - 1);
  const double lo = std::floor(at);
  // The values at repeated positions lo and lo + 1.
  double low = weighted.back().first, high = low, seen = 0;
  bool lowFound = false;
  for (const auto& [value, weight] : weighted) {
    seen += weight;
    if (!lowFound && seen > lo) {
      low = value;
      lowFound = true;
    }
    // If the lower position is the last one, no entry gets past this test and `high` keeps the
    // greatest value.
    if (seen > lo + 1) {
      high = value;
      break;
    }
  }
  return low + (high - low) * (at - lo);
}

double MedianInterval(const std::vector<double>& times) {
  std::vector<double> gaps = Room<double>(times.size());
  for (std::size_t k = 1; k < times.size(); ++k)
    if (times[k] > times[k - 1]) gaps.push_back(times[k] - times[k - 1]);
  return gaps.empty() ? kNaN : Median(std::move(gaps));
}

double MedianHold(const std::vector<double>& times, const std::vector<double>& currents) {
  std::vector<double> holds;
  for (std::size_t k = 1, start = 0; k < currents.size(); ++k)
    if (currents[k] != currents[k - 1]) {
      // The run still open at the end is not counted, as its full length is unknown: 5, 5, 5, 7,
      // 7, 7, 9 at one-second steps gives two holds of 3 s.
      holds.push_back(times[k] - times[start]);
      start = k;
    }
  return holds.empty() ? kNaN : Median(std::move(holds));
}

bool SolveLinearSystem(std::vector<double> matrix, std::vector<double> rhs, std::size_t n,
                       std::vector<double>& solution) {
  const auto at = [&](std::size_t row, std::size_t column) -> double& {
    return matrix[row * n + column];
  };
  double scale = 0;
  // Pivots are judged against the largest diagonal entry, so the test does not depend on the
  // matrix's units. A matrix with an all-zero diagonal is refused outright.
  for (std::size_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(at(k, k)));
  if (!(scale > 0)) return false;
  for (std::size_t column = 0; column < n; ++column) {
    std::size_t pivot = column;
    for (std::size_t row = column + 1; row < n; ++row)
      if (std::fabs(at(row, column)) > std::fabs(at(pivot, column))) pivot = row;
    // The negated form also refuses a NaN pivot.
    if (!(std::fabs(at(pivot, column)) > 1e-12 * scale)) return false;
    if (pivot != column) {
      for (std::size_t c = 0; c < n; ++c) std::swap(at(column, c), at(pivot, c));
      std::swap(rhs[column], rhs[pivot]);
    }
    for (std::size_t row = column + 1; row < n; ++row) {
      const double factor = at(row, column) / at(column, column);
      if (factor == 0) continue;
      for (std::size_t c = column; c < n; ++c) at(row, c) -= factor * at(column, c);
      rhs[row] -= factor * rhs[column];
    }
  }
  // `solution` is written only once elimination has succeeded, so it is untouched when the result
  // is false.
  solution.assign(n, 0);
  // Works from the last row up, since each row needs the unknowns to its right; the decrement
  // inside the test lets the unsigned index reach 0 without wrapping in the body.
  for (std::size_t row = n; row-- > 0;) {
    double sum = rhs[row];
    for (std::size_t c = row + 1; c < n; ++c) sum -= at(row, c) * solution[c];
    solution[row] = sum / at(row, row);
  }
  return true;
}

}  // namespace zelvana::health_estimate
