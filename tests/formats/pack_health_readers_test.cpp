// Pack health through the readers: ULog and dataflash logs written from a pack model with a
// known resistance, and the legacy CSV families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/log_reader.h"
#include "test_util.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/legacy.h"
#include "tools/loggen/ulog.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::RunReader;

enum class Writer { kUlog, kDataflash, kDataflash2014 };

std::string Log(Writer writer, const loggen::PackModelOptions& pack) {
  switch (writer) {
    case Writer::kUlog: {
      loggen::UlogFlightOptions o;
      o.pack = pack;
      return loggen::UlogFlight(o);
    }
    case Writer::kDataflash:
    case Writer::kDataflash2014: {
      loggen::DataflashFlightOptions o;
      o.oldFirmware = writer == Writer::kDataflash2014;
      o.pack = pack;
      return loggen::DataflashFlight(o);
    }
  }
  return {};
}

LogFormat FormatOf(Writer writer) {
  return writer == Writer::kUlog ? LogFormat::kUlog : LogFormat::kDataflash;
}

struct GeneratedCase {
  const char* name;
  Writer writer;
  int cells;
  double capacityMah, hoverAmps, milliohm;
  double sampleHz = 10, currentHz = 0, voltageLag = 0, voltageNoise = 0.01;
};

loggen::PackModelOptions PackOf(const GeneratedCase& c) {
  loggen::PackModelOptions o;
  o.seed = static_cast<std::uint64_t>(c.cells * 1000 + c.milliohm);  // a flight of its own
  o.cells = c.cells;
  o.capacityMah = c.capacityMah;
  o.hoverAmps = c.hoverAmps;
  o.resistanceOhm = c.milliohm / 1000;
  o.currentNoise = 0.02 * c.hoverAmps;
  o.sampleHz = c.sampleHz;
  o.currentHz = c.currentHz;
  o.voltageLagSeconds = c.voltageLag;
  o.voltageNoise = c.voltageNoise;
  return o;
}

class GeneratedLogs : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(GeneratedLogs, ResistanceWithinTenPercentAndNoneWhenHovering) {
  const GeneratedCase& c = GetParam();
  const loggen::PackModelOptions pack = PackOf(c);
  const ReaderRun run = RunReader(Log(c.writer, pack), FormatOf(c.writer));
  ASSERT_EQ(run.error, "");
  ASSERT_TRUE(run.result.health.has_value());
  const PackHealth& h = *run.result.health;
  EXPECT_NEAR(h.resistanceMilliohm, c.milliohm, 0.1 * c.milliohm);
  EXPECT_NEAR(h.resistancePerCellMilliohm * c.cells, h.resistanceMilliohm, 1e-9);
  ASSERT_EQ(run.result.flights.size(), 1u);
  EXPECT_DOUBLE_EQ(run.result.flights[0].resistanceMilliohm, h.resistanceMilliohm);
  EXPECT_DOUBLE_EQ(run.result.flights[0].usedMah, h.usedMah);
  EXPECT_DOUBLE_EQ(run.result.flights[0].usedWh, h.usedWh);
  // The charge: the log's counter, which integrates the same readings.
  const loggen::PackFlight flight = loggen::SimulatePackFlight(pack);
  EXPECT_NEAR(h.usedMah, flight.readings.back().usedMah, 0.01 * flight.readings.back().usedMah);
  EXPECT_GT(h.usedWh, 0);

  // The block closes the protocol.
  const std::vector<std::string>& protocol = run.result.protocol;
  const auto heading = std::find(protocol.begin(), protocol.end(), "Pack health");
  ASSERT_NE(heading, protocol.end());
  EXPECT_EQ(*(heading - 1), "");
  EXPECT_EQ(heading[1].rfind("Resistance:      ", 0), 0u) << heading[1];

  loggen::PackModelOptions hover = pack;
  hover.profile = loggen::PackProfile::kHoverOnly;
  const ReaderRun still = RunReader(Log(c.writer, hover), FormatOf(c.writer));
  ASSERT_TRUE(still.result.health.has_value());
  EXPECT_TRUE(std::isnan(still.result.health->resistanceMilliohm));
  EXPECT_TRUE(std::isnan(still.result.flights.at(0).resistanceMilliohm));
  EXPECT_NE(std::find(still.result.protocol.begin(), still.result.protocol.end(),
                      "Resistance:      no figure (too few load changes)"),
            still.result.protocol.end());
}

INSTANTIATE_TEST_SUITE_P(
    Packs, GeneratedLogs,
    ::testing::Values(
        GeneratedCase{"Ulog4S25", Writer::kUlog, 4, 5000, 18, 25},
        GeneratedCase{"Ulog6S10", Writer::kUlog, 6, 16000, 40, 10},
        GeneratedCase{"Ulog3S120LaggingCurrentAt2Hz", Writer::kUlog, 3, 1300, 5, 120, 10, 2, 0.3},
        GeneratedCase{"Ulog2S200", Writer::kUlog, 2, 1000, 3, 200},
        GeneratedCase{"Dataflash4S40", Writer::kDataflash, 4, 5200, 20, 40},
        GeneratedCase{"Dataflash12S30At25Hz", Writer::kDataflash, 12, 22000, 50, 30, 25},
        GeneratedCase{"Dataflash3S60Noisy", Writer::kDataflash, 3, 2200, 8, 60, 10, 0, 0, 0.04},
        GeneratedCase{"Dataflash2014_4S80", Writer::kDataflash2014, 4, 1500, 10, 80},
        GeneratedCase{"Dataflash2014_6S15At5Hz", Writer::kDataflash2014, 6, 10000, 30, 15, 5},
        GeneratedCase{"Dataflash2014_1S200", Writer::kDataflash2014, 1, 500, 1.5, 200}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PackHealthReaders, LoggedResistanceBesideOurs) {
  loggen::PackModelOptions pack;
  pack.cells = 4;
  pack.resistanceOhm = 0.032;
  // PX4 logs its estimate per cell, ArduPilot for the whole pack: both show the pack's.
  for (const Writer writer : {Writer::kUlog, Writer::kDataflash}) {
    const ReaderRun run = RunReader(Log(writer, pack), FormatOf(writer));
    ASSERT_TRUE(run.result.health.has_value());
    EXPECT_NEAR(run.result.health->loggedResistanceMilliohm, 32, 1e-3);
  }
  // The 2014 firmware logs none.
  const ReaderRun old = RunReader(Log(Writer::kDataflash2014, pack), LogFormat::kDataflash);
  EXPECT_TRUE(std::isnan(old.result.health->loggedResistanceMilliohm));
}

TEST(PackHealthReaders, UlogCellSpreadUnderLoad) {
  loggen::PackModelOptions pack;
  pack.cells = 4;
  pack.cellSpread = 0.02;
  pack.weakCell = 0.5;
  const ReaderRun run = RunReader(Log(Writer::kUlog, pack), LogFormat::kUlog);
  ASSERT_TRUE(run.result.health.has_value());
  // The weak, lowest cell has 1.5 times the average cell's 10 mOhm, the others 1 - 0.5/3 times:
  // under the largest load (1.5 to 2.5 times the 18 A of hovering) the spread grows from 0.02 V
  // by 6.7 mOhm times the current.
  const double spread = run.result.health->maxCellSpreadVolt;
  const double perAmp = 0.010 * (1.5 - (1 - 0.5 / 3));
  EXPECT_GT(spread, 0.02 + perAmp * 18 * 1.5);
  EXPECT_LT(spread, 0.02 + perAmp * 18 * 2.5);
  // Dataflash logs here carry no cells.
  const ReaderRun bin = RunReader(Log(Writer::kDataflash, pack), LogFormat::kDataflash);
  EXPECT_TRUE(std::isnan(bin.result.health->maxCellSpreadVolt));
}

// ArduPilot writes the cells of a battery monitor that measures them in BCL, right after the
// BAT of the same time: the dataflash reader gives the same cell spread as the ULog reader for
// the same pack, and the protocol has its line.
TEST(PackHealthReaders, DataflashCellSpreadFromBcl) {
  loggen::PackModelOptions pack;
  pack.cells = 4;
  pack.cellSpread = 0.02;
  pack.weakCell = 0.5;
  loggen::DataflashFlightOptions o;
  o.pack = pack;
  o.cellVoltages = true;
  const ReaderRun bin = RunReader(loggen::DataflashFlight(o), LogFormat::kDataflash);
  ASSERT_TRUE(bin.result.health.has_value());
  const ReaderRun ulg = RunReader(Log(Writer::kUlog, pack), LogFormat::kUlog);
  const double spread = bin.result.health->maxCellSpreadVolt;
  // The BCL's millivolts against the ULog's floats: two cells each rounded to the millivolt, and
  // the float arithmetic of the compiler on top.
  EXPECT_NEAR(spread, ulg.result.health->maxCellSpreadVolt, 0.0025);
  EXPECT_GT(spread, 0.02);
  bool line = false;
  for (const auto& l : bin.result.protocol) line = line || l.rfind("Cell spread:", 0) == 0;
  EXPECT_TRUE(line);
  // The same log without BCL has no spread.
  o.cellVoltages = false;
  EXPECT_TRUE(std::isnan(RunReader(loggen::DataflashFlight(o), LogFormat::kDataflash)
                             .result.health->maxCellSpreadVolt));
}

TEST(PackHealthReaders, UlogWithoutCurrentHasNoBlock) {
  // A ULog battery_status whose current reads 0 A throughout (no current sensor).
  loggen::PackModelOptions pack;
  pack.currentNoise = 0;
  pack.hoverAmps = 0;
  const ReaderRun run = RunReader(Log(Writer::kUlog, pack), LogFormat::kUlog);
  EXPECT_FALSE(run.result.health.has_value());
  EXPECT_EQ(std::find(run.result.protocol.begin(), run.result.protocol.end(), "Pack health"),
            run.result.protocol.end());
  EXPECT_TRUE(std::isnan(run.result.flights.at(0).usedMah));
}

std::string Legacy(int vehicle) {
  loggen::LegacyScenario s;
  s.vehicle = vehicle;
  s.flights.push_back({});
  return loggen::GenerateLegacyLog(s);
}

TEST(PackHealthReaders, LegacyCsvCurrentColumn) {
  // Yuneec Typhoon H (4S): every 97 s the generated pilot draws 8 A more for 8 s and the cells
  // sag by 0.03 V: 15 mOhm.
  const ReaderRun run = RunReader(Legacy(5), LogFormat::kLegacyCsv);
  ASSERT_TRUE(run.result.health.has_value());
  EXPECT_NEAR(run.result.health->resistanceMilliohm, 15, 1.5);
  EXPECT_NE(std::find_if(run.result.protocol.begin(), run.result.protocol.end(),
                         [](const std::string& line) { return line.starts_with("Charge used:"); }),
            run.result.protocol.end());
  // H Plus logs keep the remaining capacity in that column: no block.
  const ReaderRun hPlus = RunReader(Legacy(5), LogFormat::kHPlusCsv);
  EXPECT_FALSE(hPlus.result.health.has_value());
}

TEST(PackHealthReaders, LegacyCsvPackChangeGivesTheLastPacksFigures) {
  loggen::LegacyScenario both;
  both.flights = {{}, {}};
  loggen::LegacyScenario last;
  last.flights = {{}};
  const ReaderRun run = RunReader(loggen::GenerateLegacyLog(both), LogFormat::kLegacyCsv);
  const ReaderRun one = RunReader(loggen::GenerateLegacyLog(last), LogFormat::kLegacyCsv);
  ASSERT_TRUE(run.result.health.has_value());
  // About one pack's charge, not two.
  EXPECT_NEAR(run.result.health->usedMah, one.result.health->usedMah,
              0.2 * one.result.health->usedMah);
}

// The defaults of the generators still write the example logs (their reviewed protocols depend
// on them).
TEST(PackHealthReaders, GeneratorDefaultsStillWriteTheExamples) {
  const auto read = [](const char* name) {
    std::ifstream in(std::string(ZELVANA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(loggen::UlogFlight({}) == read("px4_flight.ulg"));
  EXPECT_TRUE(loggen::DataflashFlight({}) == read("ardupilot_flight.bin"));
}

}  // namespace
}  // namespace zelvana
