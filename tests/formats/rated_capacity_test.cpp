// The pack's rated capacity as the autopilot logs give it: the capacity parameter of the first
// battery (ArduPilot's BATT_CAPACITY in dataflash PARM records and MAVLink PARAM_VALUE, PX4's
// BAT1_CAPACITY in ULog parameters and PARAM_VALUE) and the battery's own statement (ULog
// battery_status.capacity, MAVLink BATTERY_INFO and SMART_BATTERY_INFO), which wins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "formats/autopilot_flight.h"
#include "formats/log_reader.h"
#include "formats/mavlink.h"
#include "formats/mavlink_frames.h"
#include "mavlink_tlog_builder.h"
#include "test_util.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/mavlink.h"
#include "tools/loggen/ulog.h"

namespace zelvana::testing {
namespace {

// NaN stands for no capacity. It compares unequal even to itself, so a plain EXPECT_EQ against
// kNone can never pass; use SameCapacity or std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Equal values, or both NaN (none).
::testing::AssertionResult SameCapacity(double actual, double expected) {
  // Two numbers must match exactly, without a tolerance, and a NaN on one side only is a failure.
  if ((std::isnan(actual) && std::isnan(expected)) || actual == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected;
}

// ---- PX4 ULog ----

using loggen::UlogBytes;
using loggen::UlogWriter;

// What a small log holds beside its battery_status messages.
struct UlogCase {
  const char* name;
  // May be null for a log without parameters.
  std::function<void(UlogWriter&)> definitions;  // parameters in the definitions
  std::vector<double> capacities;                // battery_status.capacity, one per message
  // Goes into the format text and also picks the width the value is written with, so the two
  // cannot drift apart.
  const char* capacityType;                      // "uint16_t" (current PX4) or "int32_t"
  // May be null. A parameter written here is a change during the flight and overrides the one from
  // the definitions.
  std::function<void(UlogWriter&)> inData;       // messages after the battery messages
  double expected;
};

// Writes the parts in the order a ULog needs: the format and the parameters first, then the
// subscriptions, which open the data section, then the messages. The log starts at 1 s, and each
// entry of `capacities` adds one message per battery, 100 ms after the previous pair.
std::string SmallUlog(const UlogCase& c) {
  UlogWriter w(1'000'000);
  w.Format("battery_status", "uint64_t timestamp;float voltage_v;float current_a;" +
                                 std::string(c.capacityType) + " capacity;");
  if (c.definitions) c.definitions(w);
  // The first argument is the battery instance, the last the id its messages carry. Here both
  // numbers agree: 0 for the first battery, 1 for the second.
  w.AddLogged(0, "battery_status", 0);
  w.AddLogged(1, "battery_status", 1);
  std::uint64_t t = 1'000'000;
  for (const double capacity : c.capacities) {
    UlogBytes b;
    b.U64(t).F32(16.4f).F32(12.0f);
    // The branch follows the declared type. A -1 only survives as int32_t; cast to uint16_t it
    // would become 65535.
    if (std::string_view(c.capacityType) == "int32_t")
      b.I32(static_cast<std::int32_t>(capacity));
    else
      b.U16(static_cast<std::uint16_t>(capacity));
    w.Data(0, b.bytes);
    // The second battery's own capacity never counts.
    UlogBytes other;
    // No case expects 9900, so this value would show up at once if the wrong instance were read.
    other.U64(t).F32(16.4f).F32(1.0f);
    if (std::string_view(c.capacityType) == "int32_t")
      other.I32(9900);
    else
      other.U16(9900);
    w.Data(1, other.bytes);
    t += 100'000;
  }
  if (c.inData) c.inData(w);
  return w.Take();
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a byte dump.
void PrintTo(const UlogCase& c, std::ostream* os) { *os << c.name; }

class UlogRatedCapacity : public ::testing::TestWithParam<UlogCase> {};

TEST_P(UlogRatedCapacity, ReaderGathersIt) {
  const AutopilotFlight flight = GatherUlogFlight(SmallUlog(GetParam()));
  // Without this check a log that failed to decode would pass every case that expects none.
  ASSERT_FALSE(flight.samples.empty());
  EXPECT_TRUE(SameCapacity(flight.ratedCapacityMah, GetParam().expected));
}

using W = UlogWriter;
// A single {0} is one battery message that states no capacity, so the parameter alone decides.
// With {0, 0, 4400, 4500} the first value above zero, 4400, is kept and 4500 changes nothing. A
// parameter works the other way round: the last value counts, so 4500 replaces 4000, and a final
// -1 takes the 4000 back and leaves none. The lambda at the end turns the case names into test
// names, which must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UlogRatedCapacity,
    ::testing::Values(
        UlogCase{"Parameter",
                 [](W& w) { w.Param("BAT1_CAPACITY", 5200.0f); },
                 {0, 0},
                 "uint16_t",
                 nullptr,
                 5200},
        UlogCase{"IntegerParameter",
                 [](W& w) { w.ParamInt("BAT1_CAPACITY", 5100); },
                 {0},
                 "uint16_t",
                 nullptr,
                 5100},
        UlogCase{"MinusOneIsNotSet",
                 [](W& w) { w.Param("BAT1_CAPACITY", -1.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        UlogCase{"ZeroIsNotSet",
                 [](W& w) { w.Param("BAT1_CAPACITY", 0.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        UlogCase{"OlderName",
                 [](W& w) { w.Param("BAT_CAPACITY", 3000.0f); },
                 {0},
                 "int32_t",
                 nullptr,
                 3000},
        UlogCase{"CurrentNameBeforeOlderOne",
                 [](W& w) { w.Param("BAT1_CAPACITY", 4000.0f).Param("BAT_CAPACITY", 3000.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 4000},
        UlogCase{"SecondBattery",
                 [](W& w) { w.Param("BAT2_CAPACITY", 6000.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        UlogCase{"NameOnlyStartsAlike",
                 [](W& w) { w.Param("BAT1_CAPACITY_X", 6000.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        UlogCase{"NameOnlyEndsAlike",
                 [](W& w) { w.Param("XBAT1_CAPACITY", 6000.0f); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        // A default value ('Q') is no setting of this vehicle.
        UlogCase{"DefaultOnly",
                 [](W& w) { w.DefaultParam("BAT1_CAPACITY", 5000.0f, 3); },
                 {0},
                 "uint16_t",
                 nullptr,
                 kNone},
        UlogCase{"ChangedInFlight",
                 [](W& w) { w.Param("BAT1_CAPACITY", 4000.0f); },
                 {0},
                 "uint16_t",
                 [](W& w) { w.Param("BAT1_CAPACITY", 4500.0f); },
                 4500},
        UlogCase{"ClearedInFlight",
                 [](W& w) { w.Param("BAT1_CAPACITY", 4000.0f); },
                 {0},
                 "uint16_t",
                 [](W& w) { w.Param("BAT1_CAPACITY", -1.0f); },
                 kNone},
        UlogCase{"BatteryStatusWins",
                 [](W& w) { w.Param("BAT1_CAPACITY", 5000.0f); },
                 {5300, 5300},
                 "uint16_t",
                 nullptr,
                 5300},
        UlogCase{"BatteryStatusAlone", nullptr, {2200}, "uint16_t", nullptr, 2200},
        UlogCase{
            "BatteryStatusFirstAboveZero", nullptr, {0, 0, 4400, 4500}, "uint16_t", nullptr, 4400},
        UlogCase{"BatteryStatusMinusOne",
                 [](W& w) { w.Param("BAT1_CAPACITY", 5000.0f); },
                 {-1, -1},
                 "int32_t",
                 nullptr,
                 5000},
        UlogCase{"OnlyTheSecondBatterySaysIt", nullptr, {0}, "uint16_t", nullptr, kNone}),
    [](const ::testing::TestParamInfo<UlogCase>& param) { return param.param.name; });

// This plain suite shares the fixture's name without a clash, because the parameterised tests run
// under the prefix Cases/. One options object serves all three steps, and only ratedMah changes:
// left alone it gives capacityMah, 4321 is written as given, and -1 means not set.
TEST(UlogRatedCapacity, GeneratorWritesTheGivenValue) {
  loggen::UlogFlightOptions o;
  o.flightSeconds = 60;
  EXPECT_EQ(GatherUlogFlight(loggen::UlogFlight(o)).ratedCapacityMah, o.capacityMah);
  o.ratedMah = 4321;
  EXPECT_EQ(GatherUlogFlight(loggen::UlogFlight(o)).ratedCapacityMah, 4321);
  o.ratedMah = -1;  // not set: no parameter, battery_status.capacity 0
  EXPECT_TRUE(std::isnan(GatherUlogFlight(loggen::UlogFlight(o)).ratedCapacityMah));
}

// ---- ArduPilot dataflash ----

using loggen::DataflashWriter;
namespace df = loggen::df;

struct DataflashCase {
  const char* name;
  bool oldFirmware;  // PARM without time or default columns
  // Written in this order, so a name that occurs twice is a change during the flight.
  std::vector<std::pair<const char*, double>> parameters;
  double expected;
};

// Builds a log of parameter records only. The old layout holds a name and a value. The newer one
// puts a time in front and the default, 3300 for every parameter here, behind. A value of 5200
// therefore differs from its default, while 3300 equals it.
std::string SmallDataflash(const DataflashCase& c) {
  DataflashWriter w;
  // A dataflash log describes its own records, so the definition has to precede the first record
  // of its type.
  w.Define(c.oldFirmware ? df::kParmOld : df::kParm);
  for (const auto& [name, value] : c.parameters) {
    if (c.oldFirmware)
      w.Write(df::kParmOld.type, {name, value});
    else
      w.Write(df::kParm.type, {1000, name, value, 3300.0});
  }
  return w.Take();
}

void PrintTo(const DataflashCase& c, std::ostream* os) { *os << c.name; }

class DataflashRatedCapacity : public ::testing::TestWithParam<DataflashCase> {};

// There are no battery records in these logs, so the capacity is checked without asking for
// samples as the ULog test does.
TEST_P(DataflashRatedCapacity, ReaderGathersIt) {
  EXPECT_TRUE(SameCapacity(GatherDataflashFlight(SmallDataflash(GetParam())).ratedCapacityMah,
                           GetParam().expected));
}

// The same 3300 gives none in the newer layout, where it equals the named default, and 3300 in the
// old one, which names no default. The last record of a name counts: 4000 then 4500 gives 4500,
// and 4000 then 0 gives none, not 4000.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataflashRatedCapacity,
    ::testing::Values(
        DataflashCase{"Parameter", false, {{"BATT_MONITOR", 4}, {"BATT_CAPACITY", 5200}}, 5200},
        // 3300 mAh is the firmware's default, which the record names: never set by the pilot.
        DataflashCase{"FirmwareDefault", false, {{"BATT_CAPACITY", 3300}}, kNone},
        DataflashCase{"OldFirmwareNamesNoDefault", true, {{"BATT_CAPACITY", 3300}}, 3300},
        DataflashCase{"OldFirmware", true, {{"BATT_CAPACITY", 2700}}, 2700},
        DataflashCase{"ZeroIsNotSet", false, {{"BATT_CAPACITY", 0}}, kNone},
        DataflashCase{"Negative", false, {{"BATT_CAPACITY", -1}}, kNone},
        DataflashCase{"SecondBattery", false, {{"BATT2_CAPACITY", 4000}}, kNone},
        DataflashCase{"SecondBatteryBesideFirst",
                      false,
                      {{"BATT_CAPACITY", 5000}, {"BATT2_CAPACITY", 4000}},
                      5000},
        DataflashCase{"NameOnlyStartsAlike", false, {{"BATT_CAPACITY2", 4000}}, kNone},
        DataflashCase{"NameOnlyEndsAlike", false, {{"XBATT_CAPACITY", 4000}}, kNone},
        DataflashCase{"PxName", false, {{"BAT1_CAPACITY", 4000}}, kNone},
        DataflashCase{
            "ChangedInFlight", false, {{"BATT_CAPACITY", 4000}, {"BATT_CAPACITY", 4500}}, 4500},
        DataflashCase{
            "ClearedInFlight", false, {{"BATT_CAPACITY", 4000}, {"BATT_CAPACITY", 0}}, kNone},
        DataflashCase{"NoParameters", false, {}, kNone}),
    [](const ::testing::TestParamInfo<DataflashCase>& param) { return param.param.name; });

// Both record layouts have to give the same results. Here 0 stands for not set, where the ULog
// generator uses -1.
TEST(DataflashRatedCapacity, GeneratorWritesTheGivenValue) {
  for (const bool oldFirmware : {false, true}) {
    loggen::DataflashFlightOptions o;
    o.oldFirmware = oldFirmware;
    o.flightSeconds = 60;
    o.capacityMah = 3000;
    EXPECT_EQ(GatherDataflashFlight(loggen::DataflashFlight(o)).ratedCapacityMah, 3000);
    o.ratedMah = 4321;
    EXPECT_EQ(GatherDataflashFlight(loggen::DataflashFlight(o)).ratedCapacityMah, 4321);
    o.ratedMah = 0;
    EXPECT_TRUE(std::isnan(GatherDataflashFlight(loggen::DataflashFlight(o)).ratedCapacityMah));
  }
}

// ---- MAVLink: the frames ----

using loggen::MavSerialMessage;
using loggen::ParamValuePayload;

// The frames of `log` through `read`, the values that are not NaN.
std::vector<double> ReadFrames(const std::string& log,
                               const std::function<double(const MavFrame&)>& read) {
  std::vector<double> values;
  MavFrameWalk walk(log, false);
  MavFrame frame;
  // Every frame of the log goes through `read`, which answers NaN for a frame it has no use for,
  // so heartbeats and attitudes drop out. A 0 or -1 is kept: at this level not set is still a
  // value that was sent.
  while (walk.Next(frame)) {
    const double value = read(frame);
    if (!std::isnan(value)) values.push_back(value);
  }
  return values;
}

// The float whose bytes are those of the integer, as some senders put integer parameters.
float IntegerBytes(std::int32_t value) {
  // memcpy keeps the bits, where a cast would convert the value. 5200 becomes 5200 * 2^-149, a
  // float of about 7.3e-42.
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

struct ParamCase {
  const char* name;
  std::string payload;
  int crcExtra;  // -1: PARAM_VALUE's own
  std::vector<double> expected;
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class MavlinkParamCapacity : public ::testing::TestWithParam<ParamCase> {};

TEST_P(MavlinkParamCapacity, IsReadFromItsFrame) {
  const ParamCase& c = GetParam();
  TlogBuilder log;
  log.heartbeat(2);
  // The extra byte goes into a MAVLink checksum, so a wrong one makes an otherwise sound frame
  // fail.
  if (c.crcExtra < 0)
    log.frame(loggen::kMavParamValue, c.payload);
  else
    log.frameExtra(loggen::kMavParamValue, c.payload, static_cast<std::uint8_t>(c.crcExtra));
  log.attitude(1000);
  EXPECT_EQ(ReadFrames(log.log(), MavParamCapacityMah), c.expected);
}

// The last argument of ParamValuePayload is the parameter's type. The bytes of the integer 5200
// are read as 5200 with type 6 but stay a tiny float with type 9. Names are compared whole:
// BATT_CAPACITY2 does not match, and neither does BATT_CAPACITY_XY, whose 16 characters fill the
// name field and leave no room for a terminating zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MavlinkParamCapacity,
    ::testing::Values(
        ParamCase{"ArduPilot", ParamValuePayload("BATT_CAPACITY", 5200, 6), -1, {5200}},
        ParamCase{"ArduPilotNotSet", ParamValuePayload("BATT_CAPACITY", 0, 6), -1, {0}},
        ParamCase{"Px4", ParamValuePayload("BAT1_CAPACITY", 5200), -1, {5200}},
        ParamCase{"Px4NotSet", ParamValuePayload("BAT1_CAPACITY", -1), -1, {-1}},
        ParamCase{"Px4OlderName", ParamValuePayload("BAT_CAPACITY", 3000), -1, {3000}},
        ParamCase{
            "IntegerBytes", ParamValuePayload("BATT_CAPACITY", IntegerBytes(5200), 6), -1, {5200}},
        // Only an integer parameter's float is read as its bytes.
        ParamCase{"TinyFloat",
                  ParamValuePayload("BAT1_CAPACITY", IntegerBytes(5200), 9),
                  -1,
                  {IntegerBytes(5200)}},
        ParamCase{"SecondBattery", ParamValuePayload("BATT2_CAPACITY", 4000, 6), -1, {}},
        ParamCase{"Px4SecondBattery", ParamValuePayload("BAT2_CAPACITY", 4000), -1, {}},
        ParamCase{"NameOnlyStartsAlike", ParamValuePayload("BATT_CAPACITY2", 4000, 6), -1, {}},
        ParamCase{"SixteenCharacters", ParamValuePayload("BATT_CAPACITY_XY", 4000, 6), -1, {}},
        ParamCase{"OtherParameter", ParamValuePayload("BATT_MONITOR", 4, 2), -1, {}},
        ParamCase{"WrongChecksum", ParamValuePayload("BATT_CAPACITY", 5200, 6), 0, {}}),
    [](const ::testing::TestParamInfo<ParamCase>& param) { return param.param.name; });

struct DesignCase {
  const char* name;
  MavSerialMessage message;
  double capacityMah;  // 0: the message's default (BATTERY_INFO 0, SMART_BATTERY_INFO 5000)
  // The battery the message speaks of; the test follows battery 0.
  std::uint8_t id;
  int crcExtra;  // -1: the layout's own
  std::vector<double> expected;
};

void PrintTo(const DesignCase& c, std::ostream* os) { *os << c.name; }

class MavlinkDesignCapacity : public ::testing::TestWithParam<DesignCase> {};

TEST_P(MavlinkDesignCapacity, IsReadFromTheFollowedBattery) {
  const DesignCase& c = GetParam();
  TlogBuilder log;
  log.heartbeat(2);
  // Both SMART_BATTERY_INFO layouts use the same message id. They differ in payload and in the
  // extra checksum byte, which is why both are chosen by c.message.
  const std::uint32_t id = c.message == MavSerialMessage::kBatteryInfo
                               ? loggen::kMavBatteryInfo
                               : loggen::kMavSmartBatteryInfo;
  log.frameExtra(id, loggen::BatterySerialPayload(c.message, "42", c.id, c.capacityMah),
                 c.crcExtra >= 0 ? static_cast<std::uint8_t>(c.crcExtra)
                                 : loggen::BatterySerialCrcExtra(c.message));
  log.attitude(1000);
  EXPECT_EQ(
      ReadFrames(log.log(), [](const MavFrame& frame) { return MavDesignCapacityMah(frame, 0); }),
      c.expected);
}

// BATTERY_INFO carries ampere hours as a float. 2200 mAh travels as 2.2, which a float holds only
// nearly, so the exact comparison needs a result rounded to whole mAh. A stated 0 gives no value
// at all, unlike a parameter of 0, which ReadFrames keeps. Ids 1 and 2 name other batteries and
// give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MavlinkDesignCapacity,
    ::testing::Values(
        DesignCase{"BatteryInfo", MavSerialMessage::kBatteryInfo, 5000, 0, -1, {5000}},
        DesignCase{"BatteryInfoAhToWholeMah", MavSerialMessage::kBatteryInfo, 2200, 0, -1, {2200}},
        DesignCase{"BatteryInfoNone", MavSerialMessage::kBatteryInfo, 0, 0, -1, {}},
        DesignCase{"BatteryInfoOtherBattery", MavSerialMessage::kBatteryInfo, 5000, 1, -1, {}},
        DesignCase{"BatteryInfoWrongChecksum", MavSerialMessage::kBatteryInfo, 5000, 0, 75, {}},
        DesignCase{"SmartBatteryInfo", MavSerialMessage::kSmartBatteryInfo, 6100, 0, -1, {6100}},
        DesignCase{
            "SmartBatteryInfoOld", MavSerialMessage::kSmartBatteryInfoOld, 6100, 0, -1, {6100}},
        DesignCase{
            "SmartBatteryInfoOtherBattery", MavSerialMessage::kSmartBatteryInfo, 6100, 2, -1, {}}),
    [](const ::testing::TestParamInfo<DesignCase>& param) { return param.param.name; });

TEST(MavlinkRatedCapacity, GeneratorSendsTheParameterOncePerBoot) {
  loggen::MavlinkLogOptions o;
  o.flightSeconds = 60;
  o.attitudeHz = 2;
  // One reboot means two boots, so a value sent once per boot is expected twice. Until ratedMah is
  // set, no capacity parameter is sent at all.
  o.reboots = 1;
  EXPECT_EQ(ReadFrames(loggen::GenerateMavlinkLog(o), MavParamCapacityMah), std::vector<double>{});
  o.ratedMah = 4321;
  EXPECT_EQ(ReadFrames(loggen::GenerateMavlinkLog(o), MavParamCapacityMah),
            (std::vector<double>{4321, 4321}));
  loggen::ArduPilotStyle(o);
  // Set after ArduPilotStyle, which changes the options it is given, so that these values are the
  // ones used. 2700 and 2600 differ so that each reader function shows which message it read.
  o.ratedMah = 2700;
  o.serialMessage = MavSerialMessage::kBatteryInfo;
  o.designCapacityMah = 2600;
  const std::string log = loggen::GenerateMavlinkLog(o);
  EXPECT_EQ(ReadFrames(log, MavParamCapacityMah), (std::vector<double>{2700, 2700}));
  EXPECT_EQ(ReadFrames(log, [](const MavFrame& frame) { return MavDesignCapacityMah(frame, 0); }),
            (std::vector<double>{2600, 2600}));
}

// ---- MAVLink: the reader's choice ----
// The rated capacity in the pack health figures (PackHealth::ratedCapacityMah), which the pack
// tracker fills from what the reader hands it.

// A few seconds of a vehicle with a measured current, and the frames of `add` in between.
std::string SmallTlog(const std::function<void(TlogBuilder&)>& add) {
  TlogBuilder log;
  log.heartbeat(2).attitude(1000).sysStatus(16400, 90, 1200);
  add(log);
  // 29 more seconds follow the added frames, with the voltage falling from 16380 to 16100, so a
  // capacity learnt early has to last until the end of the log.
  for (std::uint32_t ms = 2000; ms <= 30000; ms += 1000)
    log.attitude(ms).sysStatus(static_cast<std::uint16_t>(16400 - ms / 100), 80, 1200);
  return log.log();
}

// A log without a health block counts as no capacity, so kNone covers both a missing block and a
// block without the figure.
double TlogRatedCapacity(const std::function<void(TlogBuilder&)>& add) {
  const ReaderRun run = AnalyseTlog(SmallTlog(add));
  return run.result.health ? run.result.health->ratedCapacityMah : kNone;
}

// Returns the builder so that calls can nest. The inner call writes first: Param(Param(b, name,
// 5200), name, 4800) sends 5200 and then 4800.
TlogBuilder& Param(TlogBuilder& log, const char* name, float value, std::uint8_t component = 1) {
  return log.frame(loggen::kMavParamValue, ParamValuePayload(name, value, 6), component);
}

TlogBuilder& Info(TlogBuilder& log, double capacityMah, std::uint8_t id = 0) {
  return log.frameExtra(
      loggen::kMavBatteryInfo,
      loggen::BatterySerialPayload(MavSerialMessage::kBatteryInfo, "7", id, capacityMah),
      loggen::BatterySerialCrcExtra(MavSerialMessage::kBatteryInfo));
}

struct TlogCase {
  const char* name;
  std::function<void(TlogBuilder&)> add;
  double expected;
};

void PrintTo(const TlogCase& c, std::ostream* os) { *os << c.name; }

class MavlinkRatedCapacity : public ::testing::TestWithParam<TlogCase> {};

TEST_P(MavlinkRatedCapacity, ReachesThePackHealth) {
  EXPECT_TRUE(SameCapacity(TlogRatedCapacity(GetParam().add), GetParam().expected));
}

using B = TlogBuilder;
// A stated battery capacity beats the parameter in either order: 5000 wins whether it comes before
// or after 5200. A BATTERY_INFO without a capacity, or with battery id 1, leaves the parameter's
// 5200 in place. A parameter sent by component 154 is not counted, while one from the helper's
// default component 1 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, MavlinkRatedCapacity,
    ::testing::Values(
        TlogCase{"Nothing", [](B&) {}, kNone},
        TlogCase{"Parameter", [](B& b) { Param(b, "BATT_CAPACITY", 5200); }, 5200},
        TlogCase{"ParameterNotSet", [](B& b) { Param(b, "BATT_CAPACITY", 0); }, kNone},
        TlogCase{"ParameterOfAnotherComponent", [](B& b) { Param(b, "BATT_CAPACITY", 5200, 154); },
                 kNone},
        TlogCase{"SecondBatteryParameter", [](B& b) { Param(b, "BATT2_CAPACITY", 5200); }, kNone},
        TlogCase{"ParameterChanged",
                 [](B& b) { Param(Param(b, "BATT_CAPACITY", 5200), "BATT_CAPACITY", 4800); }, 4800},
        TlogCase{"ParameterCleared",
                 [](B& b) { Param(Param(b, "BATT_CAPACITY", 5200), "BATT_CAPACITY", 0); }, kNone},
        TlogCase{"BatteryInfo", [](B& b) { Info(b, 5000); }, 5000},
        TlogCase{"BatteryInfoWinsOverParameter",
                 [](B& b) { Info(Param(b, "BATT_CAPACITY", 5200), 5000); }, 5000},
        TlogCase{"ParameterAfterBatteryInfo",
                 [](B& b) { Param(Info(b, 5000), "BAT1_CAPACITY", 5200); }, 5000},
        TlogCase{"BatteryInfoWithoutCapacity",
                 [](B& b) { Info(Param(b, "BATT_CAPACITY", 5200), 0); }, 5200},
        TlogCase{"BatteryInfoOfAnotherBattery",
                 [](B& b) { Info(Param(b, "BATT_CAPACITY", 5200), 5000, 1); }, 5200}),
    [](const ::testing::TestParamInfo<TlogCase>& param) { return param.param.name; });

// The ULog and dataflash readers' flights, as the generators write them.
TEST(AutopilotRatedCapacity, ReachesThePackHealth) {
  // Runs the whole reader, not just the gathering step tested above, and looks at the figure that
  // reaches the health block.
  const auto rated = [](const std::string& log, LogFormat format) {
    const ReaderRun run = RunReader(log, format);
    return run.result.health ? run.result.health->ratedCapacityMah : kNone;
  };
  loggen::UlogFlightOptions px4;
  px4.flightSeconds = 120;
  px4.ratedMah = 4321;
  EXPECT_TRUE(SameCapacity(rated(loggen::UlogFlight(px4), LogFormat::kUlog), 4321));
  px4.ratedMah = -1;
  EXPECT_TRUE(SameCapacity(rated(loggen::UlogFlight(px4), LogFormat::kUlog), kNone));
  loggen::DataflashFlightOptions ardupilot;
  ardupilot.flightSeconds = 120;
  ardupilot.ratedMah = 2700;
  EXPECT_TRUE(SameCapacity(rated(loggen::DataflashFlight(ardupilot), LogFormat::kDataflash), 2700));
  ardupilot.ratedMah = 0;
  EXPECT_TRUE(
      SameCapacity(rated(loggen::DataflashFlight(ardupilot), LogFormat::kDataflash), kNone));
}

}  // namespace
}  // namespace zelvana::testing
