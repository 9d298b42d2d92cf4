// Where the MAVLink reader puts the minimum-voltage marker: at 3.3 V per cell, the product
// formed in extended precision as the other readers and the summary's drop rule form it.
#include <gtest/gtest.h>

#include <vector>

#include "mavlink_tlog_builder.h"

namespace zelvana::testing {
namespace {

TEST(MavlinkReader, MinimumVoltageMarkerIsTheExactCellMultipleOf3_3) {
  // 3, 6 and 7 cells are the counts where a plain double product misses the written value
  // by one unit in the last place (3 * 3.3 is 9.899999999999999).
  struct Case {
    int cells;
    double position;
  };
  const std::vector<Case> cases = {{1, 3.3},  {3, 9.9},  {4, 13.2}, {6, 19.8},
                                   {7, 23.1}, {8, 26.4}, {10, 33.0}};
  for (const Case& c : cases) {
    const std::vector<std::uint16_t> slots(static_cast<std::size_t>(c.cells), 4000);
    const ReaderRun w = AnalyseTlog(TlogBuilder().battery(slots, 50).log());
    EXPECT_EQ(w.result.chart.minimumVoltageLine.position, c.position) << c.cells << " cells";
  }
}

}  // namespace
}  // namespace zelvana::testing
