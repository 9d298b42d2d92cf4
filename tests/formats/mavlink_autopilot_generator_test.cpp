// Generated logs as ArduPilot and other autopilots write them: valid records, the examples in
// examples/, and the protocols the reader gives for them, clean and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analyse_file.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "formats/mavlink.h"
#include "mavlink_tlog_builder.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::testing {
namespace {

using loggen::MavlinkLogOptions;

std::string ReadFile(const std::filesystem::path& path) {
  // Logs are binary data, so no byte may be translated on reading.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

MavlinkLogOptions ArduPilotFlight(int cells = 4) {
  MavlinkLogOptions o;
  // The style comes first, so the fields set below, and those a test sets on the returned options,
  // win over whatever it put there.
  loggen::ArduPilotStyle(o);
  o.mavType = 2;
  o.cells = cells;
  o.flightSeconds = 300;
  o.attitudeHz = 4;
  return o;
}

// What a strict record-by-record walk finds: every frame checked, per message id.
struct Records {
  int v1 = 0, v2 = 0;
  std::vector<std::string> heartbeats, batteries;  // payloads of the autopilot's
  int extendedSysStates = 0;
};

// Each record is an 8-byte time stamp followed by one frame, and the frame's size leads to the
// next record. After a frame that is not valid there is no reliable next position, so the walk
// fails the test and returns what it has counted so far.
Records WalkRecords(const std::string& log) {
  Records records;
  std::size_t at = 0;
  while (at < log.size()) {
    at += 8;  // the time stamp
    MavFrame frame;
    const MavCheck check = CheckMavFrame(log, at, frame);
    EXPECT_EQ(check, MavCheck::kValid) << "record at " << at - 8;
    if (check != MavCheck::kValid) break;
    (frame.VersionOne() ? records.v1 : records.v2)++;
    // The payload starts right after the header and is copied, so the strings outlive the frame
    // and the log.
    const std::string payload(reinterpret_cast<const char*>(frame.bytes + frame.header),
                              frame.length);
    // Message 0 is the heartbeat. Component 1 is the autopilot; heartbeats of other components are
    // left out, so the test can count one per second.
    if (frame.MessageId() == 0 && frame.ComponentId() == 1) records.heartbeats.push_back(payload);
    if (frame.MessageId() == 147) records.batteries.push_back(payload);
    if (frame.MessageId() == 245) ++records.extendedSysStates;
    at += MavFrameSize(frame);
  }
  return records;
}

std::vector<std::string> Protocol(const MavlinkLogOptions& o) {
  // Up to the pack-health block: its charge figure moves with every sample a damage drops.
  return testing::WithoutPackHealth(AnalyseTlog(loggen::GenerateMavlinkLog(o)).result.protocol);
}

TEST(MavlinkExamples, AreTheGeneratorsOutputAndRecognised) {
  for (const loggen::MavlinkExample& example : loggen::MavlinkExamples()) {
    const auto file = std::filesystem::path(ZELVANA_EXAMPLES_DIR) / example.name;
    const std::string log = loggen::GenerateMavlinkLog(example.options);
    // Regenerate with: gen-mavlink examples examples
    EXPECT_TRUE(ReadFile(file) == log) << file << " differs from the generator's output";
    EXPECT_GT(log.size(), static_cast<std::size_t>(kMinLogSize)) << example.name;
    EXPECT_LT(log.size(), 1u << 20) << example.name;
    LogBuffer buffer(log);
    EXPECT_EQ(DetectFormat(buffer.View()), LogFormat::kMavlink) << example.name;
    // The version 1 log is recognised by the closer look only.
    const auto startBytes = std::count(log.begin(), log.begin() + kHeadSize, '\xFD');
    // 0xFD is the start byte of a version 2 frame. A version 2 example must have more than 20 of
    // them in its first kHeadSize bytes, a version 1 example at most 20.
    EXPECT_EQ(startBytes > 20, !example.options.v1Only) << example.name;
  }
}

TEST(GenerateMavlinkLog, ArduPilotStyleRecords) {
  for (const bool v1 : {false, true}) {
    MavlinkLogOptions o = ArduPilotFlight();
    o.v1Only = v1;
    const Records records = WalkRecords(loggen::GenerateMavlinkLog(o));
    // A log holds frames of one version only: the chosen one must occur and the other must not.
    EXPECT_EQ(records.v1 > 0, v1);
    EXPECT_EQ(records.v2 > 0, !v1);
    EXPECT_EQ(records.extendedSysStates, 0);
    // One heartbeat for each of the 300 seconds; the armed count below is in seconds only because
    // of this.
    ASSERT_EQ(records.heartbeats.size(), 300u);
    // ArduPilot, armed from shortly before take-off (60 s) to shortly after landing (255 s).
    int armed = 0;
    for (const std::string& hb : records.heartbeats) {
      // Byte 5 of the heartbeat payload is the autopilot field, where 3 stands for ArduPilot. Byte
      // 6 is the base mode, whose top bit, 0x80, says that the vehicle is armed.
      EXPECT_EQ(hb[5], 3);
      armed += (static_cast<unsigned char>(hb[6]) & 0x80) != 0;
    }
    // Armed from 8 s before take-off to 4 s after landing: 259 - 52 = 207 heartbeats.
    EXPECT_EQ(armed, 255 + 4 - (60 - 8));
    // The pack voltage in slot 0, the other slots unused.
    ASSERT_FALSE(records.batteries.empty());
    const std::string& first = records.batteries.front();
    const auto slot = [&](int i) {
      // The ten slots are little-endian 16-bit values from byte 10 on, in millivolts: bytes 0xD8
      // 0x40 give 216 + 64 * 256 = 16600. Without the casts, a signed char of 0x80 or more would
      // be extended with one bits and spoil the sum.
      return static_cast<unsigned char>(first[10 + 2 * i]) |
             static_cast<unsigned char>(first[11 + 2 * i]) << 8;
    };
    EXPECT_GT(slot(0), 16600);
    EXPECT_LT(slot(0), 16800);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(slot(i), 0xFFFF) << i;
  }
}

TEST(GenerateMavlinkLog, ArduPilotStyleProtocols) {
  struct Case {
    int cells;
    bool packTotal;
    std::string cellsLine, minimum;
  };
  const std::vector<Case> cases = {
      {3, true, "3S (estimated)", "10.7V"},
      {4, true, "4S (estimated)", "14.2V"},
      {6, true, "6S (estimated)", "21.4V"},
      {12, true, "12S (estimated)", "42.7V"},
      {16, true, "16S (estimated)", "57.0V"},  // 66.9 V at first: spills into slot 1
      {14, false, "14S", "49.8V"},             // cells 11 to 14 in voltages_ext
  };
  for (const Case& c : cases) {
    MavlinkLogOptions o = ArduPilotFlight(c.cells);
    // Overrides the style's setting. With a pack total the reader has to estimate the cell count;
    // with single cell voltages, as in the 14-cell case, it counts them and the line carries no
    // "(estimated)".
    o.packTotal = c.packTotal;
    o.flightSeconds = 600;
    const std::vector<std::string> protocol = Protocol(o);
    // An ASSERT, since the lines below index the protocol up to 8.
    ASSERT_EQ(protocol.size(), 10u) << c.cells;
    EXPECT_EQ(protocol[1], "Vehicle type:    QuadRotor (ArduPilot)");
    EXPECT_EQ(protocol[2], "Number cells:    " + c.cellsLine) << c.cells;
    EXPECT_EQ(protocol[6], "Minimum voltage: " + c.minimum) << c.cells;
    EXPECT_EQ(protocol[7], "Flight time:     08:59min") << c.cells;
    EXPECT_EQ(protocol[8], "Battery quality: Needs observation") << c.cells;
  }
}

TEST(GenerateMavlinkLog, PerCellLogsOfOtherCountsHaveNoHighVoltageNote) {
  // Samples before the first cell voltages count with the cells the log gives, not with 4.
  for (const int cells : {3, 6, 8}) {
    MavlinkLogOptions o;
    o.cells = cells;
    o.flightSeconds = 600;
    const std::vector<std::string> protocol = Protocol(o);
    EXPECT_EQ(protocol[2], "Number cells:    " + std::to_string(cells) + "S");
    // std::count compares whole lines, blanks included, so this text has to follow any change of
    // the note's wording or padding.
    EXPECT_EQ(std::count(protocol.begin(), protocol.end(), "                 HV-LiPo"), 0);
  }
}

TEST(GenerateMavlinkLog, DamagedArduPilotStyleLogsGiveTheSameProtocol) {
  for (const bool v1 : {false, true}) {
    MavlinkLogOptions clean = ArduPilotFlight();
    clean.v1Only = v1;
    clean.reboots = 1;
    const std::vector<std::string> expected = Protocol(clean);
    // Makes sure the undamaged log gives a full reading, so that the comparisons below do not
    // merely match two failures.
    ASSERT_EQ(expected[2], "Number cells:    4S (estimated)");
    for (const std::uint64_t seed : {1, 2, 3}) {
      MavlinkLogOptions o = clean;
      o.seed = seed;
      o.zeroRuns = o.junk = o.cutLastRecord = true;
      // The clean twin takes the same seed, so that the damage is the only difference between the
      // two logs. Comparing with the protocol of the default seed would mix in whatever the seed
      // itself changes.
      MavlinkLogOptions same = clean;
      same.seed = seed;
      EXPECT_EQ(Protocol(o), Protocol(same)) << "v1 " << v1 << ", seed " << seed;
    }
  }
}

TEST(GenerateMavlinkLog, Version1LogGivesTheProtocolOfItsVersion2Twin) {
  MavlinkLogOptions o = ArduPilotFlight();
  o.reboots = 1;
  const std::vector<std::string> v2 = Protocol(o);
  // Only the frame version changes; seed, reboot and flight stay the same, so the protocols have
  // to match line for line.
  o.v1Only = true;
  EXPECT_EQ(Protocol(o), v2);
}

TEST(GenerateMavlinkLog, PackTotalSlotsSpillOver65534) {
  struct Case {
    std::uint32_t packMv;
    std::vector<std::uint16_t> slots;
  };
  // A slot holds at most 65534, as 65535 (0xFFFF) marks an unused one. So 65535 mV becomes 65534 +
  // 1, and 140000 mV fills two slots and leaves 140000 - 2 * 65534 = 8932 for the third.
  const std::vector<Case> cases = {
      {16600, {16600}},
      {65534, {65534}},
      {65535, {65534, 1}},
      {77534, {65534, 12000}},
      {140000, {65534, 65534, 8932}},
  };
  for (const Case& c : cases) {
    // Left uninitialised: PackTotalSlots has to write all ten, with 0xFFFF in those past the count
    // it returns.
    std::uint16_t slots[10];
    const int used = loggen::PackTotalSlots(c.packMv, slots);
    // An ASSERT, because the loop below indexes c.slots up to this count.
    ASSERT_EQ(used, static_cast<int>(c.slots.size())) << c.packMv;
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(slots[i], i < used ? c.slots[static_cast<std::size_t>(i)] : 0xFFFF) << c.packMv;
  }
}

}  // namespace
}  // namespace zelvana::testing
