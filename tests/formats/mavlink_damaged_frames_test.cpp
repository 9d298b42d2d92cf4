// MAVLink frames damaged on their way or on the card: a frame of a message the reader reads
// whose checksum does not hold is passed by, counted and noted; clean logs read as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "formats/mavlink.h"
#include "mavlink_tlog_builder.h"

namespace zelvana::testing {
namespace {

constexpr const char* kNotePrefix = "                 Note: ";

std::string ReadExample(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZELVANA_EXAMPLES_DIR) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ReaderRun Analyse(const std::string& log) {
  ReaderRun run;
  const LogBuffer buffer(log);
  ReadLog(run, buffer.View(), LogFormat::kMavlink);
  return run;
}

std::vector<std::string> NotesOf(const ReaderRun& run) {
  std::vector<std::string> notes;
  for (const std::string& line : run.result.protocol)
    if (line.find("damaged frames skipped") != std::string::npos) notes.push_back(line);
  return notes;
}

std::string Note(std::size_t count) {
  return kNotePrefix + std::to_string(count) + " damaged frames skipped.";
}

// The bytes of the frames whose damage the checksum shows: from the length byte through the
// checksum, the message id left out (a frame whose id a flip changes is another message's, and
// one the reader does not read is passed by unread). Each byte's frame is one the reader reads.
std::vector<bool> CheckedBytes(const std::string& log) {
  std::vector<bool> checked(log.size(), false);
  std::size_t at = 0;
  while (at + 8 < log.size()) {
    at += 8;  // the record's time stamp
    MavFrame frame;
    const MavCheck check = CheckMavFrame(log, at, frame);
    EXPECT_NE(check, MavCheck::kBroken) << "record at " << at - 8;
    if (check == MavCheck::kBroken) break;
    const std::size_t size = MavFrameSize(frame);
    // Frames near the end lie past where the walk stops.
    if (MavReadCrcExtra(frame.MessageId()) >= 0 && at + 300 < log.size()) {
      const std::size_t idBegin = frame.VersionOne() ? 5 : 7;
      const std::size_t idEnd = frame.VersionOne() ? 6 : 10;
      for (std::size_t i = 1; i < frame.header + frame.length + 2; ++i)
        if (i < idBegin || i >= idEnd) checked[at + i] = true;
    }
    at += size;
  }
  return checked;
}

// The records' time stamps: bytes no reader looks at.
std::vector<bool> TimeStampBytes(const std::string& log) {
  std::vector<bool> stamps(log.size(), false);
  std::size_t at = 0;
  while (at + 8 < log.size()) {
    for (std::size_t i = 0; i < 8; ++i) stamps[at + i] = true;
    at += 8;
    MavFrame frame;
    if (CheckMavFrame(log, at, frame) == MavCheck::kBroken) break;
    at += MavFrameSize(frame);
  }
  return stamps;
}

// The checksum holds for frames of every length, as the generator's byte-by-byte checksum
// makes them, and a flipped bit anywhere between start byte and checksum breaks it.
TEST(MavlinkDamagedFrames, ChecksumOfEveryFrameLength) {
  for (std::size_t length = 0; length <= 255; ++length) {
    std::string payload;
    for (std::size_t i = 0; i < length; ++i)
      payload += static_cast<char>((i * 37 + length * 11 + 5) & 0xFF);
    for (const bool v1 : {false, true}) {
      const std::string frame =
          v1 ? loggen::MavFrameV1(30, payload, 7) : loggen::MavFrameV2(30, payload, 7, 1, 1, false);
      const std::string log = frame + std::string(8, '\0');
      MavFrame read;
      ASSERT_EQ(CheckMavFrame(log, 0, read), MavCheck::kValid) << length << (v1 ? " v1" : "");
      EXPECT_FALSE(MavFrameDamaged(read));
      for (std::size_t at = 1; at < frame.size(); at += 1 + length / 16) {
        std::string damaged = log;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        MavFrame broken;
        const MavCheck check = CheckMavFrame(damaged, 0, broken);
        if (check == MavCheck::kValid) {
          ADD_FAILURE() << "length " << length << " byte " << at;
          break;
        }
      }
    }
  }
}

const char* const kExamples[] = {"mavlink_h520_flight.tlog", "mavlink_ardupilot_flight.tlog",
                                 "mavlink_v1_flight.tlog"};

TEST(MavlinkDamagedFrames, CleanExamplesHaveNone) {
  for (const char* name : kExamples) {
    const std::string log = ReadExample(name);
    ASSERT_GT(log.size(), 100000u) << name;
    MavFrameWalk walk(log, IsVersionOneLog(log));
    MavFrame frame;
    std::size_t frames = 0;
    while (walk.Next(frame)) ++frames;
    EXPECT_GT(frames, 1000u) << name;
    EXPECT_EQ(walk.DamagedFrames(), 0u) << name;
    EXPECT_TRUE(NotesOf(Analyse(log)).empty()) << name;
  }
}

// Single flipped bits all over the examples: a damaged frame of a read message is noted and its
// wrong values stay out, so no flight outlasts its segment; a flip in a time stamp changes
// nothing.
TEST(MavlinkDamagedFrames, SingleBitFlipsInTheExamples) {
  for (const char* name : kExamples) {
    SCOPED_TRACE(name);
    const std::string log = ReadExample(name);
    const ReaderRun clean = Analyse(log);
    const std::vector<bool> checked = CheckedBytes(log);
    const std::vector<bool> stamps = TimeStampBytes(log);
    int inChecked = 0, inStamps = 0;
    for (std::uint64_t i = 0; i < 120; ++i) {
      const std::size_t at = static_cast<std::size_t>((i * 2654435761u + 977) % log.size());
      const int bit = static_cast<int>(i * 3 % 8);
      std::string damaged = log;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      const ReaderRun run = Analyse(damaged);
      const std::string where = "byte " + std::to_string(at) + " bit " + std::to_string(bit);
      for (const FlightRecord& f : run.result.flights) {
        if (std::isnan(f.flightSeconds)) continue;
        ASSERT_FALSE(std::isnan(f.begin)) << where;
        ASSERT_FALSE(std::isnan(f.end)) << where;
        EXPECT_GE(f.flightSeconds, 0.0) << where;
        EXPECT_LE(f.flightSeconds, (f.end - f.begin) * 86400.0 + 2.0) << where;
      }
      const std::vector<std::string> notes = NotesOf(run);
      if (checked[at]) {
        ++inChecked;
        EXPECT_EQ(notes, std::vector<std::string>{Note(1)}) << where;
      } else if (stamps[at]) {
        ++inStamps;
        EXPECT_EQ(run.result.protocol, clean.result.protocol) << where;
      }
      EXPECT_LE(notes.size(), 1u) << where;
    }
    // Most flips hit a frame of a message the reader reads, some a time stamp.
    EXPECT_GT(inChecked, 40) << name;
    EXPECT_GT(inStamps, 3) << name;
  }
}

// A small log of version 2 (or 1) frames: the pack's voltage from SYS_STATUS, the times from
// ATTITUDE.
TlogBuilder SmallLog(int samples, bool v1 = false) {
  TlogBuilder log;
  const auto add = [&log, v1](std::uint32_t id, const std::string& payload) {
    if (v1)
      log.v1(static_cast<std::uint8_t>(id), payload);
    else
      log.frame(id, payload);
  };
  add(loggen::kMavHeartbeat, loggen::HeartbeatPayload(2));
  for (int i = 0; i < samples; ++i) {
    add(loggen::kMavAttitude, loggen::AttitudePayload(static_cast<std::uint32_t>(1000 + 1000 * i)));
    add(loggen::kMavSysStatus,
        loggen::SysStatusPayload(static_cast<std::uint16_t>(16000 - 10 * i), 80));
  }
  return log;
}

// One frame of each message the reader reads, damaged: it is passed by and counted, the frames
// around it are read, and the note stands after the end time.
TEST(MavlinkDamagedFrames, EachReadMessageIsCheckedAndCounted) {
  struct Case {
    const char* what;
    std::uint32_t id;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {"HEARTBEAT", loggen::kMavHeartbeat, loggen::HeartbeatPayload(2)},
      {"SYS_STATUS", loggen::kMavSysStatus, loggen::SysStatusPayload(9000, 50)},
      {"SYSTEM_TIME", loggen::kMavSystemTime, loggen::SystemTimePayload(1618740900000000, 1)},
      {"ATTITUDE", loggen::kMavAttitude, loggen::AttitudePayload(900000, 0, 0, 0)},
      {"LOCAL_POSITION_NED", loggen::kMavLocalPositionNed,
       loggen::LocalPositionPayload(900000, 1, 2, 3)},
      {"GLOBAL_POSITION_INT", loggen::kMavGlobalPositionInt,
       loggen::GlobalPositionPayload(900000, 1, 2, 3, 4)},
      {"BATTERY_STATUS", loggen::kMavBatteryStatus,
       loggen::BatteryStatusPayload({3000, 3000, 3000, 3000}, 10)},
      {"EXTENDED_SYS_STATE", loggen::kMavExtendedSysState, loggen::ExtendedSysStatePayload(2)},
      {"PARAM_VALUE", loggen::kMavParamValue, loggen::ParamValuePayload("BATT_CAPACITY", 9999)},
  };
  for (const Case& c : cases) {
    for (const bool v1 : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (v1 ? " (version 1)" : ""));
      const ReaderRun clean = Analyse(SmallLog(30, v1).log());
      ASSERT_TRUE(NotesOf(clean).empty());
      TlogBuilder log = SmallLog(15, v1);
      const std::size_t at = log.bytes().size() + 8;  // the damaged frame's start byte
      if (v1)
        log.v1(static_cast<std::uint8_t>(c.id), c.payload);
      else
        log.frame(c.id, c.payload);
      std::string bytes = log.bytes();
      // A flipped bit in the last byte of the payload (or the sequence number, for a payload
      // the sender trimmed to nothing).
      const std::size_t header = v1 ? 6 : 10;
      const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
      const std::size_t flip = length > 0 ? at + header + length - 1 : at + (v1 ? 2 : 4);
      bytes[flip] = static_cast<char>(bytes[flip] ^ 0x10);
      TlogBuilder rest = SmallLog(30, v1);
      // The rest of the flight after the damaged record, its times going on.
      const std::string tail = rest.bytes();
      std::size_t restAt = 0;
      for (int records = 0; records < 1 + 2 * 15; ++records) {
        MavFrame frame;
        restAt += 8;
        ASSERT_NE(CheckMavFrame(tail, restAt, frame), MavCheck::kBroken);
        restAt += MavFrameSize(frame);
      }
      const std::string damagedLog = bytes + tail.substr(restAt) + std::string(300, '\0');
      const ReaderRun run = Analyse(damagedLog);
      ASSERT_EQ(NotesOf(run), std::vector<std::string>{Note(1)});
      // The note follows the end time; the rest reads as the clean log.
      const auto note = std::find(run.result.protocol.begin(), run.result.protocol.end(), Note(1));
      ASSERT_NE(note, run.result.protocol.begin());
      EXPECT_EQ(note[-1].rfind("End time:", 0), 0u) << note[-1];
      std::vector<std::string> withoutNote = run.result.protocol;
      withoutNote.erase(withoutNote.begin() + (note - run.result.protocol.begin()));
      EXPECT_EQ(withoutNote, clean.result.protocol);
      EXPECT_EQ(run.result.chart.voltage.points.size(), clean.result.chart.voltage.points.size());
    }
  }
}

// Every damaged frame counts; a log that ends inside a frame has no damaged frame for it.
TEST(MavlinkDamagedFrames, CountsEveryDamagedFrame) {
  TlogBuilder log = SmallLog(40);
  std::string bytes = log.log();
  // Flip a payload bit of the 5th, 10th, ... SYS_STATUS frame.
  std::size_t at = 0;
  int sysStatus = 0, flipped = 0;
  while (at + 8 < log.bytes().size()) {
    at += 8;
    MavFrame frame;
    ASSERT_EQ(CheckMavFrame(bytes, at, frame), MavCheck::kValid);
    if (frame.MessageId() == loggen::kMavSysStatus && ++sysStatus % 5 == 0) {
      bytes[at + 10 + 14] = static_cast<char>(bytes[at + 10 + 14] ^ 0x01);  // voltage
      ++flipped;
    }
    at += MavFrameSize(frame);
  }
  ASSERT_EQ(flipped, 8);
  EXPECT_EQ(NotesOf(Analyse(bytes)), std::vector<std::string>{Note(8)});
  // A log cut inside its last frame: nothing damaged.
  EXPECT_TRUE(NotesOf(Analyse(log.bytes().substr(0, log.bytes().size() - 3))).empty());
}

}  // namespace
}  // namespace zelvana::testing
