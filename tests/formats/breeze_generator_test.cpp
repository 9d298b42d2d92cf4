// The generated Breeze and Hubsan example logs are recognised as their family and analysed.
#include <gtest/gtest.h>

#include <string>

#include "analysis/analyse_file.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/text.h"

namespace zelvana {
namespace {

using testing::ReadLog;

using testing::ReaderRun;

TEST(TextLogGenerator, BreezeAndHubsanLogsAreRecognisedForManySeeds) {
  // Negative numbers or an unlucky ",1," and ",16," in the first 2048 bytes would make a log
  // look like old H920 firmware; every seed must stay clear of that.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    loggen::TextFlightOptions options;
    options.seed = seed;
    options.flightSeconds = 200;
    LogBuffer breeze(loggen::BreezeLog(options));
    EXPECT_EQ(DetectFormat(breeze.View()), LogFormat::kBreeze) << seed;
    LogBuffer hubsan(loggen::HubsanLog(options));
    EXPECT_EQ(DetectFormat(hubsan.View()), LogFormat::kHubsanSemicolon) << seed;
  }
}

TEST(TextLogGenerator, SameOptionsSameBytes) {
  loggen::TextFlightOptions a, b;
  b.seed = 2;
  EXPECT_EQ(loggen::BreezeLog(a), loggen::BreezeLog(a));
  EXPECT_NE(loggen::BreezeLog(a), loggen::BreezeLog(b));
  EXPECT_EQ(loggen::HubsanLog(a), loggen::HubsanLog(a));
  EXPECT_EQ(loggen::CustomLog(a), loggen::CustomLog(a));
}

TEST(TextLogGenerator, GeneratedBreezeFlightIsAnalysed) {
  loggen::TextFlightOptions options;
  LogBuffer buffer(loggen::BreezeLog(options));
  ReaderRun run;
  ReadLog(run, buffer.View(), LogFormat::kBreeze);
  const std::size_t samples = static_cast<std::size_t>(
      options.groundSecondsBefore + options.flightSeconds + options.groundSecondsAfter);
  EXPECT_EQ(run.result.chart.capacity.points.size(), samples);
  EXPECT_NE(run.result.protocol.back(), "No flight detected.");
}

}  // namespace
}  // namespace zelvana
