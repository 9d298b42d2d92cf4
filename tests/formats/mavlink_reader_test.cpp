// The MAVLink telemetry-log reader on small logs built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "formats/mavlink.h"
#include "mavlink_tlog_builder.h"

namespace zelvana::testing {
namespace {

using loggen::MavFrameV2;

// Protocol layout: "", vehicle, cells, begin, end, "", summary lines.
constexpr std::size_t kVehicleLine = 1, kCellsLine = 2, kBeginLine = 3, kEndLine = 4,
                      kSummaryStart = 6;

constexpr std::uint64_t k20210418_101500 = 1618740900000000;  // UTC, microseconds
constexpr std::uint64_t kMinute = 60'000'000;

double Days(double ms) { return ms / 86'400'000.0; }

std::vector<std::string> Summary(const ReaderRun& w) { return ProtocolFrom(w, kSummaryStart); }
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- Frame access ----

TEST(MavFrame, PayloadUIntReadsLittleEndianAndZeroBeyondTheLength) {
  // The payload's last byte is followed by checksum and time-stamp bytes that must not show.
  std::string bytes = MavFrameV2(0x12F3A4, std::string("\x01\x02\x03", 3), 7, 9, 42, false);
  bytes += std::string(8, '\xEE');
  const MavFrame frame{reinterpret_cast<const unsigned char*>(bytes.data()), 3};
  EXPECT_EQ(frame.PayloadUInt(0, 3), 0x030201u);
  EXPECT_EQ(frame.PayloadUInt(1, 1), 0x02u);
  EXPECT_EQ(frame.PayloadUInt(2, 4), 0x03u);
  EXPECT_EQ(frame.PayloadUInt(3, 8), 0u);
  EXPECT_EQ(frame.PayloadUInt(-3, 3), 0x12F3A4u);
  EXPECT_EQ(frame.MessageId(), 0x12F3A4u);
  EXPECT_EQ(frame.ComponentId(), 42);
  EXPECT_EQ(frame.PayloadUInt(-6, 1), 7u);  // sequence number
  EXPECT_EQ(frame.PayloadUInt(-5, 1), 9u);  // system id
}

TEST(ReadMavFrame, FindsTheStartByteAndPassesOverTheNextTimeStamp) {
  const std::string frame = MavFrameV2(30, loggen::AttitudePayload(1234), 0);
  const std::string log = "junk" + frame + "TIMESTMP" + std::string(40, '\0');
  std::size_t pos = 0;
  MavFrame read;
  ASSERT_TRUE(ReadMavFrame(log, pos, read));
  EXPECT_EQ(read.bytes, reinterpret_cast<const unsigned char*>(log.data()) + 4);
  EXPECT_EQ(read.length, frame.size() - 12);
  EXPECT_EQ(read.MessageId(), 30u);
  EXPECT_EQ(read.PayloadUInt(0, 4), 1234u);
  EXPECT_EQ(pos, 4 + frame.size() + 8);
}

TEST(ReadMavFrame, SearchGivesUpPastSizeMinus20AndTakesTheNextByteAsLength) {
  MavFrame read;
  // 100 zero bytes: the search stops at index 80, length 0, and the 18 bytes after fit.
  std::size_t pos = 0;
  const std::string zeros(100, '\0');
  ASSERT_TRUE(ReadMavFrame(zeros, pos, read));
  EXPECT_EQ(read.bytes - reinterpret_cast<const unsigned char*>(zeros.data()), 80);
  EXPECT_EQ(read.length, 0u);
  EXPECT_EQ(pos, 100u);
  // The same with length byte 1: one byte too few, the read fails and leaves the position.
  pos = 0;
  const std::string ones(100, '\x01');
  EXPECT_FALSE(ReadMavFrame(ones, pos, read));
  EXPECT_EQ(pos, 0u);
  // A search beginning beyond that point still reads its first byte as the start byte.
  std::string late(100, '\0');
  pos = 85;
  EXPECT_FALSE(ReadMavFrame(late, pos, read));  // 15 bytes left: less than a frame
  pos = 100;
  EXPECT_FALSE(ReadMavFrame(late, pos, read));
}

TEST(ReadMavFrame, FrameRunningPastTheEndIsNotRead) {
  std::string frame = MavFrameV2(1, loggen::SysStatusPayload(16000, 50), 0);
  const std::string log = frame + "TIMESTMP";
  for (std::size_t cut = 0; cut < log.size(); ++cut) {
    std::size_t pos = 0;
    MavFrame read;
    EXPECT_FALSE(ReadMavFrame(std::string_view(log).substr(0, cut), pos, read)) << cut;
  }
  std::size_t pos = 0;
  MavFrame read;
  EXPECT_TRUE(ReadMavFrame(log, pos, read));
  EXPECT_EQ(pos, log.size());
}

TEST(MavTypeName, NamesTheKnownTypesAndNoOthers) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Generic"},
      {1, "Fixed wing"},
      {2, "QuadRotor (Mantis Q/G)"},
      {3, "Coaxial helicopter"},
      {4, "Helicopter"},
      {7, "Airship"},
      {10, "Ground rover"},
      {13, "HexRotor (H520, H+, H3)"},
      {14, "OctoRotor"},
      {15, "Tricopter"},
      {26, "Gimbal"},
      {30, "Camera"},
      {5, "invalid value"},
      {6, "invalid value"},
      {-1, "invalid value"},
      {255, "invalid value"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(MavTypeName(number), text) << number;
}

// ---- The walk and its bounds ----

TEST(MavlinkReader, TinyBufferGivesTheStartValues) {
  for (const std::string& log : {std::string(), std::string(275, '\xFD'),
                                 TlogBuilder().heartbeat(13).sysStatus(16000, 50).bytes()}) {
    const ReaderRun w = AnalyseTlog(log);
    ASSERT_GE(w.result.protocol.size(), kSummaryStart) << log.size();
    EXPECT_EQ(w.result.protocol[0], "");
    EXPECT_EQ(w.result.protocol[kVehicleLine], "Vehicle type:    Generic");
    EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    4S");
    EXPECT_EQ(w.result.protocol[kBeginLine], "Begin time:      00:00:00");
    EXPECT_EQ(w.result.protocol[kEndLine], "End time:        00:00:00");
    EXPECT_EQ(w.result.protocol[5], "");
    EXPECT_TRUE(w.result.chart.voltage.points.empty());
    EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 4 * 3.3);
    EXPECT_TRUE(w.result.capacityFromLog);
    // One summary without header, ending with an empty line.
    EXPECT_EQ(Summary(w).front(), "Minimum voltage: 999.0V");
    EXPECT_EQ(Summary(w).back(), "");
  }
}

TEST(MavlinkReader, FrameStartingInTheLast275BytesIsReadOnlyWhenTheSearchReachesIt) {
  // Heartbeat type 2, then a heartbeat type 13 that starts `gap` bytes after the first one's
  // record ends; `tail` bytes of the buffer from the second frame's start byte on.
  struct Case {
    std::size_t gap;
    std::size_t tail;
    std::string vehicle;
  };
  const std::vector<Case> cases = {
      {0, 275, "QuadRotor (Mantis Q/G)"},  // loop ends before it
      {0, 276, "HexRotor (H520, H+, H3)"},
      {1, 275, "HexRotor (H520, H+, H3)"},  // the search began one byte before the bound
      {1, 274, "QuadRotor (Mantis Q/G)"},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    b.heartbeat(2);
    // The first frame's read takes the 8 bytes after it (the next record's time stamp).
    std::string log = b.bytes() + std::string(8, '\0') + std::string(c.gap, '\x01');
    const std::size_t start = log.size();
    log += MavFrameV2(0, loggen::HeartbeatPayload(13), 1);
    log.resize(start + c.tail, '\0');
    const ReaderRun w = AnalyseTlog(log);
    EXPECT_EQ(w.result.protocol[kVehicleLine], "Vehicle type:    " + c.vehicle)
        << "gap " << c.gap << " tail " << c.tail;
  }
}

TEST(MavlinkReader, ResynchronisesOnTheNextStartByteAfterJunk) {
  TlogBuilder b;
  b.heartbeat(2).raw("\x01\x02 junk without a start byte \xFE\x09").heartbeat(13);
  EXPECT_EQ(AnalyseTlog(b.log()).result.protocol[kVehicleLine],
            "Vehicle type:    HexRotor (H520, H+, H3)");
}

// ---- Messages ----

TEST(MavlinkReader, VehicleTypeComesFromTheLatestAutopilotHeartbeat) {
  struct Case {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> heartbeats;  // type, component
    std::string vehicle;
  };
  const std::vector<Case> cases = {
      {{}, "Generic"},
      {{{2, 154}}, "Generic"},  // a gimbal's heartbeat does not count
      {{{13, 1}}, "HexRotor (H520, H+, H3)"},
      {{{13, 1}, {2, 154}, {6, 190}}, "HexRotor (H520, H+, H3)"},
      {{{13, 1}, {2, 1}}, "QuadRotor (Mantis Q/G)"},
      {{{99, 1}}, "invalid value"},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    for (const auto& [type, component] : c.heartbeats) b.heartbeat(type, component);
    EXPECT_EQ(AnalyseTlog(b.log()).result.protocol[kVehicleLine], "Vehicle type:    " + c.vehicle);
  }
}

TEST(MavlinkReader, BatteryMessagesGiveVoltageCellsAndCapacity) {
  const ReaderRun w = AnalyseTlog(TlogBuilder()
                                      .attitude(1000)
                                      .sysStatus(16800, 97)
                                      .attitude(2000)
                                      .battery({4100, 4110, 4120, 4130}, 95)
                                      .log());
  EXPECT_EQ(Xs(w.result.chart.voltage), (std::vector<double>{Days(1000), Days(2000)}));
  EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{16.8, 16.46}));
  EXPECT_EQ(Ys(w.result.chart.capacity), (std::vector<double>{97, 95}));
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    4S");
}

TEST(MavlinkReader, CellSlotsCountBelow60000Millivolts) {
  struct Case {
    std::vector<std::uint16_t> cells;
    double voltage;
    int count;
  };
  const std::vector<Case> cases = {
      {{4000, 4000, 4000, 4000}, 16.0, 4},  // the other six slots are 65535
      {{4000, 4000, 4000, 59999}, 71.999, 4},
      {{4000, 4000, 4000, 60000}, 12.0, 3},
      {{4000, 65535, 4000}, 8.0, 2},
      {{3900, 3900, 3900, 3900, 3900, 3900, 3900, 3900, 3900, 3900}, 39.0, 10},
  };
  for (const Case& c : cases) {
    const ReaderRun w = AnalyseTlog(TlogBuilder().battery(c.cells, 50).log());
    ASSERT_EQ(w.result.chart.voltage.points.size(), 1u);
    EXPECT_DOUBLE_EQ(w.result.chart.voltage.points[0].y, c.voltage);
    EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    " + std::to_string(c.count) + "S");
    EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, c.count * 3.3);
  }
}

TEST(MavlinkReader, BatteryMessageWithoutVoltageIsNoSample) {
  // A BATTERY_STATUS with every slot at 65535 and a SYS_STATUS with voltage_battery 65535
  // ("not sent") carry no voltage: they neither draw a point nor change cells or minimum.
  const ReaderRun w = AnalyseTlog(
      TlogBuilder().battery({4000, 4000, 4000}, 80).battery({}, 70).sysStatus(65535, 60).log());
  EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{12.0}));
  EXPECT_EQ(Ys(w.result.chart.capacity), (std::vector<double>{80}));
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    3S");
  EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 3 * 3.3);
  EXPECT_EQ(Summary(w).front(), "Minimum voltage: 12.0V");
}

TEST(MavlinkReader, NegativeRemainingCapacityKeepsTheLastValue) {
  // Each battery message sets its remaining capacity; -1 (unknown) and other negatives keep
  // the capacity as it was, 0 is a real 0.
  for (const bool batteryStatus : {false, true}) {
    TlogBuilder b;
    for (const std::int8_t remaining : {std::int8_t{70}, std::int8_t{-1}, std::int8_t{0},
                                        std::int8_t{-1}, std::int8_t{-128}, std::int8_t{100}}) {
      if (batteryStatus)
        b.battery({4000, 4000, 4000, 4000}, remaining);
      else
        b.sysStatus(16000, remaining);
    }
    EXPECT_EQ(Ys(AnalyseTlog(b.log()).result.chart.capacity),
              (std::vector<double>{70, 70, 0, 0, 0, 100}))
        << (batteryStatus ? "BATTERY_STATUS" : "SYS_STATUS");
  }
}

TEST(MavlinkReader, TrimmedPayloadsReadAsZeroBeyondTheirEnd) {
  // SYS_STATUS cut before byte 30 (remaining capacity) and before byte 14 (voltage).
  const std::string full = loggen::SysStatusPayload(15500, 88);
  const ReaderRun w = AnalyseTlog(TlogBuilder()
                                      .sysStatus(16000, 50)
                                      .untrimmed(1, full.substr(0, 30))
                                      .untrimmed(1, full.substr(0, 15))
                                      .log());
  EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{16.0, 15.5, 15500 % 256 / 1000.0}));
  EXPECT_EQ(Ys(w.result.chart.capacity), (std::vector<double>{50, 0, 0}));

  // A sender drops trailing zero bytes: remaining 0 and a boot time of 256 ms still read right.
  TlogBuilder trimmed;
  trimmed.attitude(5000).sysStatus(16000, 0).frame(30, loggen::AttitudePayload(256));
  trimmed.sysStatus(16000, 0);
  const ReaderRun t = AnalyseTlog(trimmed.log());
  EXPECT_EQ(Xs(t.result.chart.voltage), (std::vector<double>{Days(5000), Days(256)}));
  EXPECT_EQ(Ys(t.result.chart.capacity), (std::vector<double>{0, 0}));
}

TEST(MavlinkReader, FlightIsDetectedFromTheLandedState) {
  struct Case {
    std::string payload;  // EXTENDED_SYS_STATE: vtol_state, landed_state
    bool flying;
  };
  const std::vector<Case> cases = {
      {std::string("\x00\x00", 2), false},  // undefined
      {std::string("\x00\x01", 2), false},  // on ground
      {std::string("\x00\x02", 2), true},   // in air
      {std::string("\x00\x03", 2), true},   // taking off
      {std::string("\x00\x04", 2), true},   // landing
      {std::string("\x00\x05", 2), false},
      {std::string("\x04", 1), false},  // one byte: landed_state reads 0
  };
  for (const Case& c : cases) {
    const ReaderRun w =
        AnalyseTlog(TlogBuilder().untrimmed(245, c.payload).sysStatus(16000, 50).log());
    EXPECT_EQ(!Contains(Summary(w), "No flight detected."), c.flying) << c.payload.size();
  }
}

// ---- Boot clock and segments ----

TEST(MavlinkReader, EveryBootTimeMessageSetsTheSampleTime) {
  TlogBuilder b;
  b.sysStatus(16000, 50);  // before any boot time: plotted at 0
  b.attitude(1000).sysStatus(16000, 50);
  b.localPosition(2000).sysStatus(16000, 50);
  b.globalPosition(3000).sysStatus(16000, 50);
  b.attitude(3500).frame(31, loggen::AttitudePayload(9000)).sysStatus(16000, 50);  // 31: other
  EXPECT_EQ(Xs(AnalyseTlog(b.log()).result.chart.voltage),
            (std::vector<double>{0, Days(1000), Days(2000), Days(3000), Days(3500)}));
}

TEST(MavlinkReader, BootClockFallingByMoreThan60000MsStartsANewSegment) {
  struct Case {
    std::uint32_t after;  // boot time after 100000 ms
    std::vector<double> times;
    bool newSegment;
  };
  const std::vector<Case> cases = {
      {40000, {Days(100000), Days(40000), Days(41000)}, false},  // exactly 60000 ms
      {39999, {Days(100000), Days(139999), Days(140999)}, true},
      {0, {Days(100000), Days(100000), Days(101000)}, true},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    b.attitude(100000).sysStatus(16000, 50);
    b.attitude(c.after).sysStatus(16000, 50);
    b.attitude(c.after + 1000).sysStatus(16000, 50);
    const ReaderRun w = AnalyseTlog(b.log());
    EXPECT_EQ(Xs(w.result.chart.voltage), c.times) << c.after;
    EXPECT_EQ(Contains(Summary(w), "Segment # 1"), c.newSegment) << c.after;
  }
}

// A flight of a charged 4S pack, sampled every 10 s from `fromMs` with the vehicle in the air:
// 4.15 V per cell, then from 4.0 V falling evenly to `lowestCellMv`.
void Flight(TlogBuilder& b, std::uint32_t fromMs, int samples, int lowestCellMv) {
  for (int i = 0; i < samples; ++i) {
    b.attitude(fromMs + 10000u * static_cast<std::uint32_t>(i));
    const auto cell = static_cast<std::uint16_t>(
        i == 0 ? 4150 : 4000 - (4000 - lowestCellMv) * i / (samples - 1));
    b.battery({cell, cell, cell, cell}, 50).landed(2);
  }
}

TEST(MavlinkReader, EachFinishedSegmentGetsAHeadedSummary) {
  // Under load from sample 1 (3.989 V < 98 % of 4.15 V) to the threshold at sample 25
  // (3.744 V): 240 s; the flight time runs from sample 1 to the last, sample 39.
  const std::vector<std::string> first = {"Minimum voltage: 14.4V", "Flight time:     06:20min",
                                          "Battery quality: Needs observation", ""};
  TlogBuilder one;
  Flight(one, 1000, 40, 3600);
  EXPECT_EQ(Summary(AnalyseTlog(one.log())), first);

  // Three boots: the first two segments are summed up under their numbers, the open third
  // segment at the end gets no summary. A segment's tracking starts with its second sample
  // (3.993 V here), so the second pack comes under load at sample 15 (3.909 V) and reaches
  // the threshold at sample 41 (3.749 V): 260 s; flight time from sample 15 to 49.
  TlogBuilder three;
  Flight(three, 1000, 40, 3600);
  Flight(three, 2000, 50, 3700);
  Flight(three, 3000, 30, 3000);
  const ReaderRun w = AnalyseTlog(three.log());
  std::vector<std::string> expected = {"Segment # 1"};
  expected.insert(expected.end(), first.begin(), first.end());
  for (const char* line : {"Segment # 2", "Minimum voltage: 14.8V", "Flight time:     05:40min",
                           "Battery quality: Needs observation", ""})
    expected.emplace_back(line);
  EXPECT_EQ(Summary(w), expected);

  // Times go on across the restarts: 40 samples up to 391 s, then 391 s + 2 s onwards.
  const std::vector<double> xs = Xs(w.result.chart.voltage);
  ASSERT_EQ(xs.size(), 120u);
  EXPECT_DOUBLE_EQ(xs[39], Days(391000));
  EXPECT_DOUBLE_EQ(xs[40], Days(391000 + 2000));
  EXPECT_DOUBLE_EQ(xs[90], Days(391000 + 492000 + 3000));
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
}

// ---- Begin and end ----

TEST(MavlinkReader, BeginAndEndFromSystemTimeOrBootClock) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> systemTimes;
    std::string begin, end;
  };
  const std::vector<Case> cases = {
      {"none", {}, "00:00:06", "00:01:05"},
      {"one", {k20210418_101500}, "00:00:06", "00:01:05"},
      {"two",
       {k20210418_101500, k20210418_101500 + 10 * kMinute + 999999},
       "2021-04-18 10:15:00",
       "2021-04-18 10:25:00"},
      {"remainder dropped",
       {k20210418_101500 + 999999, k20210418_101500 + 1000000},
       "2021-04-18 10:15:00",
       "2021-04-18 10:15:01"},
      {"same second", {k20210418_101500, k20210418_101500 + 999999}, "00:00:06", "00:01:05"},
      {"backwards", {k20210418_101500 + kMinute, k20210418_101500}, "00:00:06", "00:01:05"},
      // Before GPS time the vehicle sends 0: no time, neither first nor latest.
      {"zero first",
       {0, 0, k20210418_101500, k20210418_101500 + kMinute},
       "2021-04-18 10:15:00",
       "2021-04-18 10:16:00"},
      {"zero last",
       {k20210418_101500, k20210418_101500 + kMinute, 0},
       "2021-04-18 10:15:00",
       "2021-04-18 10:16:00"},
      {"zero and one", {0, k20210418_101500, 0}, "00:00:06", "00:01:05"},
      {"tiny", {1, 1000000}, "1970-01-01 00:00:00", "1970-01-01 00:00:01"},
  };
  for (const Case& c : cases) {
    TlogBuilder b;
    // The begin of the boot clock is its second boot-time message.
    b.attitude(5000).globalPosition(6000);
    for (const std::uint64_t t : c.systemTimes) b.systemTime(t).sysStatus(16000, 50);
    b.localPosition(65000);
    const ReaderRun w = AnalyseTlog(b.log());
    EXPECT_EQ(w.result.protocol[kBeginLine], "Begin time:      " + c.begin) << c.name;
    EXPECT_EQ(w.result.protocol[kEndLine], "End time:        " + c.end) << c.name;
  }
}

// ---- Broken logs ----

TEST(MavlinkReader, TruncatedLastFrameEndsTheWalkWithAFullProtocol) {
  TlogBuilder b;
  b.heartbeat(13).attitude(1000).battery({4100, 4100, 4100, 4100}, 90).attitude(2000);
  b.battery({4000, 4000, 4000, 4000}, 89);
  // Junk, then a frame claiming 255 payload bytes of which the log holds only 100.
  const std::string log = b.bytes() + std::string(8, '\0') + std::string(200, '\x01') +
                          std::string("\xFD\xFF", 2) + std::string(100, '\x02');
  const ReaderRun w = AnalyseTlog(log);
  EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{16.4, 16.0}));
  EXPECT_EQ(w.result.protocol[kVehicleLine], "Vehicle type:    HexRotor (H520, H+, H3)");
  EXPECT_EQ(w.result.protocol[kEndLine], "End time:        00:00:02");
  EXPECT_EQ(Summary(w).front(), "Minimum voltage: 16.0V");
  EXPECT_EQ(Summary(w).back(), "");
}

TEST(MavlinkReader, EveryCutOfALogIsReadWithinItsBounds) {
  // Each prefix of a log, and bytes that look like frame starts everywhere: the reader stays
  // inside the buffer (checked by the sanitizer build) and always writes its protocol.
  TlogBuilder b;
  b.heartbeat(13);
  for (std::uint32_t i = 0; i < 8; ++i)
    b.attitude(1000 * i).battery({4100, 4100, 4100, 4100}, 90).landed(2).systemTime(i);
  const std::string log = b.log();
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    const std::string prefix(log.substr(0, cut));
    // A copy of exactly the cut size, so reads past its end are reads outside the buffer.
    const ReaderRun w = AnalyseTlog(prefix);
    ASSERT_GE(w.result.protocol.size(), kSummaryStart + 2) << cut;
  }
  for (const char fill : {'\xFD', '\xFE', '\x00', '\xFF'}) {
    for (std::size_t size : {275u, 276u, 294u, 295u, 296u, 530u, 551u, 1000u}) {
      const ReaderRun w = AnalyseTlog(std::string(size, fill));
      ASSERT_GE(w.result.protocol.size(), kSummaryStart + 2) << size;
    }
  }
}

}  // namespace
}  // namespace zelvana::testing
