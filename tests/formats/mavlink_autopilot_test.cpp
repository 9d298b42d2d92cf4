// The MAVLink reader on logs as ArduPilot and many PX4 set-ups write them: the pack voltage in
// BATTERY_STATUS slot 0, an estimated or user-given cell count, flight from the armed flag, and
// vehicle names by autopilot. Small logs built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "formats/mavlink.h"
#include "mavlink_tlog_builder.h"

namespace zelvana::testing {
namespace {

constexpr std::size_t kVehicleLine = 1, kCellsLine = 2, kSummaryStart = 6;
constexpr std::uint8_t kArduPilot = 3, kPx4 = 12, kNoAutopilot = 8;
constexpr std::uint8_t kDisarmed = 0x59, kArmed = 0xD9;  // ArduPilot's base_mode

std::vector<std::string> Summary(const ReaderRun& w) { return ProtocolFrom(w, kSummaryStart); }
bool Flown(const ReaderRun& w) {
  const std::vector<std::string> summary = Summary(w);
  return std::find(summary.begin(), summary.end(), "No flight detected.") == summary.end();
}
ReaderRun WithUserCells(const std::string& log, std::int32_t cells) {
  ReaderRun run;
  run.options.cellCount = cells;
  ReadLog(run, log, LogFormat::kMavlink);
  return run;
}

// A flight of a charged pack reporting its total in slot 0, sampled every 10 s from `fromMs`:
// 4.15 V per cell, then from 4.0 V falling evenly to `lowestCellMv`. The autopilot is ArduPilot,
// armed throughout when `armed`.
void PackFlight(TlogBuilder& b, std::uint32_t fromMs, int samples, int cells, int lowestCellMv,
                bool armed = true) {
  for (int i = 0; i < samples; ++i) {
    b.vehicle(2, kArduPilot, armed ? kArmed : kDisarmed);
    b.attitude(fromMs + 10000u * static_cast<std::uint32_t>(i));
    const int cell = i == 0 ? 4150 : 4000 - (4000 - lowestCellMv) * i / (samples - 1);
    b.batterySlots({static_cast<std::uint16_t>(cell * cells)});
  }
}

// ---- Pack voltage in slot 0 ----

TEST(MavlinkPackVoltage, SlotsGiveThePackVoltageAndTheCellCount) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> slots, ext;
    double volts;
    std::string cells;
  };
  const std::vector<std::uint16_t> tenCells(10, 4000);
  const std::vector<Case> cases = {
      {"4500 mV is one cell", {4500}, {}, 4.5, "1S"},
      {"above 4500 mV is a pack", {4501}, {}, 4.501, "2S (estimated)"},
      {"4S pack", {16600}, {}, 16.6, "4S (estimated)"},
      {"6S pack at 4.35 V per cell", {26100}, {}, 26.1, "6S (estimated)"},
      {"pack above 60 V", {60000}, {}, 60.0, "14S (estimated)"},
      {"65534 alone", {65534}, {}, 65.534, "16S (estimated)"},
      {"spill into slot 1", {65534, 12000}, {}, 77.534, "18S (estimated)"},
      {"spill into slot 2", {65534, 65534, 5000}, {}, 136.068, "32S (estimated)"},
      {"spill ignores voltages_ext", {65534, 1000}, {4000}, 66.534, "16S (estimated)"},
      {"two slots are cells", {16600, 65535, 4000}, {}, 20.6, "2S"},
      {"slot 0 beside an extension cell", {16600}, {4000}, 20.6, "2S"},
      {"ten cells", tenCells, {}, 40.0, "10S"},
      {"voltages_ext adds cells 11 and 12", tenCells, {4000, 4100, 0, 0}, 48.1, "12S"},
      {"voltages_ext adds cells 11 to 14", tenCells, {4000, 4000, 4000, 4000}, 56.0, "14S"},
      {"voltages_ext 0 and 65535 are unused", tenCells, {4000, 0, 65535, 60000}, 44.0, "11S"},
  };
  for (const Case& c : cases) {
    const ReaderRun w = AnalyseTlog(TlogBuilder().batterySlots(c.slots, c.ext).log());
    ASSERT_EQ(Ys(w.result.chart.voltage).size(), 1u) << c.name;
    EXPECT_NEAR(Ys(w.result.chart.voltage)[0], c.volts, 1e-9) << c.name;
    EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    " + c.cells) << c.name;
  }
}

TEST(MavlinkPackVoltage, MessageWithoutAnyVoltageIsNoSample) {
  // Slot 0 of 65535 with nothing else, also with unused voltages_ext: no sample, nothing known.
  for (const std::vector<std::uint16_t>& ext :
       {std::vector<std::uint16_t>{}, std::vector<std::uint16_t>{0, 0, 0, 0}}) {
    const ReaderRun w = AnalyseTlog(TlogBuilder().batterySlots({65535}, ext).log());
    EXPECT_TRUE(w.result.chart.voltage.points.empty());
    EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    4S");
    EXPECT_EQ(Summary(w).front(), "Minimum voltage: 999.0V");
  }
}

TEST(MavlinkPackVoltage, LowSlotZeroIsThePackWhereTheSegmentSendsItsTotal) {
  // Once a segment has sent its total in slot 0, a lone slot 0 of 4.5 V or less is the pack's
  // voltage too (a sagging or failing monitor), not a one-cell pack.
  const ReaderRun pack =
      AnalyseTlog(TlogBuilder().batterySlots({16600}).batterySlots({4000}).log());
  EXPECT_EQ(Ys(pack.result.chart.voltage), (std::vector<double>{16.6, 4.0}));
  EXPECT_EQ(pack.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
  // The same when the total comes after the low value.
  const ReaderRun later =
      AnalyseTlog(TlogBuilder().batterySlots({4000}).batterySlots({16600}).log());
  EXPECT_EQ(later.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
  // Without a total, a lone slot 0 is a cell.
  const ReaderRun cell = AnalyseTlog(TlogBuilder().batterySlots({4100}).batterySlots({4000}).log());
  EXPECT_EQ(cell.result.protocol[kCellsLine], "Number cells:    1S");
}

TEST(MavlinkPackVoltage, VoltageJumpingToZeroIsNoSample) {
  TlogBuilder b;
  b.attitude(1000).batterySlots({16600}).attitude(2000).batterySlots({16500});
  b.attitude(3000).batterySlots({0}).sysStatus(0, 40).attitude(4000).batterySlots({16400});
  const ReaderRun w = AnalyseTlog(b.log());
  EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{16.6, 16.5, 16.4}));
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
  EXPECT_EQ(Summary(w).front(), "Minimum voltage: 16.4V");
}

TEST(MavlinkPackVoltage, CurrentChangesNoProtocolLine) {
  EXPECT_TRUE(std::isnan(MavCurrentAmperes(0xFFFF)));
  EXPECT_DOUBLE_EQ(MavCurrentAmperes(1234), 12.34);
  EXPECT_DOUBLE_EQ(MavCurrentAmperes(0), 0.0);
  EXPECT_DOUBLE_EQ(MavCurrentAmperes(static_cast<std::uint16_t>(-500)), -5.0);  // charging
  const auto run = [](std::int16_t currentCa) {
    TlogBuilder b;
    b.attitude(1000).sysStatus(16600, 90, currentCa).batterySlots({16600}, {}, 90, currentCa);
    b.attitude(60000).sysStatus(15000, 40, currentCa).batterySlots({15000}, {}, 40, currentCa);
    return AnalyseTlog(b.log());
  };
  const ReaderRun without = run(-1), with = run(2500);
  // The current adds the pack-health block and changes no line before it.
  EXPECT_EQ(without.result.protocol, testing::WithoutPackHealth(with.result.protocol));
  EXPECT_NE(without.result.protocol, with.result.protocol);
  EXPECT_EQ(Ys(without.result.chart.voltage), Ys(with.result.chart.voltage));
  EXPECT_EQ(Ys(without.result.chart.capacity), Ys(with.result.chart.capacity));
}

// ---- Cell count estimated per segment, or set by the user ----

TEST(MavlinkCellCount, EstimatedFromTheHighestVoltageOfTheFirst30Seconds) {
  // The highest early voltage counts, wherever it comes in the window; later ones do not.
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> samples;  // boot ms, pack mV
    std::string cells;
  };
  const std::vector<Case> cases = {
      {{{1000, 16600}, {2000, 16000}}, "4S (estimated)"},
      {{{1000, 12400}, {30500, 16600}}, "4S (estimated)"},  // within 30 s of the first
      {{{1000, 12400}, {31500, 16600}}, "3S (estimated)"},  // beyond
      {{{1000, 8000}, {5000, 13000}, {9000, 12000}}, "3S (estimated)"},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    for (const auto& [ms, mv] : c.samples) b.attitude(ms).batterySlots({mv});
    EXPECT_EQ(AnalyseTlog(b.log()).result.protocol[kCellsLine], "Number cells:    " + c.cells);
  }
}

TEST(MavlinkCellCount, SysStatusAloneIsEstimatedToo) {
  TlogBuilder b;
  b.attitude(1000).sysStatus(25000, 99).attitude(2000).sysStatus(24800, 98);
  const ReaderRun w = AnalyseTlog(b.log());
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    6S (estimated)");
  EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 6 * 3.3);
}

TEST(MavlinkCellCount, SysStatusBesideCellVoltagesKeepsTheLogsCount) {
  // The log gives the count: SYS_STATUS samples take it (4 before the first cells) as always.
  TlogBuilder b;
  b.attitude(1000).sysStatus(12450, 99).battery({4150, 4150, 4150}, 99);
  b.attitude(2000).sysStatus(12300, 98);
  EXPECT_EQ(AnalyseTlog(b.log()).result.protocol[kCellsLine], "Number cells:    3S");
}

TEST(MavlinkCellCount, EachSegmentHasItsOwnEstimate) {
  // A 4S pack, a restart, a 6S pack with the same voltage per cell, a restart and a short third
  // segment: the summaries of the first two are the same as for packs with cell voltages.
  TlogBuilder b;
  PackFlight(b, 1000, 40, 4, 3600);
  PackFlight(b, 2000, 50, 6, 3700);
  PackFlight(b, 3000, 30, 3, 3000);
  const ReaderRun w = AnalyseTlog(b.log());
  EXPECT_EQ(Summary(w),
            (std::vector<std::string>{
                "Segment # 1", "Minimum voltage: 14.4V", "Flight time:     06:20min",
                "Battery quality: Needs observation", "", "Segment # 2", "Minimum voltage: 22.2V",
                "Flight time:     05:40min", "Battery quality: Needs observation", ""}));
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    3S (estimated)");
}

TEST(MavlinkCellCount, UsersCountOverridesEstimateAndLog) {
  TlogBuilder pack;
  PackFlight(pack, 1000, 40, 4, 3600);
  TlogBuilder cells;
  cells.attitude(1000).battery({4150, 4150, 4150, 4150}, 90);
  for (const std::string& log : {pack.log(), cells.log(), TlogBuilder().log()}) {
    const ReaderRun w = WithUserCells(log, 6);
    EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    6S (set by user)");
    EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 6 * 3.3);
  }
  // A 4S pack counted as 4 by the user gives the estimate's summary.
  EXPECT_EQ(Summary(WithUserCells(pack.log(), 4)), Summary(AnalyseTlog(pack.log())));
  EXPECT_EQ(WithUserCells(pack.log(), 4).result.protocol[kCellsLine],
            "Number cells:    4S (set by user)");
  // Counted as 3, the 16.6 V pack is 5.5 V per cell: a high-voltage pack in the summary.
  const std::vector<std::string> three = Summary(WithUserCells(pack.log(), 3));
  EXPECT_EQ(three.front(), "                 HV-LiPo");
}

// ---- Flight without EXTENDED_SYS_STATE ----

TEST(MavlinkFlight, ArmedAutopilotMeansFlightWhereNoLandedStateIsSent) {
  struct Case {
    std::string name;
    void (*build)(TlogBuilder&);
    bool flown;
  };
  const std::vector<Case> cases = {
      {"armed", [](TlogBuilder& b) { b.vehicle(2, kArduPilot, kArmed); }, true},
      {"disarmed", [](TlogBuilder& b) { b.vehicle(2, kArduPilot, kDisarmed); }, false},
      {"armed PX4", [](TlogBuilder& b) { b.vehicle(2, kPx4, 0x80); }, true},
      {"flag of another component", [](TlogBuilder& b) { b.vehicle(26, kArduPilot, kArmed, 154); },
       false},
      {"station with component 1", [](TlogBuilder& b) { b.vehicle(6, kNoAutopilot, 0xC0); }, false},
      {"flickering",
       [](TlogBuilder& b) {
         for (int i = 0; i < 6; ++i) b.vehicle(2, kArduPilot, i % 2 ? kArmed : kDisarmed);
       },
       true},
      {"landed state on the ground",
       [](TlogBuilder& b) { b.vehicle(2, kArduPilot, kArmed).landed(1); }, false},
      {"landed state sent before arming",
       [](TlogBuilder& b) { b.landed(1).vehicle(2, kArduPilot, kArmed); }, false},
      {"landed state in the air", [](TlogBuilder& b) { b.vehicle(2, kArduPilot).landed(2); }, true},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    b.batterySlots({16600});
    c.build(b);
    b.batterySlots({16500});
    EXPECT_EQ(Flown(AnalyseTlog(b.log())), c.flown) << c.name;
  }
}

TEST(MavlinkFlight, LandedStateCountsFromWhereItIsSent) {
  // The first segment's summary is written before the log sends EXTENDED_SYS_STATE: arming
  // counts there. The second segment's summary comes after it: only the landed state counts.
  TlogBuilder b;
  PackFlight(b, 1000, 40, 4, 3600);
  PackFlight(b, 2000, 40, 4, 3600);
  b.landed(1);
  PackFlight(b, 3000, 3, 4, 3600);
  const std::vector<std::string> summary = Summary(AnalyseTlog(b.log()));
  ASSERT_EQ(summary.size(), 9u);
  EXPECT_EQ(summary[2], "Flight time:     06:20min");
  EXPECT_EQ(summary[7], "No flight detected.");
}

TEST(MavlinkFlight, ArmingStartsAfreshWithEachSegment) {
  TlogBuilder b;
  PackFlight(b, 1000, 40, 4, 3600, true);
  PackFlight(b, 2000, 40, 4, 3600, false);
  PackFlight(b, 3000, 3, 4, 3600, true);
  const std::vector<std::string> summary = Summary(AnalyseTlog(b.log()));
  ASSERT_EQ(summary.size(), 9u);
  EXPECT_EQ(summary[2], "Flight time:     06:20min");
  EXPECT_EQ(summary[7], "No flight detected.");
}

// ---- Vehicle names by autopilot ----

TEST(MavVehicleName, PlainNameAndAutopilotExceptForPx4) {
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {2, kArduPilot, "QuadRotor (ArduPilot)"},
      {13, kArduPilot, "HexRotor (ArduPilot)"},
      {14, kArduPilot, "OctoRotor (ArduPilot)"},
      {29, kArduPilot, "DodecaRotor (ArduPilot)"},
      {1, kArduPilot, "Fixed wing (ArduPilot)"},
      {10, kArduPilot, "Ground rover (ArduPilot)"},
      {11, kArduPilot, "Surface boat (ArduPilot)"},
      {12, kArduPilot, "Submarine (ArduPilot)"},
      {21, kArduPilot, "VTOL tiltrotor (ArduPilot)"},
      {0, 0, "Generic (Generic autopilot)"},
      {43, 20, "Generic multirotor (Reflex)"},
      {2, kNoAutopilot, "QuadRotor (no autopilot)"},
      {2, 21, "QuadRotor (invalid value)"},
      {44, kArduPilot, "invalid value"},
      {-1, kArduPilot, "invalid value"},
      // PX4 keeps the names with model hints; its other types get their plain name.
      {2, kPx4, "QuadRotor (Mantis Q/G)"},
      {13, kPx4, "HexRotor (H520, H+, H3)"},
      {0, kPx4, "Generic"},
      {26, kPx4, "Gimbal"},
      {5, kPx4, "Antenna tracker (PX4)"},
      {20, kPx4, "VTOL tailsitter quadrotor (PX4)"},
      {99, kPx4, "invalid value"},
  };
  for (const auto& [type, autopilot, name] : cases)
    EXPECT_EQ(MavVehicleName(type, autopilot), name) << type << ", " << autopilot;
}

TEST(MavVehicleName, EveryCommonNumberHasAName) {
  for (int type = 0; type <= 43; ++type) EXPECT_NE(MavPlainTypeName(type), "invalid value");
  for (int autopilot = 0; autopilot <= 20; ++autopilot)
    EXPECT_NE(MavAutopilotName(autopilot), "invalid value");
  EXPECT_EQ(MavAutopilotName(kArduPilot), "ArduPilot");
  EXPECT_EQ(MavAutopilotName(kPx4), "PX4");
  EXPECT_EQ(MavAutopilotName(-1), "invalid value");
  EXPECT_EQ(MavPlainTypeName(256), "invalid value");
}

TEST(MavlinkReader, VehicleLineNamesTheLatestAutopilot) {
  EXPECT_EQ(AnalyseTlog(TlogBuilder().vehicle(2, kArduPilot).log()).result.protocol[kVehicleLine],
            "Vehicle type:    QuadRotor (ArduPilot)");
  EXPECT_EQ(AnalyseTlog(TlogBuilder().vehicle(2, kArduPilot).vehicle(13, kPx4).log())
                .result.protocol[kVehicleLine],
            "Vehicle type:    HexRotor (H520, H+, H3)");
  // A gimbal's heartbeat names nothing.
  EXPECT_EQ(
      AnalyseTlog(TlogBuilder().vehicle(2, kArduPilot).vehicle(26, kNoAutopilot, 0, 154).log())
          .result.protocol[kVehicleLine],
      "Vehicle type:    QuadRotor (ArduPilot)");
}

}  // namespace
}  // namespace zelvana::testing
