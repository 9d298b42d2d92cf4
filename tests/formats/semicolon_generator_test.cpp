// The generated Hubsan example log is analysed as a whole flight.
#include <gtest/gtest.h>

#include <string>

#include "common/log_buffer.h"
#include "formats/analysers.h"
#include "tools/loggen_text.h"

namespace zelvana {
namespace {

TEST(HubsanLogGenerator, FlightEndsBelowTheThresholdWithAFlightTime) {
  loggen::TextFlightOptions options;
  LogBuffer buffer(loggen::HubsanLog(options));
  AnalysisWindow window;
  AnalyseSemicolon(window, buffer);
  EXPECT_EQ(window.Chart1.VoltSerie.points.size(),
            static_cast<std::size_t>(options.groundSecondsBefore + options.flightSeconds +
                                     options.groundSecondsAfter));
  EXPECT_EQ(window.mmoProtocol.back().rfind("Flight time:     ", 0), 0u);
}

}  // namespace
}  // namespace zelvana
