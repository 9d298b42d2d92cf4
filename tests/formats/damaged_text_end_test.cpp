// Text logs whose end an SD card damaged: a NUL or garbage after the last line, or the last line
// cut inside its time stamp. Such lines are no samples: every text family reads the log as it
// reads it without them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana::testing {
namespace {

std::string ReadExample(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZELVANA_EXAMPLES_DIR) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One text family and an example log of it.
struct Family {
  const char* name;
  LogFormat format;
  const char* example;
  std::string separator;             // that ends the time stamp in a sample line
  int timeFields = 1;                // fields that make the time stamp (date and time: 2)
  const char* definition = nullptr;  // FormatDefs.txt of a described log
};

const Family kFamilies[] = {
    {"legacy", LogFormat::kLegacyCsv, "legacy_good.csv", ","},
    {"legacy pack change", LogFormat::kLegacyCsv, "legacy_pack_change.csv", ","},
    {"H Plus", LogFormat::kHPlusCsv, "legacy_good.csv", ","},
    {"H920 old firmware", LogFormat::kH920OldCsv, "legacy_needs_observation.csv", ","},
    {"Breeze", LogFormat::kBreeze, "breeze_telemetry.csv", ","},
    {"Hubsan", LogFormat::kHubsanSemicolon, "hubsan_flight.csv", ";"},
    {"described", LogFormat::kUserDescribed, "custom/flight_recorder.txt", "\t", 1,
     "custom/FormatDefs.txt"},
    {"radio log", LogFormat::kRadioLog, "edgetx_frsky_6s.csv", ",", 2},
    {"radio log ELRS", LogFormat::kRadioLog, "edgetx_elrs_quad.csv", ",", 2},
};

// What a reader made of a log: its protocol, its flights' times and the chart's samples.
struct Reading {
  std::string error;
  std::vector<std::string> protocol;
  std::vector<std::string> flights;  // begin, end and flight seconds of each record
  std::size_t voltagePoints = 0, capacityPoints = 0;
};

std::string TimeOf(double value) {
  return std::isnan(value) ? std::string("none") : FormatDateTime(value);
}

Reading Read(const Family& family, const std::string& log) {
  ReaderRun run;
  if (family.definition)
    run.options.formatDefinitionPath =
        (std::filesystem::path(ZELVANA_EXAMPLES_DIR) / family.definition).string();
  const LogBuffer buffer(log);
  const LogReader* reader = FindReader(family.format);
  Reading reading;
  try {
    ReadLog(*reader, buffer.View(), family.format, run.options, run.result);
  } catch (const std::exception& e) {
    reading.error = e.what();
  }
  reading.protocol = run.result.protocol;
  for (const FlightRecord& f : run.result.flights)
    reading.flights.push_back(TimeOf(f.begin) + " to " + TimeOf(f.end) + ", " +
                              std::to_string(f.flightSeconds) + " s");
  reading.voltagePoints = run.result.chart.voltage.points.size();
  reading.capacityPoints = run.result.chart.capacity.points.size();
  return reading;
}

void ExpectSame(const Reading& got, const Reading& expected, const std::string& what) {
  EXPECT_EQ(got.error, expected.error) << what;
  EXPECT_EQ(got.protocol, expected.protocol) << what;
  EXPECT_EQ(got.flights, expected.flights) << what;
  EXPECT_EQ(got.voltagePoints, expected.voltagePoints) << what;
  EXPECT_EQ(got.capacityPoints, expected.capacityPoints) << what;
}

// Where the last non-empty line of `log` starts.
std::size_t LastLineStart(const std::string& log) {
  std::size_t end = log.find_last_not_of("\r\n");
  const std::size_t before = log.find_last_of("\r\n", end);
  return before == std::string::npos ? 0 : before + 1;
}

TEST(DamagedTextEnd, IsNoSampleInEveryTextFamily) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    const std::string log = ReadExample(family.example);
    ASSERT_FALSE(log.empty()) << family.example;
    ASSERT_TRUE(log.back() == '\n') << family.example;
    const Reading whole = Read(family, log);
    ASSERT_EQ(whole.error, "");
    ASSERT_GT(whole.voltagePoints + whole.capacityPoints, 10u);
    for (const std::string& line : whole.protocol)
      ASSERT_EQ(line.find("1899-12-30"), std::string::npos) << line;

    // Damage after the last line: the log as it was.
    const std::vector<std::pair<const char*, std::string>> tails = {
        {"a NUL", std::string(1, '\0')},
        {"a NUL and a line break", std::string(1, '\0') + "\r\n"},
        {"a cluster of NULs", std::string(4096, '\0')},
        {"garbage", "\x8F\xE3\x01garbage\xFF"},
        {"lines of garbage", "#~~\x01\xFE\n\xC3\xA4xyz,1,2,3;4;5\r\n\x7F\x80;;,,\r\n\xFF"},
        {"a line of digits", "7"},
        {"an empty line and a NUL", std::string("\r\n") + '\0'},
        {"a header", "Date,Time,VFAS(V)\r\n"},
    };
    for (const auto& [what, tail] : tails) ExpectSame(Read(family, log + tail), whole, what);

    // The last line cut inside its time stamp, with or without a line break or a NUL after
    // it: the log without that line.
    const std::size_t lastStart = LastLineStart(log);
    const std::string withoutLast = log.substr(0, lastStart);
    const std::string last = log.substr(lastStart);
    std::size_t stampEnd = 0;
    for (int i = 0; i < family.timeFields; ++i)
      stampEnd = last.find(family.separator, stampEnd + (i > 0 ? 1 : 0));
    ASSERT_NE(stampEnd, std::string::npos) << last;
    ASSERT_GT(stampEnd, 7u) << last;
    const Reading shorter = Read(family, withoutLast);
    ASSERT_EQ(shorter.error, "");
    for (std::size_t cut = 1; cut < stampEnd; ++cut) {
      const std::string part = last.substr(0, cut);
      ExpectSame(Read(family, withoutLast + part), shorter, "cut to \"" + part + "\"");
      ExpectSame(Read(family, withoutLast + part + "\r\n"), shorter,
                 "cut to \"" + part + "\" and a line break");
      ExpectSame(Read(family, withoutLast + part + std::string(1, '\0')), shorter,
                 "cut to \"" + part + "\" and a NUL");
    }
  }
}

// Only the end of a log is read so: the good lines after a damaged one are read as before.
TEST(DamagedTextEnd, GoodLinesAfterADamagedOneAreRead) {
  const Family& legacy = kFamilies[0];
  const std::string log = ReadExample(legacy.example);
  const std::size_t lastStart = LastLineStart(log);
  const std::string damagedBeforeLast =
      log.substr(0, lastStart) + std::string(1, '\0') + "\r\n" + log.substr(lastStart);
  const Reading whole = Read(legacy, log);
  const Reading damaged = Read(legacy, damagedBeforeLast);
  // The end time is still the last line's.
  ASSERT_GE(whole.protocol.size(), 4u);
  ASSERT_GE(damaged.protocol.size(), 4u);
  EXPECT_EQ(damaged.protocol[3], whole.protocol[3]);
  EXPECT_EQ(damaged.protocol[3].rfind("End time:        2019-06-15 ", 0), 0u)
      << damaged.protocol[3];
}

}  // namespace
}  // namespace zelvana::testing
