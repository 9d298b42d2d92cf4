// The pack's serial number as the autopilot logs name it: ULog battery_status.serial_number,
// MAVLink BATTERY_INFO and SMART_BATTERY_INFO (both layouts) of the battery followed. It never
// changes the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analyse_file.h"
#include "mavlink_tlog_builder.h"
#include "test_util.h"
#include "tools/loggen/dataflash.h"
#include "tools/loggen/legacy.h"
#include "tools/loggen/mavlink.h"
#include "tools/loggen/ulog.h"

namespace zelvana::testing {
namespace {

using loggen::MavSerialMessage;

// A few seconds of a vehicle with a battery, and the serial frames of `add` in between.
template <typename Add>
std::string SmallTlog(Add add) {
  TlogBuilder log;
  log.heartbeat(2).attitude(1000).battery({4100, 4100, 4100, 4100}, 90);
  add(log);
  log.attitude(2000).battery({4000, 4000, 4000, 4000}, 80).attitude(3000);
  return log.log();
}

struct SerialCase {
  const char* name;
  MavSerialMessage message;
  std::string serial;
  std::uint8_t id;
  int crcExtra;  // -1: the layout's own
  std::string expected;
};

class MavlinkSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(MavlinkSerial, IsReadFromTheFirstBatteryWithTheRightChecksum) {
  const SerialCase& c = GetParam();
  const std::string log =
      SmallTlog([&c](TlogBuilder& b) { b.serial(c.message, c.serial, c.id, c.crcExtra); });
  EXPECT_EQ(AnalyseTlog(log).result.packSerial, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MavlinkSerial,
    ::testing::Values(
        SerialCase{"BatteryInfo", MavSerialMessage::kBatteryInfo, "BX-1000-77", 0, -1,
                   "BX-1000-77"},
        SerialCase{"BatteryInfoFull32", MavSerialMessage::kBatteryInfo,
                   "0123456789abcdef0123456789ABCDEF", 0, -1, "0123456789abcdef0123456789ABCDEF"},
        SerialCase{"SmartBatteryInfo", MavSerialMessage::kSmartBatteryInfo, "SB-16", 0, -1,
                   "SB-16"},
        SerialCase{"SmartBatteryInfoCutAt16", MavSerialMessage::kSmartBatteryInfo,
                   "0123456789abcdefXYZ", 0, -1, "0123456789abcdef"},
        SerialCase{"SmartBatteryInfoOld", MavSerialMessage::kSmartBatteryInfoOld, "123456", 0, -1,
                   "123456"},
        SerialCase{"OldMinusOneIsNone", MavSerialMessage::kSmartBatteryInfoOld, "-1", 0, -1, ""},
        SerialCase{"OldZeroIsNone", MavSerialMessage::kSmartBatteryInfoOld, "0", 0, -1, ""},
        SerialCase{"BlanksDropped", MavSerialMessage::kBatteryInfo, "  P7  ", 0, -1, "P7"},
        SerialCase{"EmptyIsNone", MavSerialMessage::kBatteryInfo, "", 0, -1, ""},
        SerialCase{"UnprintableBytes", MavSerialMessage::kBatteryInfo, "A\x01\xC3Z", 0, -1, "A??Z"},
        SerialCase{"SecondBatteryIgnored", MavSerialMessage::kBatteryInfo, "B2", 1, -1, ""},
        SerialCase{"OldSecondBatteryIgnored", MavSerialMessage::kSmartBatteryInfoOld, "42", 1, -1,
                   ""},
        // A checksum of no known layout: the bytes are not trusted.
        SerialCase{"WrongChecksum", MavSerialMessage::kBatteryInfo, "BX-1", 0, 75, ""},
        SerialCase{"NewLayoutWithOldChecksum", MavSerialMessage::kSmartBatteryInfo, "SB-1", 0, 98,
                   ""}),
    [](const ::testing::TestParamInfo<SerialCase>& param) { return param.param.name; });

TEST(MavlinkSerial, FirstSerialOfTheLogWins) {
  const std::string log = SmallTlog([](TlogBuilder& b) {
    b.serial(MavSerialMessage::kBatteryInfo, "B2", 1)
        .serial(MavSerialMessage::kSmartBatteryInfo, "FIRST")
        .serial(MavSerialMessage::kBatteryInfo, "SECOND");
  });
  EXPECT_EQ(AnalyseTlog(log).result.packSerial, "FIRST");
}

TEST(MavlinkSerial, NoSerialMessageNoSerial) {
  EXPECT_EQ(AnalyseTlog(SmallTlog([](TlogBuilder&) {})).result.packSerial, "");
}

// The protocol with the share of a rated capacity left out of its capacity line.
std::vector<std::string> WithoutRatedShare(std::vector<std::string> protocol) {
  for (std::string& line : protocol)
    if (line.starts_with("Capacity:") && line.ends_with(" mAh rated)"))
      line.erase(line.rfind(" ("));
  return protocol;
}

// Whole generated flights: the serial message is read, and the protocol and flights are those of
// the same flight without it, but for the rated capacity that the battery's message states.
TEST(MavlinkSerial, GeneratedFlightsKeepTheirProtocol) {
  loggen::MavlinkLogOptions plain;
  plain.flightSeconds = 300;
  plain.attitudeHz = 4;
  plain.reboots = 1;
  const ReaderRun without = AnalyseTlog(loggen::GenerateMavlinkLog(plain));
  EXPECT_EQ(without.result.packSerial, "");
  const struct {
    MavSerialMessage message;
    std::string serial;
  } cases[] = {{MavSerialMessage::kBatteryInfo, "ZP-4S-0042"},
               {MavSerialMessage::kSmartBatteryInfo, "ZP-4S-0042"},
               {MavSerialMessage::kSmartBatteryInfoOld, "90210"}};
  for (const auto& c : cases) {
    loggen::MavlinkLogOptions o = plain;
    o.serialMessage = c.message;
    o.serialNumber = c.serial;
    const ReaderRun with = AnalyseTlog(loggen::GenerateMavlinkLog(o));
    EXPECT_EQ(with.result.packSerial, c.serial);
    EXPECT_EQ(WithoutRatedShare(with.result.protocol), without.result.protocol) << c.serial;
    EXPECT_EQ(with.result.flights.size(), without.result.flights.size());
  }
}

TEST(UlogSerial, FromBatteryStatusWhereNotZero) {
  loggen::UlogFlightOptions o;
  o.flightSeconds = 120;
  o.serialNumber = 4711;
  const ReaderRun named = RunReader(loggen::UlogFlight(o), LogFormat::kUlog);
  EXPECT_EQ(named.result.packSerial, "4711");
  o.serialNumber = 0;
  const ReaderRun unnamed = RunReader(loggen::UlogFlight(o), LogFormat::kUlog);
  EXPECT_EQ(unnamed.result.packSerial, "");
  EXPECT_EQ(named.result.protocol, unnamed.result.protocol);
}

TEST(UlogSerial, OtherBatteriesDoNotNameThePack) {
  loggen::UlogFlightOptions o;
  o.flightSeconds = 120;
  o.serialNumber = 0;
  o.extraBatteries = 2;  // instances 1 and 2 carry serial numbers of their own
  EXPECT_EQ(RunReader(loggen::UlogFlight(o), LogFormat::kUlog).result.packSerial, "");
}

TEST(PackSerial, DataflashLogsNameNoPack) {
  EXPECT_EQ(RunReader(loggen::DataflashFlight({}), LogFormat::kDataflash).result.packSerial, "");
}

// A result used again (as the window does) loses the serial of the log before.
TEST(PackSerial, AnalyseFileStartsWithoutSerial) {
  TempDir dir;
  loggen::UlogFlightOptions o;
  o.flightSeconds = 120;
  const std::string ulog = dir.Write("flight.ulg", loggen::UlogFlight(o));
  const std::string legacy = dir.Write("flight.csv", loggen::GenerateLegacyLog({}));
  AnalysisResult result;
  AnalyseFile({}, result, ulog);
  EXPECT_EQ(result.packSerial, "4711");
  AnalyseFile({}, result, legacy);
  EXPECT_EQ(result.packSerial, "");
}

}  // namespace
}  // namespace zelvana::testing
