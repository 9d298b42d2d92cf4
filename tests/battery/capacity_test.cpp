/*
 * Pins the percentages that two conversion rules give for a pack voltage and a cell count, then
 * checks the two ways of applying a rule to a PackState. CapacityByCells and CapacityByTable are
 * called directly with listed values, many of them at the bends and ends of the curves.
 * ApplyConversionRule writes the chosen rule's result into the state's capacity, and
 * ConversionRuleCache must write the same value for the same state. The direct call is therefore
 * the reference for the cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "battery/battery.h"
#include "model/analysis_result.h"

namespace zelvana {
namespace {

// What tracking reads and writes besides the pack's state.
struct TrackingRun {
  AnalysisOptions options;
  AnalysisResult result;
};

// The voltage is that of the whole pack, not of one cell, and the expected result is a whole
// percentage.
struct CapacityCase {
  std::int32_t cells;
  double voltage;
  std::int32_t expected;
};

PackState Sample(std::int32_t cells, double voltage) {
  PackState state;
  state.cells = cells;
  state.voltage = voltage;
  return state;
}

// Both rules have the same signature, so one function pointer serves for either. EXPECT_EQ goes on
// after a mismatch, and the message names the pack that failed.
void ExpectRule(std::int32_t (*rule)(PackState), const std::vector<CapacityCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(rule(Sample(c.cells, c.voltage)), c.expected)
        << c.cells << " cells at " << c.voltage << " V";
  }
}

// Between 7.2 V (25 %) and 8.4 V (100 %) the curve is straight: 7.8 V lies half-way at 62.5, which
// is given as 62. Below 7.2 V it falls faster, by 10 points for 0.1 V down to 7.0 V.
TEST(CapacityByCells, TwoCells) {
  // 7.125 V lands on 17.5 only when evaluated wide: it rounds to the even 18.
  ExpectRule(CapacityByCells, {{2, 8.4, 100},
                               {2, 9.0, 100},
                               {2, 7.8, 62},
                               {2, 7.2, 25},
                               {2, 7.125, 18},
                               {2, 7.1, 15},
                               {2, 7.0, 5},
                               {2, 6.9, 3},
                               {2, 6.8, 0},
                               {2, 6.0, 0},
                               {2, -1.0, 0}});
}

// The bends lie at 10.7 V (25 %) and 10.5 V (5 %). 12.0 V gives 25 + 1.3 / 1.9 * 75 = 76.3, so 76,
// while 10.6 V is half-way down the steep part at 15.
TEST(CapacityByCells, ThreeCells) {
  ExpectRule(CapacityByCells, {{3, 12.6, 100},
                               {3, 12.0, 76},
                               {3, 11.1, 41},
                               {3, 10.7, 25},
                               {3, 10.6, 15},
                               {3, 10.5, 5},
                               {3, 10.4, 3},
                               {3, 10.32, 1},
                               {3, 10.3, 0},
                               {3, 0.0, 0}});
}

// This curve has one more bend, at 14.9 V and 50 %. Above it 16.0 V gives 50 + 1.1 / 1.9 * 50 =
// 78.9, so 79; a straight line from 14.2 V (25 %) to 16.8 V would give 77.
TEST(CapacityByCells, FourCells) {
  ExpectRule(CapacityByCells, {{4, 16.8, 100},
                               {4, 16.0, 79},
                               {4, 15.2, 58},
                               {4, 14.9, 50},
                               {4, 14.5, 36},
                               {4, 14.2, 25},
                               {4, 14.1, 15},
                               {4, 14.0, 5},
                               {4, 13.9, 3},
                               {4, 13.8, 0}});
}

TEST(CapacityByCells, SixCellsWithTheStepAt21_7) {
  // The next double above 21.7. The curve jumps there from 10 to 20, and this pair of cases fixes
  // that 21.7 itself belongs to the lower part.
  const double aboveStep = std::nextafter(21.7, 100.0);
  ExpectRule(CapacityByCells, {{6, 25.2, 100},
                               {6, 24.5, 97},
                               {6, 23.9, 95},
                               {6, 22.8, 58},
                               {6, 21.8, 23},
                               {6, 21.71, 20},
                               {6, aboveStep, 20},
                               {6, 21.7, 10},
                               {6, 21.5, 8},
                               {6, 21.3, 5},
                               {6, 21.2, 2},
                               {6, 21.1, 0}});
}

// The part above 10.7 V (25 %) ends at 4.2 V times the cell count. For 5 cells that is 21.0 V, so
// 20.0 V gives 25 + 9.3 / 10.3 * 75 = 92.7, so 93.
TEST(CapacityByCells, OtherCountsUseTheThreeCellCurveWithTheirOwnFullCharge) {
  ExpectRule(CapacityByCells, {{5, 21.0, 100},
                               {5, 20.0, 93},
                               {5, 15.0, 56},
                               {7, 29.4, 100},
                               {7, 20.0, 62},
                               // 1 cell: full from 4.2 V up, except between the two lowest
                               // breakpoints of the curve.
                               {1, 4.2, 100},
                               {1, 12.0, 100},
                               {1, std::nextafter(10.7, 100.0), 100},
                               {1, 10.7, 25},  // the double 10.7 lies just below 10.7
                               {1, 10.6, 15},
                               {1, 10.4, 3},
                               {1, 4.1, 0}});
}

// The result is an integer, and converting a NaN to one is undefined in C++, so the rule has to
// settle this case before it converts.
TEST(CapacityByCells, VoltageThatIsNotANumberGivesZero) {
  EXPECT_EQ(CapacityByCells(Sample(3, std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(CapacityByCells(Sample(3, std::numeric_limits<double>::infinity())), 100);
}

// The table holds volts per cell, so the pack voltage is divided by the count first. 11.5 V over 3
// cells is 3.833 V, two thirds of the way from 3.82 V (45 %) to 3.84 V (50 %): 48.3, so 48.
TEST(CapacityByTable, PublishedValues) {
  // 4 cells at 16.0 V is half-way between 75 and 80; the double evaluation lands just above
  // 77.5 and gives 78.
  ExpectRule(CapacityByTable, {{3, 13.0, 100},
                               {3, 12.6, 100},
                               {3, 12.45, 95},
                               {3, 11.5, 48},
                               {3, 11.4, 40},
                               {3, 11.25, 25},
                               {3, 10.8, 5},
                               {3, 9.81, 0},
                               {3, 9.8, 0},
                               {3, 0.0, 0},
                               {4, 16.0, 78},
                               {2, 7.5, 25},
                               {6, 22.8, 40},
                               {1, 4.2, 100},
                               {1, 3.27, 0},
                               {1, 3.69, 10},
                               {1, 3.65, 8}});
}

TEST(CapacityByTable, EveryTablePointGivesItsPercent) {
  // The points stand 5 % apart from full to empty, so entry i belongs to 100 - 5 * i: entry 10,
  // 3.84 V, is 50 %. One cell makes the pack voltage equal to the cell voltage.
  const double cell[] = {4.20, 4.15, 4.11, 4.08, 4.02, 3.98, 3.95, 3.91, 3.87, 3.85, 3.84,
                         3.82, 3.80, 3.79, 3.77, 3.75, 3.73, 3.71, 3.69, 3.61, 3.27};
  for (int i = 0; i <= 20; ++i) {
    EXPECT_EQ(CapacityByTable(Sample(1, cell[i])), 100 - 5 * i) << cell[i] << " V";
  }
}

TEST(CapacityByTable, ValuesThatAreNotNumbers) {
  // 0 V over 0 cells is not a number per cell: no percentage, so 0.
  EXPECT_EQ(CapacityByTable(Sample(0, 0.0)), 0);
  EXPECT_EQ(CapacityByTable(Sample(3, std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(CapacityByTable(Sample(3, std::numeric_limits<double>::infinity())), 100);
  EXPECT_EQ(CapacityByTable(Sample(3, -std::numeric_limits<double>::infinity())), 0);
}

TEST(ApplyConversionRule, ChosenRuleSetsTheCapacity) {
  TrackingRun run;
  PackState state = Sample(4, 16.0);
  // Neither rule gives 33 for this pack, so a call that changed nothing would show.
  state.capacity = 33.0;

  run.options.conversionRule = ConversionRule::kYuneec;
  ApplyConversionRule(run.options.conversionRule, state);
  EXPECT_EQ(state.capacity, 79.0);

  run.options.conversionRule = ConversionRule::kRcGroups;
  ApplyConversionRule(run.options.conversionRule, state);
  EXPECT_EQ(state.capacity, 78.0);

  // Both rules would give 0 for 4 cells at 13.0 V, so the 78 that remains shows that no rule ran.
  state.voltage = 13.0;
  run.options.conversionRule = ConversionRule::kNone;
  ApplyConversionRule(run.options.conversionRule, state);
  EXPECT_EQ(state.capacity, 78.0);  // no rule: the previous value stays
}

// The kept results are the rule's own, for any voltages and cell counts in any order, also
// where two voltages share a slot and one slot is asked again after another took it.
TEST(ConversionRuleCache, GivesWhatTheRuleGives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<PackState> samples;
  // The voltages are summed up in steps of 0.01, so they carry rounding errors and are not all
  // exact hundredths. The 0 cells bring in the division by zero.
  for (const std::int32_t cells : {2, 3, 4, 6, 0})
    for (double v = 5.0; v < 27.0; v += 0.01) samples.push_back(Sample(cells, v));
  // NaN is unequal even to itself, and 0.0 equals -0.0 although their bits differ, so a lookup by
  // voltage meets its awkward keys here. The last four are points where the four or six cell curve
  // ends, bends or jumps.
  for (const double v : {nan, inf, -inf, 0.0, -0.0, 13.8, 14.9, 21.7, 25.2})
    for (const std::int32_t cells : {4, 6}) samples.push_back(Sample(cells, v));
  // Once more in reverse, so that every slot is met again after others replaced it.
  samples.insert(samples.end(), samples.rbegin(), samples.rend());
  for (const ConversionRule rule :
       {ConversionRule::kYuneec, ConversionRule::kRcGroups, ConversionRule::kNone}) {
    // A cache is bound to one rule, so each rule gets a new one. It lives through all the samples,
    // so that later ones meet the slots filled by earlier ones.
    ConversionRuleCache cache(rule);
    for (const PackState& sample : samples) {
      PackState expected = sample, got = sample;
      // Both copies start from the same value because kNone leaves the capacity alone: the cache
      // must then leave 42 in place too.
      expected.capacity = got.capacity = 42.0;
      ApplyConversionRule(rule, expected);
      cache.Apply(got);
      // ASSERT stops at the first mismatch, as one fault could otherwise print thousands of lines.
      ASSERT_EQ(got.capacity, expected.capacity)
          << "rule " << static_cast<int>(rule) << ", " << sample.cells << " cells, "
          << sample.voltage << " V";
    }
  }
}

}  // namespace
}  // namespace zelvana
