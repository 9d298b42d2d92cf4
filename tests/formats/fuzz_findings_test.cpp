// Inputs that once crashed a reader or hit undefined behaviour under the fuzzer (fuzz/findings):
// every reader must now get through each of them, with a result or an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/log_run.h"
#include "common/log_buffer.h"
#include "formats/autopilot_flight.h"
#include "formats/log_reader.h"

namespace zelvana {
namespace {

std::vector<std::filesystem::path> Findings() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZELVANA_SOURCE_DIR) + "/fuzz/findings"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

TEST(FuzzFindings, EveryReaderGetsThroughEach) {
  const std::vector<std::filesystem::path> files = Findings();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string log = ReadTextFile(file);
    DetectFormat(log);
    for (const LogReader* reader : LogReaders()) {
      for (const bool diagnostic : {false, true}) {
        AnalysisOptions options;
        options.diagnosticMode = diagnostic;
        AnalysisResult result;
        try {
          ReadLog(*reader, log, reader->format, options, result);
        } catch (const std::exception&) {
          // An error that ends the run is a valid outcome.
        }
      }
    }
  }
}

struct GpsTimeCase {
  std::uint64_t bootUs, utcUs;
  bool taken;
};

TEST(AutopilotFlight, TakesOnlyPlausibleGpsTimes) {
  constexpr std::uint64_t kYear2100Us = 4'102'444'800'000'000;
  const GpsTimeCase cases[] = {
      {5'000'000, 1'638'988'397'000'000, true},  // 2021, five seconds after boot
      {0, 0, true},
      {0, kYear2100Us - 1, true},
      {0, kYear2100Us, false},
      {kYear2100Us, 1'638'988'397'000'000, false},
      {0x8000'0000'0000'0000, 0x6f4c'0000'0000'0000, false},  // values past int64
      {UINT64_MAX, UINT64_MAX, false},
  };
  for (const GpsTimeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bootUs) + " " + std::to_string(c.utcUs));
    AutopilotFlight flight;
    flight.TakeGpsTime(c.bootUs, c.utcUs);
    ASSERT_EQ(flight.utcOffsetUs.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(*flight.utcOffsetUs,
                static_cast<std::int64_t>(c.utcUs) - static_cast<std::int64_t>(c.bootUs));
    }
  }
  AutopilotFlight flight;  // the first plausible time is kept
  flight.TakeGpsTime(0, UINT64_MAX);
  flight.TakeGpsTime(1, 11);
  flight.TakeGpsTime(1, 21);
  EXPECT_EQ(flight.utcOffsetUs, 10);
}

}  // namespace
}  // namespace zelvana
