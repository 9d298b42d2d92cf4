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
  std::vector<std::string> texts;
  bool flagged;
};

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

}  // namespace
}  // namespace zelvana
