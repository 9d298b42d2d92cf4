/*
 * Turns a pack's flight records into sentences on resistance, discharge time and capacity, with
 * one flag that any of the three can raise. PackTrend gathers positions and values per figure in
 * one pass, then fits a line to each pair of lists and compares its two ends. Resistance and
 * discharge time go through FitLine, capacity through RobustLine, which rests on Median. A figure
 * with too few values adds no text and leaves the flag alone. Records must come oldest first,
 * since list position stands in for time.
 */
#include "battery/pack_trend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace zelvana {
namespace {

struct Fit {
  double first = 0;  // fitted value at the first and the last flight with a value
  double last = 0;
  // Flights that entered the fit, not the width of the window: 6 values among 10 flights read as
  // "the last 6 flights".
  int count = 0;
};

// Least-squares line through (flight position, value); nullopt with too few values.
std::optional<Fit> FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  if (n < static_cast<std::size_t>(kTrendMinFlights)) return std::nullopt;
  double meanX = 0, meanY = 0;
  for (std::size_t i = 0; i < n; ++i) {
    meanX += x[i];
    meanY += y[i];
  }
  meanX /= static_cast<double>(n);
  meanY /= static_cast<double>(n);
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (x[i] - meanX) * (y[i] - meanY);
    sxx += (x[i] - meanX) * (x[i] - meanX);
  }
  // Values 100, 110, 130 at positions 0, 1, 2 give sxy 30 and sxx 2, so slope 15 and a line from
  // 98.3 to 128.3. Equal positions would make sxx 0; the line is then level at the mean.
  const double slope = sxx > 0 ? sxy / sxx : 0;
  return Fit{meanY + slope * (x.front() - meanX), meanY + slope * (x.back() - meanX),
             static_cast<int>(n)};
}

// Takes a copy because nth_element reorders it; `values` must not be empty.
double Median(std::vector<double> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  // After nth_element nothing left of the middle exceeds `upper`, so the largest there is the
  // lower middle value: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) +
          upper) /
         2;
}

// The line of the median slope between every two points through the median of the values less
// that slope (Theil-Sen): up to nearly a third of odd values leave it where the others lie.
std::optional<Fit> RobustLine(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  if (n < static_cast<std::size_t>(kTrendMinFlights)) return std::nullopt;
  std::vector<double> slopes;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (x[j] != x[i]) slopes.push_back((y[j] - y[i]) / (x[j] - x[i]));
  // Capacities 5000, 4900, 3000, 4700 give a median slope of -100 and offsets 5000, 5000, 3200,
  // 5000, so the line runs from 5000 to 4700 and the 3000 has no pull.
  const double slope = slopes.empty() ? 0 : Median(slopes);
  std::vector<double> offsets(n);
  for (std::size_t i = 0; i < n; ++i) offsets[i] = y[i] - slope * x[i];
  const double offset = Median(offsets);
  return Fit{offset + slope * x.front(), offset + slope * x.back(), static_cast<int>(n)};
}

long Round(double value) { return std::lround(value); }

}  // namespace

PackTrendResult PackTrend(const std::vector<FlightRecord>& flights) {
  PackTrendResult result;
  const std::size_t from =
      flights.size() > static_cast<std::size_t>(kTrendFlights) ? flights.size() - kTrendFlights : 0;
  std::vector<double> rx, ry, dx, dy, cx, cy;
  // Positions stay those of the full list, so a flight without a value leaves a gap in x rather
  // than drawing its neighbours together.
  for (std::size_t i = from; i < flights.size(); ++i) {
    const FlightRecord& f = flights[i];
    if (std::isfinite(f.resistanceMilliohm) && f.resistanceMilliohm > 0) {
      rx.push_back(static_cast<double>(i));
      ry.push_back(f.resistanceMilliohm);
    }
    if (f.dischargeSeconds && *f.dischargeSeconds > 0) {
      dx.push_back(static_cast<double>(i));
      dy.push_back(*f.dischargeSeconds);
    }
    if (std::isfinite(f.capacityMah) && f.capacityMah > 0) {
      cx.push_back(static_cast<double>(i));
      cy.push_back(f.capacityMah);
    }
  }

  // The fitted start is the divisor below, and a steep line can put it at or below zero even
  // though the values are positive.
  if (const auto fit = FitLine(rx, ry); fit && fit->first > 0) {
    const double change = (fit->last - fit->first) / fit->first * 100.0;
    const std::string over = " over the last " + std::to_string(fit->count) + " flights";
    const long percent = Round(std::fabs(change));
    if (percent == 0) {
      result.texts.push_back("Resistance steady" + over);
    } else {
      result.texts.push_back(std::string("Resistance ") + (change > 0 ? "up " : "down ") +
                             std::to_string(percent) + " %" + over);
    }
    // Tests the unrounded change: 24.6 % is written as 25 % but does not flag.
    if (change >= kResistanceRiseLimit) result.flagged = true;
  }

  if (const auto fit = FitLine(dx, dy); fit && fit->first > 0) {
    const double change = (fit->last - fit->first) / fit->first * 100.0;
    // A steep fall can carry the fitted end below zero, so the text stops at 0 s while `change`
    // keeps the full drop.
    const long first = Round(fit->first), last = Round(std::max(fit->last, 0.0));
    if (first == last) {
      result.texts.push_back("Discharge time to threshold steady at " + std::to_string(first) +
                             " s over the last " + std::to_string(fit->count) + " flights");
    } else {
      result.texts.push_back(std::string("Discharge time to threshold ") +
                             (last > first ? "up" : "down") + " from " + std::to_string(first) +
                             " s to " + std::to_string(last) + " s");
    }
    // A fall is a negative change, hence the sign: 600 s to 470 s is -21.7 % and flags.
    if (-change >= kDischargeDropLimit) result.flagged = true;
  }

  if (const auto fit = RobustLine(cx, cy); fit && fit->first > 0) {
    const double change = (fit->last - fit->first) / fit->first * 100.0;
    const std::string over = " over the last " + std::to_string(fit->count) + " flights";
    const long percent = Round(std::fabs(change));
    if (percent == 0) {
      result.texts.push_back("Capacity steady at " + std::to_string(Round(fit->first)) + " mAh" +
                             over);
    } else {
      result.texts.push_back(std::string("Capacity ") + (change > 0 ? "up " : "down ") +
                             std::to_string(percent) + " %" + over + ", from " +
                             std::to_string(Round(fit->first)) + " mAh to " +
                             std::to_string(Round(std::max(fit->last, 0.0))) + " mAh");
    }
    if (-change >= kCapacityDropLimit) result.flagged = true;
  }
  return result;
}

}  // namespace zelvana
