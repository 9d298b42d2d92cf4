// Vehicles with several battery monitors send a BATTERY_STATUS per battery, told apart by `id`.
// The MAVLink reader follows one of them for the whole log: battery 0 where it sends a voltage,
// else the first battery that does. Small logs built in code, and generated flights.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "formats/mavlink_frames.h"
#include "mavlink_tlog_builder.h"
#include "report/json.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::testing {
namespace {

constexpr std::size_t kCellsLine = 2;

std::string Json(const ReaderRun& run) {
  return JsonText(ResultToJson("flight.tlog", run.result, LogFormat::kMavlink, nullptr));
}

ReaderRun WithUserCells(const std::string& log, std::int32_t cells) {
  ReaderRun run;
  run.options.cellCount = cells;
  ReadLog(run, log, LogFormat::kMavlink);
  return run;
}

// One BATTERY_STATUS: the battery, its voltage slots and its remaining charge.
struct Message {
  std::uint8_t id;
  std::vector<std::uint16_t> slots;
  std::int8_t remaining;
};

struct BatteryCase {
  const char* name;
  std::vector<Message> messages;  // one a second
  std::vector<double> volts;      // the voltage track
  std::vector<double> capacity;   // the capacity track
  std::string cells;              // the cell count's line
};

void PrintTo(const BatteryCase& c, std::ostream* os) { *os << c.name; }

std::string CaseLog(const BatteryCase& c) {
  TlogBuilder b;
  std::uint32_t ms = 1000;
  for (const Message& m : c.messages) {
    b.attitude(ms).batteryOf(m.id, m.slots, m.remaining);
    ms += 1000;
  }
  return b.log();
}

class MavlinkBatteryId : public ::testing::TestWithParam<BatteryCase> {};

TEST_P(MavlinkBatteryId, OneBatteryIsFollowed) {
  const BatteryCase& c = GetParam();
  const ReaderRun run = AnalyseTlog(CaseLog(c));
  EXPECT_EQ(Ys(run.result.chart.voltage), c.volts);
  EXPECT_EQ(Ys(run.result.chart.capacity), c.capacity);
  EXPECT_EQ(run.result.protocol[kCellsLine], "Number cells:    " + c.cells);
}

// With the user's cell count the reader takes a shorter way to the battery; it is the same one.
TEST_P(MavlinkBatteryId, OneBatteryIsFollowedWithTheUsersCellCount) {
  const BatteryCase& c = GetParam();
  const ReaderRun run = WithUserCells(CaseLog(c), 4);
  EXPECT_EQ(Ys(run.result.chart.voltage), c.volts);
  EXPECT_EQ(Ys(run.result.chart.capacity), c.capacity);
  EXPECT_EQ(run.result.protocol[kCellsLine], "Number cells:    4S (set by user)");
}

const std::uint16_t kNoVoltage = 0xFFFF;

INSTANTIATE_TEST_SUITE_P(
    Logs, MavlinkBatteryId,
    ::testing::Values(
        BatteryCase{"OneBatteryZero",
                    {{0, {16600}, 90}, {0, {16400}, 80}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        BatteryCase{"OneBatteryOne",
                    {{1, {16600}, 90}, {1, {16400}, 80}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        // A 5 V rail beside the pack: mixed in, it would be the minimum voltage.
        BatteryCase{"PackAndFiveVoltRail",
                    {{0, {16600}, 90}, {1, {5100}, -1}, {0, {16400}, 80}, {1, {5000}, -1}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        // The log starts with the second pack's messages: battery 0 is still the one followed,
        // also before its first message, and the 6S pack does not make the count 6S.
        BatteryCase{"BatteryZeroAfterBatteryOne",
                    {{1, {25200}, 70},
                     {1, {25000}, 69},
                     {0, {16600}, 90},
                     {1, {24800}, 68},
                     {0, {16400}, 80}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        // Cell voltages of battery 1 seen before battery 0 give battery 0 no cell count.
        BatteryCase{"CellsOfBatteryOneBeforeBatteryZero",
                    {{1, {4100, 4100, 4100}, 70},
                     {0, {16600}, 90},
                     {1, {4000, 4000, 4000}, 60},
                     {0, {16400}, 80}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        BatteryCase{"CellVoltagesOfTwoPacks",
                    {{0, {4100, 4100, 4100, 4100}, 90},
                     {1, {4100, 4100, 4100, 4100, 4100, 4100}, 70},
                     {0, {4000, 4000, 4000, 4000}, 80},
                     {1, {4000, 4000, 4000, 4000, 4000, 4000}, 60}},
                    {16.4, 16.0},
                    {90, 80},
                    "4S"},
        // Battery 0 sends no voltage at all: the first battery that does is followed.
        BatteryCase{"BatteryZeroWithoutVoltage",
                    {{0, {kNoVoltage}, -1}, {1, {16600}, 90}, {0, {0}, -1}, {1, {16400}, 80}},
                    {16.6, 16.4},
                    {90, 80},
                    "4S (estimated)"},
        // No battery 0: the first battery with a voltage, whatever its id.
        BatteryCase{"FirstBatteryWithoutBatteryZero",
                    {{2, {5100}, 100}, {1, {16600}, 90}, {2, {5000}, 99}, {1, {16400}, 80}},
                    {5.1, 5.0},
                    {100, 99},
                    "2S (estimated)"}),
    [](const ::testing::TestParamInfo<BatteryCase>& param) { return param.param.name; });

TEST(MavlinkBatteryId, SysStatusStaysBesideTheFollowedBattery) {
  TlogBuilder b;
  b.attitude(1000).sysStatus(16600, 90).batteryOf(1, {5100}).batteryOf(0, {16550}, 89);
  b.attitude(2000).sysStatus(16400, 80).batteryOf(1, {5000}).batteryOf(0, {16350}, 79);
  const ReaderRun run = AnalyseTlog(b.log());
  EXPECT_EQ(Ys(run.result.chart.voltage), (std::vector<double>{16.6, 16.55, 16.4, 16.35}));
}

TEST(MavlinkBatteryId, SerialIsTheFollowedBatterys) {
  using loggen::MavSerialMessage;
  const auto serialOf = [](std::uint8_t followed, std::uint8_t other) {
    TlogBuilder b;
    b.attitude(1000).serial(MavSerialMessage::kBatteryInfo, "OTHER", other);
    b.serial(MavSerialMessage::kBatteryInfo, "FOLLOWED", followed);
    b.batteryOf(followed, {16600}).batteryOf(other, {5100}).attitude(2000);
    return AnalyseTlog(b.log()).result.packSerial;
  };
  EXPECT_EQ(serialOf(0, 1), "FOLLOWED");
  EXPECT_EQ(serialOf(1, 2), "FOLLOWED");
  // Without any battery voltage, battery 0 names the pack.
  TlogBuilder b;
  b.attitude(1000).serial(MavSerialMessage::kBatteryInfo, "ONE", 1);
  b.serial(MavSerialMessage::kBatteryInfo, "ZERO", 0).sysStatus(16600, 90).attitude(2000);
  EXPECT_EQ(AnalyseTlog(b.log()).result.packSerial, "ZERO");
}

// BATTERY_STATUS messages of a log, per battery id.
std::map<int, int> BatteryMessages(const std::string& log) {
  std::map<int, int> count;
  MavFrameWalk walk(log, false);
  MavFrame frame;
  while (walk.Next(frame))
    if (frame.MessageId() == loggen::kMavBatteryStatus) ++count[frame.PayloadByte(32)];
  return count;
}

TEST(MavlinkBatteryId, GeneratorWritesTheBatteriesAsked) {
  loggen::MavlinkLogOptions o;
  o.flightSeconds = 60;
  o.attitudeHz = 4;
  EXPECT_EQ(BatteryMessages(loggen::GenerateMavlinkLog(o)), (std::map<int, int>{{0, 60}}));
  o.secondBatteryMv = 5100;
  EXPECT_EQ(BatteryMessages(loggen::GenerateMavlinkLog(o)), (std::map<int, int>{{0, 60}, {1, 60}}));
  o.batteryId = 3;
  o.secondBatteryId = 2;
  EXPECT_EQ(BatteryMessages(loggen::GenerateMavlinkLog(o)), (std::map<int, int>{{2, 60}, {3, 60}}));
}

// Whole generated flights: a second battery monitor, sent just before the pack's message each
// second, changes nothing of the result; a pack that is battery 1 gives the result of battery 0.
TEST(MavlinkBatteryId, GeneratedFlightsFollowThePack) {
  struct Flight {
    const char* name;
    bool arduPilot;
    int cells;
    std::uint8_t packId;
    std::uint32_t secondMv;  // 0: no second monitor
  };
  const Flight flights[] = {
      {"PX4 cells, 5 V rail", false, 4, 0, 5100},
      {"PX4 cells, 6S second pack", false, 4, 0, 25200},
      {"ArduPilot total, 5 V rail", true, 4, 0, 5100},
      {"ArduPilot total, 6S second pack", true, 4, 0, 25200},
      {"ArduPilot total, 3S second pack", true, 6, 0, 12600},
      {"PX4 cells, pack is battery 1", false, 4, 1, 0},
      {"ArduPilot total, pack is battery 1", true, 4, 1, 0},
  };
  for (const Flight& f : flights) {
    loggen::MavlinkLogOptions alone;
    if (f.arduPilot) loggen::ArduPilotStyle(alone);
    alone.cells = f.cells;
    alone.flightSeconds = 300;
    alone.attitudeHz = 4;
    alone.reboots = 1;
    alone.serialMessage = loggen::MavSerialMessage::kBatteryInfo;
    loggen::MavlinkLogOptions beside = alone;
    beside.batteryId = f.packId;
    beside.secondBatteryMv = f.secondMv;
    const std::string aloneLog = loggen::GenerateMavlinkLog(alone);
    const std::string besideLog = loggen::GenerateMavlinkLog(beside);
    const ReaderRun run = AnalyseTlog(besideLog);
    EXPECT_EQ(Json(run), Json(AnalyseTlog(aloneLog))) << f.name;
    EXPECT_EQ(run.result.packSerial, "ZP-4S-0042") << f.name;
    EXPECT_EQ(Json(WithUserCells(besideLog, 5)), Json(WithUserCells(aloneLog, 5))) << f.name;
  }
}

// Before the reader chose one battery, the 5 V rail was taken for the minimum voltage.
TEST(MavlinkBatteryId, GeneratedFiveVoltRailIsNoMinimumVoltage) {
  loggen::MavlinkLogOptions o;
  loggen::ArduPilotStyle(o);
  o.flightSeconds = 300;
  o.attitudeHz = 4;
  o.secondBatteryMv = 5100;
  const ReaderRun run = AnalyseTlog(loggen::GenerateMavlinkLog(o));
  EXPECT_EQ(run.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
  for (const double volts : Ys(run.result.chart.voltage)) EXPECT_GT(volts, 14.0);
}

}  // namespace
}  // namespace zelvana::testing
