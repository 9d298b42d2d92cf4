// The blackbox log as a log family: detection, the units of each firmware generation, a segment
// per log of a file, the cell count from the header or a robust estimate, the current sensor's
// ceiling, and damaged, cut and absurd logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/messages.h"
#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/blackbox.h"

namespace zelvana {
namespace {

using loggen::BlackboxFirmware;
using loggen::BlackboxLogOptions;
using loggen::BlackboxTruthLog;
using testing::ReaderRun;
using testing::RunReader;

BlackboxLogOptions Quad(BlackboxFirmware firmware, std::uint64_t seed = 1,
                        double flightSeconds = 120) {
  BlackboxLogOptions o;
  o.firmware = firmware;
  o.pack.seed = seed;
  o.pack.flightSeconds = flightSeconds;
  o.pack.capacityMah = 1500;
  o.pack.hoverAmps = 14;
  o.pack.groundSeconds = 8;
  o.pack.sampleHz = 50;
  o.pDenom = 4;
  return o;
}

std::string LineStarting(const std::vector<std::string>& protocol, std::string_view prefix) {
  for (const std::string& line : protocol)
    if (line.starts_with(prefix)) return line;
  return {};
}

std::size_t CountLines(const std::vector<std::string>& protocol, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(protocol.begin(), protocol.end(),
                    [&](const std::string& line) { return line.starts_with(prefix); }));
}

// The lowest pack voltage the generator logged, in volts.
double LowestLoggedVolts(const std::vector<BlackboxTruthLog>& truth) {
  double lowest = std::numeric_limits<double>::infinity();
  for (const BlackboxTruthLog& log : truth)
    for (const auto& frame : log.frames)
      lowest = std::min(lowest, loggen::BlackboxVolts(log.firmware, frame.vbat, log.vbatScale));
  return lowest;
}

TEST(BlackboxReader, EachFirmwareGenerationIsReadInItsOwnUnits) {
  struct Case {
    BlackboxFirmware firmware;
    const char* vehicle;
    const char* begin;  // the clock time where the header gives one
  };
  const Case cases[] = {
      {BlackboxFirmware::kCleanflight, "Vehicle type:    Cleanflight", "Begin time:      00:00:"},
      {BlackboxFirmware::kBetaflight3, "Vehicle type:    Betaflight 3.2.0 (1c9a2f0) SPRACINGF3",
       "Begin time:      00:00:"},
      {BlackboxFirmware::kBetaflight4, "Vehicle type:    Betaflight 4.2.9 (b2f5b1d5f) STM32F405",
       "Begin time:      2026-05-02 10:15:00"},
      {BlackboxFirmware::kInav, "Vehicle type:    INAV 2.6.1 (a3dd1c3) MATEKF405",
       "Begin time:      2026-05-02 11:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vehicle);
    std::vector<BlackboxTruthLog> truth;
    const std::string log = loggen::GenerateBlackboxFile({Quad(c.firmware)}, &truth);
    ASSERT_EQ(DetectFormat(log), LogFormat::kBlackbox);
    const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
    ASSERT_TRUE(run.error.empty()) << run.error;
    const std::vector<std::string>& p = run.result.protocol;
    EXPECT_EQ(LineStarting(p, "Vehicle type:"), c.vehicle);
    EXPECT_EQ(LineStarting(p, "Number cells:"), "Number cells:    4S");  // the header's rule
    EXPECT_TRUE(LineStarting(p, "Begin time:").starts_with(c.begin)) << LineStarting(p, "Begin");
    // The minimum voltage is the lowest logged sample, in volts whatever the firmware's unit.
    ASSERT_EQ(run.result.flights.size(), 1u);
    EXPECT_NEAR(run.result.flights[0].minimumVoltage, LowestLoggedVolts(truth), 0.011);
    // Armed: by Betaflight's arm switch, or throughout a Cleanflight log flown in acro (its
    // flight-mode bit 0 clear) and an INAV log flown in angle mode (set on the ground too).
    EXPECT_GT(run.result.flights[0].flightSeconds, 100);  // of the 120 s flight
    EXPECT_EQ(CountLines(p, "Battery quality:"), 1u);
    // The current in amperes: the charge drawn agrees with the pack model's.
    ASSERT_TRUE(run.result.health.has_value());
    EXPECT_TRUE(run.result.health->hasCurrent);
    const double expectedMah = 14.0 * 120 / 3.6;  // hover current over the flight, about
    EXPECT_GT(run.result.health->usedMah, 0.7 * expectedMah);
    EXPECT_LT(run.result.health->usedMah, 1.6 * expectedMah);
    EXPECT_EQ(CountLines(p, "Current sensor:"), 0u);
    EXPECT_EQ(CountLines(p, "                 Note:"), 0u);
  }
}

TEST(BlackboxReader, EveryLogOfAFileIsASegmentOnTheClockOfItsHeader) {
  std::vector<BlackboxLogOptions> logs{Quad(BlackboxFirmware::kBetaflight4, 1, 90),
                                       Quad(BlackboxFirmware::kBetaflight4, 2, 60),
                                       Quad(BlackboxFirmware::kBetaflight4, 3, 75)};
  logs[0].startDatetime = "2026-05-02T12:15:00.000+02:00";
  logs[1].startDatetime = "2026-05-02T12:22:30.000+02:00";
  logs[2].startDatetime = "2026-05-02T06:30:10.000-04:00";
  const std::string log = loggen::GenerateBlackboxFile(logs);
  const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
  const std::vector<std::string>& p = run.result.protocol;
  EXPECT_EQ(CountLines(p, "Segment # "), 3u);
  EXPECT_EQ(CountLines(p, "Battery quality:"), 3u);
  ASSERT_EQ(run.result.flights.size(), 3u);
  EXPECT_EQ(LineStarting(p, "Begin time:"), "Begin time:      2026-05-02 10:15:00");
  // The last log starts at 10:30:10 UTC and lasts its ground time and flight.
  EXPECT_TRUE(LineStarting(p, "End time:").starts_with("End time:        2026-05-02 10:31:"))
      << LineStarting(p, "End time:");
  EXPECT_EQ(run.result.timeKind, TimeKind::kCalendar);
}

TEST(BlackboxReader, LogsWithoutAClockGoOnAcrossPowerUps) {
  // Two power-ups: the second log's clock starts again near zero.
  const std::string log = loggen::GenerateBlackboxFile(
      {Quad(BlackboxFirmware::kBetaflight3, 1, 60), Quad(BlackboxFirmware::kBetaflight3, 2, 60)});
  const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
  ASSERT_EQ(run.result.flights.size(), 2u);
  EXPECT_EQ(run.result.timeKind, TimeKind::kSinceBoot);
  EXPECT_LT(run.result.flights[0].end, run.result.flights[1].begin);
}

// The header's rule where the pack was plugged in at power-up, else a robust estimate.
TEST(BlackboxReader, CellsFromTheHeadersRuleOrARobustEstimate) {
  struct Case {
    const char* name;
    BlackboxFirmware firmware;
    int cells;
    bool headerRule;
    int spikes;
    const char* expected;
  };
  const Case cases[] = {
      {"Betaflight 4, 6S", BlackboxFirmware::kBetaflight4, 6, true, 0, "Number cells:    6S"},
      {"INAV full 3S (4.2 V in the header)", BlackboxFirmware::kInav, 3, true, 0,
       "Number cells:    3S"},
      {"Betaflight 3, 1S", BlackboxFirmware::kBetaflight3, 1, true, 0, "Number cells:    1S"},
      {"Cleanflight 3S", BlackboxFirmware::kCleanflight, 3, true, 0, "Number cells:    3S"},
      {"USB first, 4S", BlackboxFirmware::kBetaflight4, 4, false, 0,
       "Number cells:    4S (estimated)"},
      {"USB first, 4S with spikes", BlackboxFirmware::kBetaflight4, 4, false, 6,
       "Number cells:    4S (estimated)"},
      {"USB first, 6S with spikes", BlackboxFirmware::kBetaflight3, 6, false, 6,
       "Number cells:    6S (estimated)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboxLogOptions o = Quad(c.firmware);
    o.pack.cells = c.cells;
    o.pack.hoverAmps = 3.5 * c.cells;
    o.cellRule = c.headerRule;
    o.voltageSpikes = c.spikes;
    std::vector<BlackboxTruthLog> truth;
    const std::string log = loggen::GenerateBlackboxFile({o}, &truth);
    const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
    EXPECT_EQ(LineStarting(run.result.protocol, "Number cells:"), c.expected);
    // The spikes are samples like any other: the highest one is in the chart.
    if (c.spikes > 0) {
      double highest = 0;
      for (const auto& point : run.result.chart.voltage.points)
        highest = std::max(highest, point.y);
      EXPECT_GT(highest, 4.35 * c.cells);
    }
  }
}

// The user's cell count wins over the header's rule and the estimate.
TEST(BlackboxReader, TheUsersCellCountWins) {
  for (const bool headerRule : {true, false}) {
    SCOPED_TRACE(headerRule);
    BlackboxLogOptions o = Quad(BlackboxFirmware::kBetaflight4);
    o.cellRule = headerRule;
    ReaderRun setup;
    setup.options.cellCount = 6;
    const ReaderRun run = RunReader(loggen::GenerateBlackboxFile({o}), LogFormat::kBlackbox, setup);
    EXPECT_EQ(LineStarting(run.result.protocol, "Number cells:"),
              "Number cells:    6S (set by user)");
  }
}

TEST(BlackboxReader, ACurrentSensorAtItsCeilingGivesALowerBoundAndNoCapacity) {
  struct Case {
    const char* name;
    BlackboxFirmware firmware;
    double ceilingAmps;  // 0: the ADC's own full scale
    double hoverAmps;
    const char* sensorLine;  // empty: none
  };
  const Case cases[] = {
      {"Betaflight 3 ADC full scale", BlackboxFirmware::kBetaflight3, 0, 38,
       "Current sensor:  at its ceiling of 82.2 A for "},
      {"Betaflight 4 sensor range", BlackboxFirmware::kBetaflight4, 60, 40,
       "Current sensor:  at its ceiling of 60.0 A for "},
      {"below the ceiling", BlackboxFirmware::kBetaflight3, 0, 14, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboxLogOptions o = Quad(c.firmware, 5, 150);
    o.pack.hoverAmps = c.hoverAmps;
    o.pack.capacityMah = 1300;
    o.pack.startCharge = 1.0;
    o.currentCeilingAmps = c.ceilingAmps;
    const std::string log = loggen::GenerateBlackboxFile({o});
    const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
    const std::vector<std::string>& p = run.result.protocol;
    const std::string sensor = LineStarting(p, "Current sensor:");
    ASSERT_TRUE(run.result.health.has_value());
    if (*c.sensorLine == '\0') {
      EXPECT_EQ(sensor, "");
      EXPECT_NE(run.result.health->capacityEvidence.noFigure, NoCapacityReason::kCurrentCeiling);
      continue;
    }
    EXPECT_TRUE(sensor.starts_with(c.sensorLine)) << sensor;
    EXPECT_TRUE(sensor.ends_with(" % of the samples; the charge used is a lower bound")) << sensor;
    EXPECT_EQ(LineStarting(p, "Capacity:"),
              "Capacity:        no figure (the current sensor reached its ceiling)");
    EXPECT_TRUE(std::isnan(run.result.health->capacityMah));
  }
}

// Every cut, damage and absurd header still gives an answer, never an exception or a crash.
TEST(BlackboxReader, BadInputGivesAnAnswer) {
  const std::string good =
      loggen::GenerateBlackboxFile({Quad(BlackboxFirmware::kBetaflight4, 1, 20)});
  const auto answer = [](const std::string& log) {
    const ReaderRun run = RunReader(log, LogFormat::kBlackbox);
    EXPECT_TRUE(run.error.empty()) << run.error;
    return run;
  };
  // Cut anywhere: the header's end, inside frames, at the last byte.
  for (std::size_t cut = 0; cut < good.size(); cut += cut < 4000 ? 1 : 997) {
    const ReaderRun run = answer(good.substr(0, cut));
    ASSERT_FALSE(run.result.protocol.empty()) << cut;
  }
  // A log cut inside its frames says so; the whole log does not.
  const auto cutNotes = [&](const std::string& log) {
    return CountLines(answer(log).result.protocol, msg::kLogCutNote);
  };
  EXPECT_EQ(cutNotes(good.substr(0, good.size() * 2 / 3)), 1u);
  EXPECT_EQ(cutNotes(good), 0u);
  // A header without the battery fields.
  std::string renamed = good;
  for (std::size_t at = renamed.find("vbatLatest"); at != std::string::npos;
       at = renamed.find("vbatLatest", at + 1))
    renamed[at] = 'w';
  EXPECT_EQ(answer(renamed).result.protocol.back(), "no pack voltage in this log");
  // A frame type that claims far more fields than any firmware logs.
  std::string huge =
      "H Product:Blackbox flight data recorder by Nicholas Sherlock\nH Field I name:";
  for (int i = 0; i < 5000; ++i) huge += "f" + std::to_string(i) + ",";
  huge += "vbatLatest\nH Field I signed:0\n";
  huge += good.substr(good.find("H Data version"));
  const std::string unusable =
      "Insufficient data. The header has unusable field definitions of I frames.";
  EXPECT_FALSE(answer(huge).result.protocol.empty());
  // An encoding list that does not match the field names: the frames cannot be read, and the
  // answer says why.
  std::string encodings = good;
  const std::size_t list = encodings.find("H Field I encoding:") + 19;
  encodings.replace(list, encodings.find('\n', list) - list, "1");
  EXPECT_EQ(answer(encodings).result.protocol.back(), unusable);
}

TEST(BlackboxReader, DamagedFramesAreSkippedAndCounted) {
  std::vector<BlackboxTruthLog> truth;
  const std::string good =
      loggen::GenerateBlackboxFile({Quad(BlackboxFirmware::kBetaflight4, 3, 90)}, &truth);
  std::string damaged = good;
  // Overwrite a few bytes at places spread over the frames.
  const std::size_t framesStart = damaged.find("\nI") + 1;
  for (int k = 1; k <= 5; ++k) {
    const std::size_t at = framesStart + (damaged.size() - framesStart) * k / 6;
    for (std::size_t i = 0; i < 6; ++i) damaged[at + i] = static_cast<char>(0xEE);
  }
  const ReaderRun run = RunReader(damaged, LogFormat::kBlackbox);
  const std::vector<std::string>& p = run.result.protocol;
  const std::string note = LineStarting(p, "                 Note: ");
  EXPECT_TRUE(note.ends_with(" damaged frames skipped.")) << note;
  ASSERT_EQ(run.result.flights.size(), 1u);
  // The good frames around the damage still give the flight.
  EXPECT_NEAR(run.result.flights[0].minimumVoltage, LowestLoggedVolts(truth), 0.3);
  EXPECT_EQ(CountLines(p, "Battery quality:"), 1u);
}

// A frame whose time leaps far ahead (a damaged frame that ended where a frame marker follows) is
// no sample unless the next frame follows it; a real pause of the logging is.
TEST(BlackboxReader, ALeapInTimeNeedsTheNextFrameToFollowIt) {
  loggen::BlackboxLogLayout layout;
  layout.iInterval = 1;
  layout.vbatRef = 1600;
  layout.main = {{"loopIteration", false, 0, 1, 6, 9},
                 {"time", false, 0, 1, 2, 0},
                 {"vbatLatest", false, 0, 1, 1, 0},
                 {"amperageLatest", true, 0, 0, 1, 0}};
  layout.extraHeader = {{"Firmware revision", "Betaflight 4.3.0 (1a2b3c4) STM32F7X2"},
                        {"vbatcellvoltage", "330,350,430"}};
  struct Case {
    const char* name;
    bool confirmed;  // the frames after the leap go on from it
    const char* end;
  };
  const Case cases[] = {{"one wild frame", false, "End time:        00:00:03"},
                        {"a pause of the logging", true, "End time:        00:33:23"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loggen::BlackboxLogWriter w(layout);
    for (std::int32_t i = 0; i < 400; ++i) {
      std::int32_t timeUs = 3'000'000 + i * 2500;
      if (i == 200 || (c.confirmed && i > 200)) timeUs += 2'000'000'000;  // 2000 s later
      const std::vector<std::int32_t> values{i, timeUs, i == 200 ? 300 : 1600, 1000};
      w.Main(true, values);
    }
    w.EndOfLog();
    const ReaderRun run = RunReader(w.bytes(), LogFormat::kBlackbox);
    EXPECT_EQ(LineStarting(run.result.protocol, "End time:"), c.end);
    ASSERT_EQ(run.result.flights.size(), 1u);
    EXPECT_NEAR(run.result.flights[0].minimumVoltage, c.confirmed ? 3.0 : 16.0, 1e-9);
  }
}

}  // namespace
}  // namespace zelvana
