// MAVLink frames: checksums, version 1 frames, the walk through version 1 logs, and the closer
// look that recognises logs whose head says too little. Small logs built in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/log_reader.h"
#include "formats/mavlink.h"
#include "mavlink_tlog_builder.h"
#include "tools/loggen/random.h"

namespace zelvana::testing {
namespace {

using loggen::MavFrameV1;
using loggen::MavFrameV2;

constexpr std::size_t kCellsLine = 2, kSummaryStart = 6;

// A short flight as version 1 or version 2 records: heartbeats, boot times and pack voltages.
std::string Flight(bool v1, int seconds = 40) {
  TlogBuilder b;
  const auto record = [&](std::uint8_t id, const std::string& payload) {
    if (v1)
      b.v1(id, payload);
    else
      b.frame(id, payload);
  };
  for (int i = 0; i < seconds; ++i) {
    record(loggen::kMavHeartbeat, loggen::HeartbeatPayload(2, 3, 0xD9));
    record(loggen::kMavAttitude, loggen::AttitudePayload(1000 + 1000 * static_cast<unsigned>(i)));
    std::uint16_t slots[10];
    loggen::PackTotalSlots(static_cast<std::uint32_t>(16600 - 25 * i), slots);
    record(loggen::kMavBatteryStatus, loggen::BatteryStatusPayload(slots, 1, 90, 1200));
  }
  return b.bytes();
}

// The same frame with one byte changed.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

// ---- Checksums ----

TEST(MavCrcExtra, AgreesWithTheGeneratorAndKnowsNoOthers) {
  for (const std::uint32_t id :
       {loggen::kMavHeartbeat, loggen::kMavSysStatus, loggen::kMavSystemTime, loggen::kMavGpsRawInt,
        loggen::kMavAttitude, loggen::kMavLocalPositionNed, loggen::kMavGlobalPositionInt,
        loggen::kMavVfrHud, loggen::kMavRadioStatus, loggen::kMavBatteryStatus,
        loggen::kMavExtendedSysState})
    EXPECT_EQ(MavCrcExtra(id), loggen::MavCrcExtra(id)) << id;
  for (const std::uint32_t id : {3u, 22u, 31u, 253u, 0x10000u + 147})
    EXPECT_EQ(MavCrcExtra(id), -1);
}

TEST(CheckMavFrame, ValidFramesOfBothVersions) {
  const std::string payload = loggen::SysStatusPayload(16000, 50, 1234);
  for (const std::string& bytes :
       {MavFrameV2(1, payload, 7, 3, 1), MavFrameV1(1, payload, 7, 3, 1)}) {
    const bool v1 = bytes[0] == '\xFE';
    MavFrame frame;
    ASSERT_EQ(CheckMavFrame(bytes, 0, frame), MavCheck::kValid) << v1;
    EXPECT_EQ(frame.VersionOne(), v1);
    EXPECT_EQ(frame.MessageId(), 1u);
    EXPECT_EQ(frame.ComponentId(), 1);
    EXPECT_EQ(frame.PayloadUInt(14, 2), 16000u);
    EXPECT_EQ(frame.PayloadUInt(16, 2), 1234u);
    EXPECT_EQ(MavFrameSize(frame), bytes.size());
    // No changed byte passes (a changed message id may name a message without CRC_EXTRA here).
    for (std::size_t at = 0; at < bytes.size(); ++at)
      EXPECT_NE(CheckMavFrame(Flipped(bytes, at), 0, frame), MavCheck::kValid) << v1 << at;
    // Every cut short of the whole frame is broken too.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(CheckMavFrame(bytes.substr(0, cut), 0, frame), MavCheck::kBroken) << v1 << cut;
  }
}

TEST(CheckMavFrame, UnknownMessagesSignaturesAndFlags) {
  MavFrame frame;
  // A message without CRC_EXTRA here is whole but cannot be checked.
  const std::string other = MavFrameV2(31, loggen::AttitudePayload(5), 0);
  EXPECT_EQ(CheckMavFrame(other, 0, frame), MavCheck::kUnknownMessage);
  EXPECT_EQ(CheckMavFrame(MavFrameV1(31, loggen::AttitudePayload(5), 0), 0, frame),
            MavCheck::kUnknownMessage);
  // A signed frame: flag 0x01 and 13 signature bytes after the checksum, which covers the flag.
  std::string signedFrame = MavFrameV2(30, loggen::AttitudePayload(5), 0);
  signedFrame[2] = 0x01;
  EXPECT_EQ(CheckMavFrame(signedFrame + std::string(13, 'S'), 0, frame), MavCheck::kBroken);
  std::string payload = loggen::AttitudePayload(5);
  std::string body = MavFrameV2(30, payload, 0);
  body[2] = 0x01;
  body.resize(body.size() - 2);  // the checksum again, over the flag
  std::uint16_t crc = loggen::MavCrc(std::string_view(body).substr(1));
  crc = loggen::MavCrcAccumulate(crc, loggen::MavCrcExtra(30));
  body.push_back(static_cast<char>(crc & 0xFF));
  body.push_back(static_cast<char>(crc >> 8));
  const std::string withSignature = body + std::string(13, 'S');
  ASSERT_EQ(CheckMavFrame(withSignature, 0, frame), MavCheck::kValid);
  EXPECT_EQ(MavFrameSize(frame), withSignature.size());
  EXPECT_EQ(CheckMavFrame(body + std::string(12, 'S'), 0, frame), MavCheck::kBroken);
  // Flags no sender uses, and bytes that start no frame.
  std::string flagged = MavFrameV2(30, payload, 0);
  flagged[2] = 0x02;
  EXPECT_EQ(CheckMavFrame(flagged, 0, frame), MavCheck::kBroken);
  EXPECT_EQ(CheckMavFrame("x" + other, 0, frame), MavCheck::kBroken);
  EXPECT_EQ(CheckMavFrame(other, other.size(), frame), MavCheck::kBroken);
}

// ---- Version 1 logs ----

TEST(MavlinkVersionOne, IsReadAsTheSameFlightInVersion2) {
  ASSERT_TRUE(IsVersionOneLog(Flight(true)));
  ASSERT_FALSE(IsVersionOneLog(Flight(false)));
  const ReaderRun v1 = AnalyseTlog(Flight(true) + std::string(300, '\0'));
  const ReaderRun v2 = AnalyseTlog(Flight(false) + std::string(300, '\0'));
  EXPECT_EQ(v1.result.protocol, v2.result.protocol);
  EXPECT_EQ(Ys(v1.result.chart.voltage), Ys(v2.result.chart.voltage));
  EXPECT_EQ(Ys(v1.result.chart.voltage).size(), 40u);
  EXPECT_EQ(v1.result.protocol[1], "Vehicle type:    QuadRotor (ArduPilot)");
  EXPECT_EQ(v1.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
}

TEST(MavlinkVersionOne, ReadsEveryWholeFrameToTheEnd) {
  // Unlike version 2 logs, whose walk ends 275 bytes before the end, every sample is read.
  EXPECT_EQ(Ys(AnalyseTlog(Flight(true)).result.chart.voltage).size(), 40u);
}

TEST(MavlinkVersionOne, LogCutAnywhereGivesAFullProtocol) {
  const std::string log = Flight(true, 6);
  const std::size_t records = Ys(AnalyseTlog(log).result.chart.voltage).size();
  ASSERT_EQ(records, 6u);
  std::size_t last = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    const std::string prefix = log.substr(0, cut);  // reads beyond it leave the buffer
    const ReaderRun w = AnalyseTlog(prefix);
    ASSERT_GE(w.result.protocol.size(), kSummaryStart + 2) << cut;
    // A sample is read once its whole frame is there, and never one that is not.
    const std::size_t samples = Ys(w.result.chart.voltage).size();
    EXPECT_GE(samples, last) << cut;
    last = samples;
  }
  EXPECT_EQ(last, records);
}

TEST(MavlinkVersionOne, UncheckedMessagesInStepAndDamage) {
  // Frames of messages without CRC_EXTRA here are taken where the previous record ends; after
  // junk only a checked frame is trusted; a frame with a broken checksum is no sample.
  TlogBuilder b;
  b.v1(1, loggen::SysStatusPayload(16600, 90));
  b.v1(22, std::string(25, '\xFE'));  // PARAM_VALUE-sized, full of start bytes
  b.v1(1, loggen::SysStatusPayload(16500, 89));
  b.raw("12345678junk \xFE\x1F junk");  // the walk passes over 8 bytes, then meets junk
  b.v1(1, loggen::SysStatusPayload(16400, 88));
  std::string log = b.bytes();
  const std::string broken = Flipped(MavFrameV1(1, loggen::SysStatusPayload(10000, 10), 0), 20);
  log += std::string(8, '\0') + broken;
  TlogBuilder tail;
  tail.v1(1, loggen::SysStatusPayload(16300, 87));
  log += tail.bytes();
  EXPECT_EQ(Ys(AnalyseTlog(log).result.chart.voltage),
            (std::vector<double>{16.6, 16.5, 16.4, 16.3}));
}

TEST(MavlinkVersionOne, Version2LogReadsCheckedVersion1FramesToo) {
  // An autopilot's version 1 frames between version 2 records of others.
  TlogBuilder b;
  b.heartbeat(13, 154);
  b.v1(loggen::kMavBatteryStatus, loggen::BatteryStatusPayload({4100, 4100, 4100}, 80));
  b.heartbeat(13, 154);
  b.raw(std::string(8, '\0'));
  b.raw(Flipped(MavFrameV1(1, loggen::SysStatusPayload(9000, 10), 0), 20));
  b.heartbeat(13, 154).sysStatus(12200, 79);
  EXPECT_EQ(Ys(AnalyseTlog(b.log()).result.chart.voltage), (std::vector<double>{12.3, 12.2}));
}

TEST(MavlinkVersionOne, DamagedBytesAnywhereGiveAFullProtocol) {
  // Random bytes changed in logs of both versions: the reader stays inside the buffer (checked
  // by the sanitizer build) and always writes its protocol.
  for (const bool v1 : {true, false}) {
    const std::string clean = Flight(v1, 12);
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      loggen::Random random(seed);
      std::string log = clean;
      const int changes = 1 + random.Below(20);
      for (int i = 0; i < changes; ++i)
        log[static_cast<std::size_t>(random.Below(static_cast<int>(log.size())))] =
            static_cast<char>(random.Next());
      log.resize(log.size() - static_cast<std::size_t>(random.Below(40)));
      const ReaderRun w = AnalyseTlog(log);
      ASSERT_GE(w.result.protocol.size(), kSummaryStart + 2) << v1 << ", seed " << seed;
    }
  }
}

// ---- Recognising a log by its frames ----

TEST(HoldsMavlinkFrames, NeedsThreeCheckedFramesAsRecords) {
  const std::string v1 = Flight(true, 1), v2 = Flight(false, 1);  // three records each
  EXPECT_TRUE(HoldsMavlinkFrames(v1));
  EXPECT_TRUE(HoldsMavlinkFrames(v2));
  EXPECT_TRUE(HoldsMavlinkFrames(std::string(5000, '\0') + v1));
  // Two records are too few.
  TlogBuilder two;
  two.v1(0, loggen::HeartbeatPayload(2, 3)).v1(0, loggen::HeartbeatPayload(2, 3));
  EXPECT_FALSE(HoldsMavlinkFrames(two.bytes()));
  // Three checked frames that are no records (never one time stamp apart).
  const std::string hb = MavFrameV1(0, loggen::HeartbeatPayload(2, 3), 0);
  EXPECT_FALSE(HoldsMavlinkFrames(hb + "0123456" + hb + "0123456" + hb));
  EXPECT_TRUE(HoldsMavlinkFrames(hb + "01234567" + hb + "0123456" + hb));
  // Frames of unknown messages, or with broken checksums, are not counted.
  TlogBuilder unknown;
  for (int i = 0; i < 20; ++i) unknown.v1(22, std::string(25, 'p'));
  EXPECT_FALSE(HoldsMavlinkFrames(unknown.bytes()));
  std::string broken;
  for (int i = 0; i < 20; ++i)
    broken +=
        std::string(8, '\0') +
        Flipped(MavFrameV1(0, loggen::HeartbeatPayload(2, 3), static_cast<std::uint8_t>(i)), 7);
  EXPECT_FALSE(HoldsMavlinkFrames(broken));
  // Only the first 64 KiB are looked at.
  EXPECT_FALSE(HoldsMavlinkFrames(std::string(65536, '\0') + v1));
  EXPECT_TRUE(HoldsMavlinkFrames(std::string(65536 - 100, '\0') + v1));
}

TEST(HoldsMavlinkFrames, RandomBytesAndTextNeverPass) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    loggen::Random random(seed);
    std::string bytes(65536, '\0');
    for (char& c : bytes) c = static_cast<char>(random.Next());
    EXPECT_FALSE(HoldsMavlinkFrames(bytes)) << seed;
    if (seed > 100) continue;
    // Bytes rich in start bytes and small message ids.
    for (char& c : bytes) {
      static constexpr char kAlphabet[] = {'\xFE', '\xFD', '\x00', '\x01', '\x02', '\x1E'};
      c = kAlphabet[random.Below(6)];
    }
    EXPECT_FALSE(HoldsMavlinkFrames(bytes)) << seed;
  }
  std::string text;
  while (text.size() < 70000)
    text += "2021-12-08 15:13:42,16.47,1.2,99,Lorem ipsum dolor sit amet\r\n";
  EXPECT_FALSE(HoldsMavlinkFrames(text));
  // Latin-1 text is full of 0xFE and 0xFD bytes (\xFE is the thorn, \xFD y with an acute).
  std::string latin1;
  while (latin1.size() < 70000)
    latin1 +=
        "\xDE"
        "\xFE"
        "r \xFE"
        "a\xF0 \xFD"
        "r \xED \xFE"
        "essu \xE1"
        "ri. ";
  EXPECT_FALSE(HoldsMavlinkFrames(latin1));
}

TEST(DetectFormat, CloserLookFindsQuietAndVersion1Logs) {
  // A log whose head holds no frame at all, and one of version 1 frames only.
  const std::string quiet = std::string(3000, '\0') + Flight(false);
  EXPECT_EQ(DetectFormat(quiet), LogFormat::kMavlink);
  EXPECT_EQ(DetectFormat(Flight(true)), LogFormat::kMavlink);
  // The head decides first: a legacy header wins over frames further on.
  EXPECT_EQ(DetectFormat(",fsk_rssi,voltage,current," + std::string(2048, ' ') + Flight(true)),
            LogFormat::kLegacyCsv);
  // Damaged logs stay unknown.
  std::string broken = Flight(true);
  for (std::size_t at = 0; at + 3 < broken.size(); ++at)
    if (broken[at] == '\xFE') broken[at + 3] = static_cast<char>(broken[at + 3] ^ 0x40);
  EXPECT_EQ(DetectFormat(broken), LogFormat::kUnknown);
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    loggen::Random random(seed);
    std::string bytes(70000, '\0');
    for (char& c : bytes) c = static_cast<char>(random.Next());
    EXPECT_EQ(DetectFormat(bytes), LogFormat::kUnknown) << seed;
  }
}

TEST(DetectFormat, QuietLogIsReadFromItsFirstFrame) {
  const std::string quiet = std::string(3000, '\0') + Flight(false) + std::string(300, '\0');
  const ReaderRun w = AnalyseTlog(quiet);
  EXPECT_EQ(Ys(w.result.chart.voltage).size(), 40u);
  EXPECT_EQ(w.result.protocol[kCellsLine], "Number cells:    4S (estimated)");
}

}  // namespace
}  // namespace zelvana::testing
