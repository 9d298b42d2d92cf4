/*
 * Fits the open-circuit voltage curve and the resistance to the paired samples by solving weighted
 * normal equations up to twice. The knots are placed first and stay fixed; the first solution then
 * serves to find outliers, which the second pass leaves out. The fit and the curve's evaluation
 * pick the linear piece by the same rule, so residuals are measured on the very curve that was
 * fitted.
 */
#include "battery/circuit_fit.h"

#include <algorithm>
#include <cmath>

namespace zelvana::health_estimate {
namespace {

constexpr int kMaxFitSegments = 8;
constexpr std::size_t kFitSamplesPerSegment = 100;

// The segment of the knots that holds `drawnAh` (the first or last one beyond the ends).
std::size_t SegmentOf(const std::vector<double>& knots, double drawnAh) {
  // Needs at least two knots, or the clamp's bounds would cross; callers treat a single knot
  // apart. With knots 0, 1, 2 a charge of 1 falls in segment 1, as does 2 or anything beyond.
  const auto above = std::upper_bound(knots.begin(), knots.end(), drawnAh);
  const auto segment = static_cast<std::size_t>(above - knots.begin());
  return std::clamp<std::size_t>(segment, 1, knots.size() - 1) - 1;
}

// The nodes of the open-circuit voltage: at quantiles of the charge drawn, a segment per
// kFitSamplesPerSegment samples (at most kMaxFitSegments), none closer than 2 % of the range.
std::vector<double> Knots(const std::vector<PairedSample>& paired) {
  std::vector<double> drawn = Room<double>(paired.size());
  for (const PairedSample& s : paired) drawn.push_back(s.drawnAh);
  if (!std::is_sorted(drawn.begin(), drawn.end())) std::sort(drawn.begin(), drawn.end());
  const double range = drawn.back() - drawn.front();
  std::vector<double> knots;
  knots.push_back(drawn.front());
  if (range > 1e-9) {
    // 350 samples give 3 segments, fewer than 200 give one, 800 or more give 8.
    const int segments = static_cast<int>(std::clamp<std::size_t>(
        paired.size() / kFitSamplesPerSegment, 1, static_cast<std::size_t>(kMaxFitSegments)));
    for (int j = 1; j <= segments; ++j) {
      const double knot = j == segments ? drawn.back() : Quantile(drawn, double(j) / segments);
      // A knot too close to its neighbour is dropped, but the last one replaces that neighbour
      // instead, so the curve still ends at the largest charge.
      if (knot - knots.back() >= 0.02 * range)
        knots.push_back(knot);
      else if (j == segments)
        knots.back() = knot;
    }
    if (knots.size() < 2) knots = {drawn.front(), drawn.back()};
  }
  return knots;
}

}  // namespace

double OcvCurve::At(double drawnAh) const {
  if (knots.size() == 1) return values[0];
  const std::size_t s = SegmentOf(knots, drawnAh);
  // Beyond the ends the share leaves 0..1, which carries the line on: from 12.6 V at 0 Ah and 12.0
  // V at 1 Ah, 1.5 Ah gives 11.7 V.
  const double share = (drawnAh - knots[s]) / (knots[s + 1] - knots[s]);
  return values[s] + (values[s + 1] - values[s]) * share;
}

CircuitFit FitCircuit(const std::vector<PairedSample>& paired) {
  CircuitFit fit;
  if (paired.size() < 10) return fit;
  fit.ocv.knots = Knots(paired);
  const std::vector<double>& knots = fit.ocv.knots;
  const std::size_t nodes = knots.size();
  const std::size_t n = nodes + 1;  // the nodes' voltages and R
  std::vector<char> used = Room<char>(paired.size());
  used.assign(paired.size(), 1);
  std::vector<double> solution;
  for (int pass = 0; pass < 2; ++pass) {
    // The normal equations: each row has the weights of the two nodes around its charge (of
    // the one node) and -I for R.
    std::vector<double> normal(n * n, 0);
    std::vector<double> rhs(n, 0);
    std::size_t rows = 0;
    for (std::size_t k = 0; k < paired.size(); ++k) {
      if (!used[k]) continue;
      const PairedSample& s = paired[k];
      ++rows;
      std::size_t column[3];
      double coefficient[3];
      std::size_t count = 0;
      if (nodes == 1) {
        column[count] = 0;
        coefficient[count++] = 1;
      } else {
        const std::size_t segment = SegmentOf(knots, s.drawnAh);
        const double share = (s.drawnAh - knots[segment]) / (knots[segment + 1] - knots[segment]);
        column[count] = segment;
        coefficient[count++] = 1 - share;
        column[count] = segment + 1;
        coefficient[count++] = share;
      }
      column[count] = nodes;
      // The minus sign makes the solved unknown the resistance itself, as V = OCV - R * I.
      coefficient[count++] = -s.amps;
      for (std::size_t a = 0; a < count; ++a) {
        const double weighted = s.weight * coefficient[a];
        rhs[column[a]] += weighted * s.volts;
        for (std::size_t b = 0; b < count; ++b)
          normal[column[a] * n + column[b]] += weighted * coefficient[b];
      }
    }
    // A current that never changes makes the resistance column a multiple of the node columns'
    // sum, so the two cannot be told apart and the solver refuses.
    if (rows < n + 5 || !SolveLinearSystem(normal, rhs, n, solution)) {
      // The knots are set here but the values are empty, so the curve may be evaluated only when
      // `solved` is true.
      if (pass == 0) return fit;
      break;  // the first pass stands
    }
    fit.ocv.values.assign(solution.begin(), solution.begin() + static_cast<std::ptrdiff_t>(nodes));
    fit.resistanceOhm = solution[nodes];
    if (pass == 1) break;
    std::vector<double> residuals = Room<double>(paired.size());
    residuals.resize(paired.size());
    for (std::size_t k = 0; k < paired.size(); ++k) {
      const PairedSample& s = paired[k];
      residuals[k] = std::fabs(s.volts - (fit.ocv.At(s.drawnAh) - fit.resistanceOhm * s.amps));
    }
    // A median residual of 10 mV gives a sigma of 14.8 mV, so entries more than 59 mV off are left
    // out.
    const double sigma = 1.4826 * Median(residuals);
    // With a sigma of zero the limit would drop every entry not exactly on the curve.
    if (!(sigma > 0)) break;
    for (std::size_t k = 0; k < paired.size(); ++k) used[k] = residuals[k] <= 4 * sigma;
  }
  fit.solved = true;
  return fit;
}

}  // namespace zelvana::health_estimate
