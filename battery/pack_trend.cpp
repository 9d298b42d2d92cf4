#include "battery/pack_trend.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace zelvana {
namespace {

struct Fit {
  double first = 0;  // fitted value at the first and the last flight with a value
  double last = 0;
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
  const double slope = sxx > 0 ? sxy / sxx : 0;
  return Fit{meanY + slope * (x.front() - meanX), meanY + slope * (x.back() - meanX),
             static_cast<int>(n)};
}

long Round(double value) { return std::lround(value); }

}  // namespace

PackTrendResult PackTrend(const std::vector<FlightRecord>& flights) {
  PackTrendResult result;
  const std::size_t from =
      flights.size() > static_cast<std::size_t>(kTrendFlights) ? flights.size() - kTrendFlights : 0;
  std::vector<double> rx, ry, dx, dy;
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
  }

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
    if (change >= kResistanceRiseLimit) result.flagged = true;
  }

  if (const auto fit = FitLine(dx, dy); fit && fit->first > 0) {
    const double change = (fit->last - fit->first) / fit->first * 100.0;
    const long first = Round(fit->first), last = Round(std::max(fit->last, 0.0));
    if (first == last) {
      result.texts.push_back("Discharge time to threshold steady at " + std::to_string(first) +
                             " s over the last " + std::to_string(fit->count) + " flights");
    } else {
      result.texts.push_back(std::string("Discharge time to threshold ") +
                             (last > first ? "up" : "down") + " from " + std::to_string(first) +
                             " s to " + std::to_string(last) + " s");
    }
    if (-change >= kDischargeDropLimit) result.flagged = true;
  }
  return result;
}

}  // namespace zelvana
