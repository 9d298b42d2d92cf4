// The MAVLink log generator writes logs other MAVLink tools accept, and the reader gives the
// same protocol for a clean log and for one with the damage real logs show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mavlink_tlog_builder.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::testing {
namespace {

using loggen::MavlinkLogOptions;

TEST(MavCrc, IsCrc16Mcrf4xx) {
  EXPECT_EQ(loggen::MavCrc("123456789"), 0x6F91);  // the published check value
  EXPECT_EQ(loggen::MavCrc(""), 0xFFFF);
}

std::uint64_t BigEndian64(const std::string& log, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(log[at + i]);
  return v;
}

// Walks a log strictly record by record, as a MAVLink tool would, checking every checksum.
// Returns the number of version 2 frames per message id.
std::vector<int> CheckRecords(const std::string& log, std::uint64_t firstMicros) {
  std::vector<int> v2PerId(256);
  std::size_t at = 0;
  std::uint64_t lastMicros = firstMicros;
  while (at < log.size()) {
    EXPECT_LE(at + 8 + 8, log.size()) << "record at " << at;
    const std::uint64_t micros = BigEndian64(log, at);
    EXPECT_GE(micros, lastMicros) << "record at " << at;
    lastMicros = micros;
    at += 8;
    const auto start = static_cast<unsigned char>(log[at]);
    const bool v2 = start == 0xFD;
    EXPECT_TRUE(v2 || start == 0xFE) << "record at " << at;
    if (!v2 && start != 0xFE) return v2PerId;
    const std::size_t length = static_cast<unsigned char>(log[at + 1]);
    const std::size_t header = v2 ? 10 : 6;
    std::uint32_t id = static_cast<unsigned char>(log[at + header - 1]);
    if (v2) {
      id = static_cast<unsigned char>(log[at + 7]) | static_cast<unsigned char>(log[at + 8]) << 8 |
           static_cast<unsigned char>(log[at + 9]) << 16;
      // Senders drop trailing zero bytes of a payload, keeping at least one byte.
      EXPECT_TRUE(length == 1 || log[at + header + length - 1] != '\0') << "id " << id;
      if (id < v2PerId.size()) ++v2PerId[id];
    }
    const std::uint8_t extra = loggen::MavCrcExtra(id);
    EXPECT_NE(extra, 0) << "id " << id;
    const std::uint16_t crc = loggen::MavCrcAccumulate(
        loggen::MavCrc(std::string_view(log).substr(at + 1, header - 1 + length)), extra);
    const auto stored =
        static_cast<std::uint16_t>(static_cast<unsigned char>(log[at + header + length]) |
                                   static_cast<unsigned char>(log[at + header + length + 1]) << 8);
    EXPECT_EQ(crc, stored) << "id " << id << " at " << at;
    at += header + length + 2;
  }
  return v2PerId;
}

TEST(GenerateMavlinkLog, WritesValidFramesBehindBigEndianTimeStamps) {
  for (const bool v1 : {false, true}) {
    MavlinkLogOptions o;
    o.flightSeconds = 200;
    o.reboots = 1;
    o.v1Frames = v1;
    const std::string log = loggen::GenerateMavlinkLog(o);
    const std::vector<int> perId = CheckRecords(log, o.startUnixMicros);
    for (const std::uint32_t id :
         {loggen::kMavHeartbeat, loggen::kMavSysStatus, loggen::kMavSystemTime,
          loggen::kMavAttitude, loggen::kMavLocalPositionNed, loggen::kMavGlobalPositionInt,
          loggen::kMavBatteryStatus, loggen::kMavExtendedSysState})
      EXPECT_GT(perId[id], 100) << "id " << id;
  }
}

// The protocol of a generated log, without the reader's protocol lines before it.
std::vector<std::string> Protocol(const MavlinkLogOptions& o) {
  // Up to the pack-health block: its charge figure moves with every sample a damage drops.
  return testing::WithoutPackHealth(AnalyseTlog(loggen::GenerateMavlinkLog(o)).result.protocol);
}

MavlinkLogOptions TwoFlights() {
  MavlinkLogOptions o;
  o.flightSeconds = 600;
  o.reboots = 1;
  return o;
}

TEST(GenerateMavlinkLog, CleanLogGivesTheFlightsProtocol) {
  // GPS time from 25 s after the first boot to the last second of the second boot, 600 + 90 +
  // 600 s after the start; the first pack comes under load at take-off (60 s) and the
  // segment ends 540 s later.
  EXPECT_EQ(Protocol(TwoFlights()),
            (std::vector<std::string>{"", "Vehicle type:    HexRotor (H520, H+, H3)",
                                      "Number cells:    4S", "Begin time:      2021-04-18 10:15:25",
                                      "End time:        2021-04-18 10:36:29", "", "Segment # 1",
                                      "Minimum voltage: 14.2V", "Flight time:     08:59min",
                                      "Battery quality: Needs observation", ""}));
}

TEST(GenerateMavlinkLog, DamagedLogsGiveTheSameProtocol) {
  struct Case {
    std::string name;
    void (*damage)(MavlinkLogOptions&);
  };
  const std::vector<Case> cases = {
      {"version 1 frames", [](MavlinkLogOptions& o) { o.v1Frames = true; }},
      {"zero runs", [](MavlinkLogOptions& o) { o.zeroRuns = true; }},
      {"junk", [](MavlinkLogOptions& o) { o.junk = true; }},
      {"cut last record", [](MavlinkLogOptions& o) { o.cutLastRecord = true; }},
      {"all of them",
       [](MavlinkLogOptions& o) { o.v1Frames = o.zeroRuns = o.junk = o.cutLastRecord = true; }},
  };
  const std::vector<std::string> clean = Protocol(TwoFlights());
  for (const Case& c : cases) {
    for (const std::uint64_t seed : {1, 2, 3}) {
      MavlinkLogOptions o = TwoFlights();
      o.seed = seed;
      const std::vector<std::string> expected = seed == 1 ? clean : Protocol(o);
      c.damage(o);
      EXPECT_EQ(Protocol(o), expected) << c.name << ", seed " << seed;
    }
  }
}

TEST(GenerateMavlinkLog, SystemTimeOfZeroBeforeGpsTimeIsNoBeginTime) {
  MavlinkLogOptions o;
  o.flightSeconds = 300;
  o.noGpsTimeAtStart = true;
  EXPECT_EQ(Protocol(o)[3], "Begin time:      2021-04-18 10:15:25");
  o.noGpsTimeAtStart = false;
  EXPECT_EQ(Protocol(o)[3], "Begin time:      2021-04-18 10:15:00");
}

// A log of several summed-up segments: each record carries clock time by its own segment's
// SYSTEM_TIME, as a log of one segment does, not the boot clock run on across restarts.
TEST(GenerateMavlinkLog, SegmentRecordsCarryClockTime) {
  MavlinkLogOptions o;
  o.flightSeconds = 600;
  o.reboots = 2;
  const ReaderRun run = RunReader(loggen::GenerateMavlinkLog(o), LogFormat::kMavlink);
  ASSERT_EQ(run.result.flights.size(), 2u);
  EXPECT_EQ(run.result.timeKind, TimeKind::kCalendar);
  const double start = 25569.0 + static_cast<double>(o.startUnixMicros) / 1e6 / 86400.0;
  const auto seconds = [start](double dateTime) { return (dateTime - start) * 86400.0; };
  // A segment begins with its boot; the second boot comes 600 + 90 s (the battery swap) after
  // the first, where the boot clock run on across the restart says 600 s.
  const FlightRecord& first = run.result.flights[0];
  const FlightRecord& second = run.result.flights[1];
  EXPECT_NEAR(seconds(first.begin), 0, 1);
  EXPECT_NEAR(seconds(second.begin), 690, 1);
  EXPECT_GT(seconds(first.end), 500);
  EXPECT_LT(seconds(first.end), 600);
  EXPECT_NEAR(second.end - second.begin, first.end - first.begin, 5.0 / 86400);
  // One log of one segment keeps the log's first and last clock time.
  o.reboots = 0;
  const ReaderRun one = RunReader(loggen::GenerateMavlinkLog(o), LogFormat::kMavlink);
  ASSERT_EQ(one.result.flights.size(), 1u);
  EXPECT_EQ(one.result.timeKind, TimeKind::kCalendar);
  EXPECT_NEAR(seconds(one.result.flights[0].begin), 25, 1);
}

}  // namespace
}  // namespace zelvana::testing
