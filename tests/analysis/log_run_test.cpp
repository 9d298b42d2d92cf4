#include "analysis/log_run.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvana {
namespace {

// What a log names itself reaches the protocol and the history escaped: a craft name with an
// OSC title sequence, a bell or a line break cannot act on a terminal or add a line.
TEST(ReadWithSink, TheVehicleTextOfALogIsEscaped) {
  const struct {
    std::string logged, shown;
  } cases[] = {
      {"Betaflight 4.2.9, Quad", "Betaflight 4.2.9, Quad"},
      {"BTFL\x1b]0;owned\x07", "BTFL\\x1B]0;owned\\x07"},
      {"Craft\r\nBattery quality: Good", "Craft\\r\\nBattery quality: Good"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& c : cases) {
    AnalysisResult result;
    ReadWithSink({}, AnalysisOptions{}, result, [&](LogSink& sink) { sink.Vehicle(c.logged); });
    ASSERT_EQ(result.protocol.size(), 1u);
    EXPECT_EQ(result.protocol.front(), "Vehicle type:    " + c.shown);
    EXPECT_EQ(result.vehicle, c.shown);
  }
}

}  // namespace
}  // namespace zelvana
