// The trend of one pack over its recent flights, in plain words, and whether it crosses a limit.
//
// Rule: of the pack's last kTrendFlights flights (oldest first), take those with a value of the
// figure; with at least kTrendMinFlights of them, fit a straight line (least squares) over the
// flight order and compare the fitted value at the first and the last of them. The fit keeps one
// odd flight from deciding the trend alone. Limits: resistance up kResistanceRiseLimit % or
// more, or discharge time to the threshold down kDischargeDropLimit % or more, flags the pack.
// The capacity (full to empty) is compared the same way over the same flights, but along a
// line that a few odd estimates cannot tilt (the median of the slopes between every two flights,
// through the median of the values: Theil-Sen), since a capacity estimated from a short flight
// scatters more than a resistance; capacity down kCapacityDropLimit % or more flags the pack.
// Flights are counted, not days: a pack flown twice a year and one flown daily look alike.
#pragma once

#include <string>
#include <vector>

#include "model/flight_record.h"

namespace zelvana {

inline constexpr int kTrendFlights = 10;
inline constexpr int kTrendMinFlights = 3;
inline constexpr double kResistanceRiseLimit = 25.0;  // percent
inline constexpr double kDischargeDropLimit = 20.0;   // percent
inline constexpr double kCapacityDropLimit = 20.0;    // percent

struct PackTrendResult {
  std::vector<std::string> texts;  // one line per figure with enough flights
  bool flagged = false;            // a limit is crossed
};

// `flights` are one pack's flights, oldest first.
PackTrendResult PackTrend(const std::vector<FlightRecord>& flights);

}  // namespace zelvana
