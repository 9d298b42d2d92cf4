/*
 * Checks the sentences and the flag that PackTrend derives from a list of flights, oldest first.
 * Tables give one value per flight, Flights or a short loop turns them into records, and both the
 * texts and the flag must match. The expected resistance figures are the ends of a least-squares
 * line, while the capacity figures come from a line through medians that a single odd estimate
 * cannot tilt. Two values of a figure give no sentence, and resistance and capacity look back no
 * further than ten flights.
 */
#include "battery/pack_trend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvana {
namespace {

// One flight per value; NaN resistance or a negative discharge time means "no value".
std::vector<FlightRecord> Flights(const std::vector<double>& resistance,
                                  const std::vector<int>& discharge) {
  // The longer list sets the number of flights; a record past the end of the shorter list keeps
  // its initial value for that figure.
  std::vector<FlightRecord> flights(std::max(resistance.size(), discharge.size()));
  for (std::size_t i = 0; i < flights.size(); ++i) {
    if (i < resistance.size()) flights[i].resistanceMilliohm = resistance[i];
    if (i < discharge.size() && discharge[i] >= 0) flights[i].dischargeSeconds = discharge[i];
  }
  return flights;
}

constexpr double kNaN = FlightRecord::kNoValue;

struct Case {
  const char* name;
  std::vector<double> resistance;
  std::vector<int> discharge;
  // The whole list is compared, so a surplus sentence or another order fails as well as a wrong
  // figure.
  std::vector<std::string> texts;
  bool flagged;
};

// Percentages compare the ends of the fitted line. The values 20 to 28 and then 27 have a mean of
// 24.3 and a slope of 0.89 per flight, so the line rises from 20.3 to 28.3, which is 39.5 % and
// shown as 40. A flight without a value still keeps its place: 20, 22 and 24 at places 1, 3 and 4
// fit 19.9 to 23.7, hence 19 % and not 20.
TEST(PackTrend, Table) {
  const Case cases[] = {
      {"no flights", {}, {}, {}, false},
      {"two flights are too few", {20, 40}, {500, 300}, {}, false},
      {"straight rise of resistance",
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 27},  // fitted 20.3 -> 28.3
       {},
       {"Resistance up 40 % over the last 10 flights"},
       true},
      {"rise under the limit",
       {20, 21, 22},
       {},
       {"Resistance up 10 % over the last 3 flights"},
       false},
      {"steady resistance",
       {30, 30, 30, 30},
       {},
       {"Resistance steady over the last 4 flights"},
       false},
      {"falling resistance",
       {40, 35, 30},
       {},
       {"Resistance down 25 % over the last 3 flights"},
       false},
      {"discharge time drops over the limit",
       {},
       {520, 473, 427, 380},
       {"Discharge time to threshold down from 520 s to 380 s"},
       true},
      {"discharge time drops under the limit",
       {},
       {500, 480, 460},
       {"Discharge time to threshold down from 500 s to 460 s"},
       false},
      {"discharge time steady",
       {},
       {400, 400, 400},
       {"Discharge time to threshold steady at 400 s over the last 3 flights"},
       false},
      {"flights without a value are left out",
       {kNaN, 20, kNaN, 22, 24},
       {-1, 500, -1, -1, 500},
       {"Resistance up 19 % over the last 3 flights"},
       false},
      {"only the last ten flights count",
       {90, 90, 90, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
       {},
       {"Resistance steady over the last 10 flights"},
       false},
      {"a jump on the last flight weighs less than first against last",
       {20, 20, 20, 20, 20, 20, 20, 20, 20, 40},  // fitted 17.1 -> 26.9, not 20 -> 40
       {},
       {"Resistance up 57 % over the last 10 flights"},
       true},
      {"both figures",
       {20, 22, 25},
       {520, 450, 380},
       {"Resistance up 25 % over the last 3 flights",
        "Discharge time to threshold down from 520 s to 380 s"},
       true},
  };
  for (const Case& c : cases) {
    const PackTrendResult result = PackTrend(Flights(c.resistance, c.discharge));
    EXPECT_EQ(result.texts, c.texts) << c.name;
    EXPECT_EQ(result.flagged, c.flagged) << c.name;
  }
}

struct CapacityCase {
  const char* name;
  std::vector<double> capacity;  // NaN: no figure
  std::vector<std::string> texts;
  bool flagged;
};

// The slope is the median over pairs of flights. For 4300, 4310, 4290, 4300 it is -2.5, the median
// start is 4303.75, and the steady text shows that start as 4304. With nine times 5000 and a last
// 2500 the median slope is 0; least squares would fall from 5364 to 4136, or 23 %, and flag the
// pack, since 20 % already does and 18 % does not. A capacity of 0 counts as no figure, just like
// NaN.
TEST(PackTrend, CapacityTable) {
  const CapacityCase cases[] = {
      {"no flights", {}, {}, false},
      {"two flights are too few", {5000, 3000}, {}, false},
      {"a steady fall over the limit",
       {5000, 4900, 4800, 4700, 4600, 4500, 4400, 4300, 4200, 4100},
       {"Capacity down 18 % over the last 10 flights, from 5000 mAh to 4100 mAh"},
       false},
      {"a fall of a fifth flags the pack",
       {5000, 4500, 4000},
       {"Capacity down 20 % over the last 3 flights, from 5000 mAh to 4000 mAh"},
       true},
      {"a fall of a quarter, scattered",
       {5000, 5100, 4700, 4500, 4600, 4200, 4000, 3900, 3750},
       {"Capacity down 26 % over the last 9 flights, from 5027 mAh to 3720 mAh"},
       true},
      {"steady",
       {4300, 4310, 4290, 4300},
       {"Capacity steady at 4304 mAh over the last 4 flights"},
       false},
      {"rising (a pack run in)",
       {4000, 4100, 4200},
       {"Capacity up 5 % over the last 3 flights, from 4000 mAh to 4200 mAh"},
       false},
      {"one short flight's low estimate on the last flight does not flag",
       {5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 2500},
       {"Capacity steady at 5000 mAh over the last 10 flights"},
       false},
      {"two odd estimates among seven do not tilt the line",
       {4800, 2000, 4800, 4800, 4800, 9000, 4800},
       {"Capacity steady at 4800 mAh over the last 7 flights"},
       false},
      {"flights without a figure are left out",
       {kNaN, 5000, kNaN, kNaN, 4500, 0, 3900},
       {"Capacity down 22 % over the last 3 flights, from 5000 mAh to 3900 mAh"},
       true},
      {"only the last ten flights count",
       {9000, 9000, 9000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000},
       {"Capacity steady at 4000 mAh over the last 10 flights"},
       false},
  };
  for (const CapacityCase& c : cases) {
    std::vector<FlightRecord> flights(c.capacity.size());
    // Only the capacity is filled in, so the other two figures add no sentence to the expected
    // texts.
    for (std::size_t i = 0; i < flights.size(); ++i) flights[i].capacityMah = c.capacity[i];
    const PackTrendResult result = PackTrend(flights);
    EXPECT_EQ(result.texts, c.texts) << c.name;
    EXPECT_EQ(result.flagged, c.flagged) << c.name;
  }
}

// Fixes the order of the sentences when all three figures have enough values: resistance,
// discharge time, capacity. The fall from 5000 to 4600 is 8 %.
TEST(PackTrend, CapacityComesAfterTheOtherFigures) {
  std::vector<FlightRecord> flights = Flights({20, 22, 25}, {520, 450, 380});
  const double capacity[] = {5000, 4800, 4600};
  for (std::size_t i = 0; i < flights.size(); ++i) flights[i].capacityMah = capacity[i];
  EXPECT_EQ(PackTrend(flights).texts,
            (std::vector<std::string>{
                "Resistance up 25 % over the last 3 flights",
                "Discharge time to threshold down from 520 s to 380 s",
                "Capacity down 8 % over the last 3 flights, from 5000 mAh to 4600 mAh"}));
}

}  // namespace
}  // namespace zelvana
