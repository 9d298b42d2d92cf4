// The radio telemetry log as a log family: detection, a segment and a summary per flight of the
// day, the cell count, the last flight's pack health, and a log without a pack voltage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/radio.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::RunReader;

loggen::RadioScenario Day(loggen::RadioLinkKind link, int flights) {
  loggen::RadioScenario s;
  s.link = link;
  for (int i = 0; i < flights; ++i) {
    loggen::RadioFlightPlan f;
    f.cells = link == loggen::RadioLinkKind::kFrSky ? 6 : 4;
    f.capacityMah = 1500;
    f.hoverAmps = 12;
    f.flightSeconds = 240;
    s.flights.push_back(f);
  }
  return s;
}

// Only the start of a line is compared, so the count does not depend on the values behind a label.
std::size_t CountLines(const std::vector<std::string>& protocol, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(protocol.begin(), protocol.end(),
                    [&](const std::string& line) { return line.starts_with(prefix); }));
}

TEST(RadioTelemetry, EveryFlightOfTheDayIsASegmentWithItsSummary) {
  struct Case {
    const char* name;
    loggen::RadioLinkKind link;
    const char* vehicle;
    const char* cells;
  };
  const Case cases[] = {
      {"Crsf", loggen::RadioLinkKind::kCrsf,
       "Vehicle type:    EdgeTX/OpenTX radio log (Crossfire/ExpressLRS)",
       "Number cells:    4S (estimated)"},
      {"FrSky", loggen::RadioLinkKind::kFrSky, "Vehicle type:    EdgeTX/OpenTX radio log (FrSky)",
       "Number cells:    6S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = loggen::GenerateRadioLog(Day(c.link, 3)).text;
    ASSERT_EQ(DetectFormat(log), LogFormat::kRadioLog);
    const ReaderRun run = RunReader(log, LogFormat::kRadioLog);
    ASSERT_TRUE(run.error.empty()) << run.error;
    const std::vector<std::string>& p = run.result.protocol;
    EXPECT_EQ(p.at(0), c.vehicle);
    EXPECT_EQ(p.at(1), c.cells);
    EXPECT_EQ(CountLines(p, "Segment # "), 3u);
    EXPECT_EQ(CountLines(p, "Battery quality: "), 3u);
    // The loop below indexes three flights, hence an assertion that ends the test function here if
    // the count differs.
    ASSERT_EQ(run.result.flights.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(run.result.flights[i].segment, static_cast<int>(i) + 1);
      EXPECT_NEAR(run.result.flights[i].flightSeconds, 240, 30);
    }
    // The health block is the last flight's pack: its charge, not the day's.
    ASSERT_TRUE(run.result.health.has_value());
    // One flight draws about 800 mAh and the whole day about 2400, so the upper bound of 1500
    // catches a charge summed over all three.
    EXPECT_GT(run.result.health->usedMah, 300);
    EXPECT_LT(run.result.health->usedMah, 1500);
    EXPECT_EQ(run.result.timeKind, TimeKind::kCalendar);
  }
}

TEST(RadioTelemetry, TheUsersCellCountWins) {
  ReaderRun run;
  // Set before the read, because RunReader takes this prepared run as its last argument. The log's
  // packs have 4 cells, so 5 can only come from the option.
  run.options.cellCount = 5;
  run = RunReader(loggen::GenerateRadioLog(Day(loggen::RadioLinkKind::kCrsf, 1)).text,
                  LogFormat::kRadioLog, run);
  EXPECT_EQ(run.result.protocol.at(1), "Number cells:    5S (set by user)");
}

TEST(RadioTelemetry, AReceiverVoltageIsNoPack) {
  loggen::RadioScenario s = Day(loggen::RadioLinkKind::kFrSky, 2);
  s.packSensor = false;
  const ReaderRun run = RunReader(loggen::GenerateRadioLog(s).text, LogFormat::kRadioLog);
  EXPECT_EQ(run.result.protocol.back(), "no pack voltage in this log");
  EXPECT_TRUE(run.result.flights.empty());
  EXPECT_FALSE(run.result.health.has_value());
}

// Rows a glitch of the link wrote (17,952,973 V, 10^8 A in real FrSky logs) are no samples: the
// protocol is the clean log's, with one note that counts them.
TEST(RadioTelemetry, GlitchRowsAreLeftOutAndCounted) {
  const std::string clean = loggen::GenerateRadioLog(Day(loggen::RadioLinkKind::kFrSky, 2)).text;
  std::vector<std::string> lines;
  // Each line, the last one included, has to end in a newline, because the next line is taken to
  // start at end + 1.
  for (std::size_t at = 0; at < clean.size();) {
    const std::size_t end = clean.find('\n', at);
    lines.push_back(clean.substr(at, end - at));
    at = end + 1;
  }
  // These are views, so `lines` must not change while they are in use.
  std::vector<std::string_view> names;
  SplitFields(lines.front(), ',', names);
  // An unknown name gives names.size(), an index no field has, and glitch would then return the
  // line unchanged.
  const auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  // A copy of line `at` with one field replaced.
  const auto glitch = [&](std::size_t at, std::size_t field, std::string_view value) {
    std::vector<std::string_view> fields;
    SplitFields(lines[at], ',', fields);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
      line += (i ? "," : "") + std::string(i == field ? value : fields[i]);
    return line;
  };
  std::string glitched;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    glitched += lines[i] + "\n";
    // The bad row follows the intact one, keeps its time stamp and adds to the log instead of
    // replacing a sample. That is why the clean protocol can be expected in full.
    if (i == 300) glitched += glitch(i, column("VFAS(V)"), "17952973") + "\n";
    if (i == 900) glitched += glitch(i, column("Curr(A)"), "100000000") + "\n";
  }
  const ReaderRun expected = RunReader(clean, LogFormat::kRadioLog);
  ReaderRun run = RunReader(glitched, LogFormat::kRadioLog);
  const std::string note = "                 Note: 2 implausible samples skipped.";
  const auto noted = std::find(run.result.protocol.begin(), run.result.protocol.end(), note);
  // Erasing the end iterator is undefined, so a missing note has to end the test first.
  ASSERT_NE(noted, run.result.protocol.end());
  run.result.protocol.erase(noted);
  EXPECT_EQ(run.result.protocol, expected.result.protocol);
}

TEST(RadioTelemetry, OtherCsvLogsAreNotRadioLogs) {
  // The header starts with Date,Time but goes on with a semicolon, so these two names alone must
  // not select the radio reader.
  const std::string legacy = "Date,Time;x\n" + std::string(3000, 'x');
  EXPECT_NE(DetectFormat(legacy), LogFormat::kRadioLog);
  EXPECT_EQ(FindReader(LogFormat::kRadioLog)->format, LogFormat::kRadioLog);
}

}  // namespace
}  // namespace zelvana
