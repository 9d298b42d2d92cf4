// The generated Hubsan example log is analysed as a whole flight.
#include <gtest/gtest.h>

#include <string>

#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/text.h"

namespace zelvana {
namespace {

using testing::ReadLog;

using testing::ReaderRun;

TEST(HubsanLogGenerator, FlightEndsBelowTheThresholdWithAFlightTime) {
  loggen::TextFlightOptions options;
  // The reader works on a view, so the buffer has to outlive it.
  LogBuffer buffer(loggen::HubsanLog(options));
  ReaderRun run;
  ReadLog(run, buffer.View(), LogFormat::kHubsanSemicolon);
  // One chart point per second is expected, ground time before and after the flight included.
  EXPECT_EQ(run.result.chart.voltage.points.size(),
            static_cast<std::size_t>(options.groundSecondsBefore + options.flightSeconds +
                                     options.groundSecondsAfter));
  // rfind with position 0 only matches at the start of the line.
  EXPECT_EQ(run.result.protocol.back().rfind("Flight time:     ", 0), 0u);
}

}  // namespace
}  // namespace zelvana
