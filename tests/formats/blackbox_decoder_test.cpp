// The blackbox decoder on logs built in code: every field packing from known bytes, every
// predictor, the intervals of logged iterations, whole generated logs of each firmware read back
// to the generator's values, several logs in one file, and damaged, cut and absurd logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "formats/blackbox_decoder.h"
#include "tools/loggen/blackbox.h"
#include "tools/loggen/random.h"

namespace zelvana::testing {
namespace {

using loggen::BlackboxFieldSpec;
using loggen::BlackboxFirmware;
using loggen::BlackboxLogLayout;
using loggen::BlackboxLogOptions;
using loggen::BlackboxLogWriter;
using loggen::BlackboxTruthLog;

struct Frame {
  char kind;
  std::vector<std::int32_t> raw;
};

// Keeps every callback.
struct Recorder : BlackboxVisitor {
  std::vector<std::size_t> starts;
  std::vector<Frame> main, slow, gps, home;
  std::vector<BlackboxEvent> events;
  std::vector<BlackboxHeader> headers;
  std::vector<BlackboxLogInfo> ends;

  void OnLogStart(std::size_t index, std::size_t) override { starts.push_back(index); }
  void OnHeaderEnd(const BlackboxHeader& h) override { headers.push_back(h); }
  static Frame Copy(const BlackboxFrame& f) {
    return {f.kind, std::vector<std::int32_t>(f.raw.begin(), f.raw.end())};
  }
  void OnMainFrame(const BlackboxFrame& f) override { main.push_back(Copy(f)); }
  void OnSlowFrame(const BlackboxFrame& f) override { slow.push_back(Copy(f)); }
  void OnGpsFrame(const BlackboxFrame& f) override { gps.push_back(Copy(f)); }
  void OnGpsHomeFrame(const BlackboxFrame& f) override { home.push_back(Copy(f)); }
  void OnEvent(const BlackboxEvent& e) override { events.push_back(e); }
  void OnLogEnd(const BlackboxLogInfo& info) override { ends.push_back(info); }
};

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// A header of main fields f0, f1, ... with these encodings (predictor 0), for I frames.
std::string HeaderOf(const std::vector<int>& encodings, int dataVersion, bool isSigned = true) {
  std::string n;
  for (std::size_t i = 0; i < encodings.size(); ++i) n += (i ? ",f" : "f") + std::to_string(i);
  const std::vector<int> zeros(encodings.size(), 0), sign(encodings.size(), isSigned ? 1 : 0);
  return std::string(kBlackboxLogStart) +
         " by test\nH Data version:" + std::to_string(dataVersion) +
         "\nH I interval:1\nH Field I name:" + n + "\nH Field I signed:" + Join(sign) +
         "\nH Field I predictor:" + Join(zeros) + "\nH Field I encoding:" + Join(encodings) +
         "\nH Field P predictor:" + Join(zeros) + "\nH Field P encoding:" + Join(encodings) + "\n";
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct PackingCase {
  const char* name;
  int encoding;
  int dataVersion;
  std::vector<std::int32_t> values;
  std::string bytes;
};

TEST(BlackboxDecoder, EveryPackingDecodesKnownBytesAndTheWriterWritesThem) {
  const std::vector<PackingCase> cases{
      {"unsigned vb 0", 1, 2, {0}, Bytes({0x00})},
      {"unsigned vb 127", 1, 2, {127}, Bytes({0x7F})},
      {"unsigned vb 128", 1, 2, {128}, Bytes({0x80, 0x01})},
      {"unsigned vb 300", 1, 2, {300}, Bytes({0xAC, 0x02})},
      {"unsigned vb max", 1, 2, {-1}, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"signed vb -1", 0, 2, {-1}, Bytes({0x01})},
      {"signed vb 1", 0, 2, {1}, Bytes({0x02})},
      {"signed vb -64", 0, 2, {-64}, Bytes({0x7F})},
      {"signed vb 64", 0, 2, {64}, Bytes({0x80, 0x01})},
      {"signed vb min", 0, 2, {INT32_MIN}, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"neg 14 bit -5", 3, 2, {-5}, Bytes({0x05})},
      {"neg 14 bit 100", 3, 2, {100}, Bytes({0x9C, 0x7F})},
      {"tag8_8svb three", 6, 2, {0, 5, -1}, Bytes({0x06, 0x0A, 0x01})},
      {"tag8_8svb one, no tag", 6, 2, {7}, Bytes({0x0E})},
      {"tag8_8svb eight zero", 6, 2, {0, 0, 0, 0, 0, 0, 0, 0}, Bytes({0x00})},
      {"tag8_8svb eight", 6, 2, {1, 0, 0, 0, 0, 0, 0, 200}, Bytes({0x81, 0x02, 0x90, 0x03})},
      {"tag2_3s32 2 bit", 7, 2, {1, -2, 0}, Bytes({0x18})},
      {"tag2_3s32 4 bit", 7, 2, {7, -8, 3}, Bytes({0x47, 0x83})},
      {"tag2_3s32 6 bit", 7, 2, {31, -32, 0}, Bytes({0x9F, 0x20, 0x00})},
      {"tag2_3s32 8/16/24 bit",
       7,
       2,
       {100, -1000, 70000},
       Bytes({0xE4, 0x64, 0x18, 0xFC, 0x70, 0x11, 0x01})},
      {"tag2_3s32 32 bit",
       7,
       2,
       {0, 0, INT32_MIN},
       Bytes({0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80})},
      // Tag2_3SVariable: the bytes the flight controller's own encoder tests expect.
      {"tag2_3svariable 2 bit", 10, 2, {-2, -2, -2}, Bytes({0x2A})},
      {"tag2_3svariable 5-5-4 bit", 10, 2, {15, 15, 7}, Bytes({0x5E, 0xF7})},
      {"tag2_3svariable 5-5-4 bit low", 10, 2, {-16, -16, -8}, Bytes({0x61, 0x08})},
      {"tag2_3svariable 5-5-4 bit mixed", 10, 2, {7, 8, 5}, Bytes({0x4E, 0x85})},
      {"tag2_3svariable 8-7-7 bit", 10, 2, {127, 63, 63}, Bytes({0x9F, 0xDF, 0xBF})},
      {"tag2_3svariable 8-7-7 bit low", 10, 2, {-128, -64, -64}, Bytes({0xA0, 0x20, 0x40})},
      {"tag2_3svariable 8/16/24 bit",
       10,
       2,
       {100, -1000, 70000},
       Bytes({0xE4, 0x64, 0x18, 0xFC, 0x70, 0x11, 0x01})},
      {"tag8_4s16 v2", 8, 2, {0, 3, -100, 1000}, Bytes({0xE4, 0x39, 0xC0, 0x3E, 0x80})},
      {"tag8_4s16 v2 aligned 16", 8, 2, {-2, -300, 0, 0}, Bytes({0x0D, 0xEF, 0xED, 0x40})},
      {"tag8_4s16 v2 zeros", 8, 2, {0, 0, 0, 0}, Bytes({0x00})},
      {"tag8_4s16 v1", 8, 1, {2, -3, 0, 300}, Bytes({0xC1, 0xD2, 0x2C, 0x01})},
      {"tag8_4s16 v1 lone nibble as byte", 8, 1, {0, 0, 5, -200}, Bytes({0xE0, 0x05, 0x38, 0xFF})},
      {"null", 9, 2, {0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer's packing.
    std::string written;
    switch (c.encoding) {
      case 0:
        loggen::BlackboxPutSignedVb(written, c.values[0]);
        break;
      case 1:
        loggen::BlackboxPutUnsignedVb(written, static_cast<std::uint32_t>(c.values[0]));
        break;
      case 3:
        loggen::BlackboxPutNeg14Bit(written, c.values[0]);
        break;
      case 6:
        loggen::BlackboxPutTag8_8Svb(written, c.values.data(), static_cast<int>(c.values.size()));
        break;
      case 7:
        loggen::BlackboxPutTag2_3S32(written, c.values.data());
        break;
      case 8:
        loggen::BlackboxPutTag8_4S16(written, c.values.data(), c.dataVersion);
        break;
      case 10:
        loggen::BlackboxPutTag2_3SVariable(written, c.values.data());
        break;
      default:
        break;
    }
    EXPECT_EQ(written, c.bytes);
    // The decoder on the known bytes, followed by a second frame so the first must end exactly.
    const std::vector<int> encodings(c.values.size(), c.encoding);
    const std::string log = HeaderOf(encodings, c.dataVersion) + "I" + c.bytes + "I" + c.bytes;
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(log, r);
    ASSERT_EQ(info.logs.size(), 1u);
    EXPECT_EQ(info.logs[0].damagedFrames, 0u);
    ASSERT_EQ(r.main.size(), 2u);
    EXPECT_EQ(r.main[0].raw, c.values);
    EXPECT_EQ(r.main[1].raw, c.values);
  }
}

TEST(BlackboxDecoder, RandomValuesOfEveryPackingComeBack) {
  struct Range {
    int encoding, dataVersion, bits;
  };
  const std::vector<Range> ranges{{0, 2, 32}, {1, 2, 32},  {3, 2, 13}, {6, 2, 32},
                                  {7, 2, 32}, {10, 2, 32}, {8, 2, 16}, {8, 1, 16}};
  loggen::Random random(5);
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.encoding * 10 + range.dataVersion);
    BlackboxLogLayout layout;
    layout.dataVersion = range.dataVersion;
    layout.iInterval = 1;
    for (int i = 0; i < 8; ++i)
      layout.main.push_back(
          BlackboxFieldSpec{"f" + std::to_string(i), true, 0, range.encoding, 0, range.encoding});
    BlackboxLogWriter w(layout);
    std::vector<std::vector<std::int32_t>> sent;
    for (int frame = 0; frame < 400; ++frame) {
      std::vector<std::int32_t> v(8);
      for (auto& x : v) {
        const int bits = 1 + random.Below(range.bits);  // magnitudes of every size
        const std::int64_t span = std::int64_t{1} << (bits - 1);
        x = static_cast<std::int32_t>(
            random.Below(3) == 0 ? 0
                                 : -span + static_cast<std::int64_t>(random.Next() % (2 * span)));
      }
      w.Main(true, v);
      sent.push_back(v);
    }
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(w.bytes(), r);
    EXPECT_EQ(info.logs.at(0).damagedFrames, 0u);
    ASSERT_EQ(r.main.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(r.main[i].raw, sent[i]) << i;
  }
}

// Frames built by hand: what each predictor adds, and which iterations a 'P' frame skips.
TEST(BlackboxDecoder, PredictorsAddWhatTheyPredict) {
  struct Case {
    const char* name;
    int iPredictor, pPredictor;
    bool isSigned;
    std::int32_t intraValue;               // the field's value in the 'I' frame
    std::vector<std::int32_t> pResiduals;  // what two 'P' frames carry
    std::vector<std::int32_t> expected;    // the field in the 'I' and both 'P' frames
  };
  // Fields: loopIteration (P: increment, null), motor[0] (I: minmotor), x under test. The header
  // logs every 4th iteration (I interval 16, P 1/4): 'P' frames at 4 and 8.
  const std::vector<Case> cases{
      {"zero", 0, 0, true, -7, {3, -4}, {-7, 3, -4}},
      {"previous", 0, 1, true, 100, {5, -10}, {100, 105, 95}},
      {"straight line", 0, 2, true, 100, {10, 0}, {100, 110, 120}},
      {"average of two", 0, 3, true, 100, {10, 0}, {100, 110, 105}},
      {"average of two, negative", 0, 3, true, -101, {0, 0}, {-101, -101, -101}},
      {"average of two, halves toward zero", 0, 3, true, -100, {-1, 0}, {-100, -101, -100}},
      {"average of two, unsigned", 0, 3, false, -2, {2, 0}, {-2, 0, INT32_MAX}},
      {"minthrottle", 4, 4, false, 30, {1, 2}, {1100, 1071, 1072}},
      {"motor[0]", 5, 5, false, 7, {-3, 0}, {57, 37, 43}},
      {"1500", 8, 8, true, -20, {20, 0}, {1480, 1520, 1500}},
      {"vbatref", 9, 9, false, -50, {-1, 2}, {1630, 1679, 1682}},
      {"minmotor", 11, 11, false, 2, {3, 4}, {50, 51, 52}},
      {"increment", 6, 6, false, 0, {0, 0}, {1, 5, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header =
        std::string(kBlackboxLogStart) +
        "\nH Data version:2\nH I interval:16\nH P interval:1/4\n"
        "H Field I name:loopIteration,motor[0],x\n"
        "H Field I signed:0,0," +
        (c.isSigned ? "1" : "0") + "\nH Field I predictor:0,11," + std::to_string(c.iPredictor) +
        "\nH Field I encoding:1,1,0\nH Field P predictor:6,1," + std::to_string(c.pPredictor) +
        "\nH Field P encoding:9,0,0\nH minthrottle:1070\n"
        "H motorOutput:48,2047\nH vbatref:1680\n";
    std::string log = header + "I";
    loggen::BlackboxPutUnsignedVb(log, 0);
    loggen::BlackboxPutUnsignedVb(log, 2);  // motor[0] = 48 + 2
    loggen::BlackboxPutSignedVb(log, c.intraValue);
    log += "P";
    loggen::BlackboxPutSignedVb(log, -10);  // motor[0] = 40
    loggen::BlackboxPutSignedVb(log, c.pResiduals[0]);
    log += "P";
    loggen::BlackboxPutSignedVb(log, 3);  // motor[0] = 43
    loggen::BlackboxPutSignedVb(log, c.pResiduals[1]);
    Recorder r;
    DecodeBlackbox(log, r);
    ASSERT_EQ(r.main.size(), 3u);
    const std::vector<std::int32_t> iterations{0, 4, 8}, motors{50, 40, 43};
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_EQ(r.main[f].raw[0], iterations[f]) << f;
      EXPECT_EQ(r.main[f].raw[1], motors[f]) << f;
      EXPECT_EQ(r.main[f].raw[2], c.expected[f]) << f;
    }
  }
}

TEST(BlackboxDecoder, IntervalsSayWhichIterationsAreLogged) {
  struct Case {
    int iInterval, num, denom;
    std::vector<std::uint32_t> logged;  // of iterations 0..15
  };
  const std::vector<Case> cases{
      {16, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {16, 1, 4, {0, 4, 8, 12}},
      {8, 1, 3, {0, 3, 6, 8, 11, 14}},
      {16, 2, 4, {0, 3, 4, 7, 8, 11, 12, 15}},
      {4, 1, 8, {0, 4, 8, 12}},
  };
  for (const auto& c : cases) {
    BlackboxHeader h;
    h.iInterval = c.iInterval;
    h.pNum = c.num;
    h.pDenom = c.denom;
    std::vector<std::uint32_t> logged;
    for (std::uint32_t i = 0; i < 16; ++i)
      if (BlackboxIterationLogged(h, i)) logged.push_back(i);
    EXPECT_EQ(logged, c.logged) << c.iInterval << " " << c.num << "/" << c.denom;
  }
}

// The iterations skipped after a logged one, counted in steps, are those a walk over every
// iteration counts; and a header with intervals of a million iterations, which would cost a
// million steps per frame walked, counts in a few.
TEST(BlackboxDecoder, SkippedIterationsAreCountedAsAWalkCountsThem) {
  const auto walk = [](const BlackboxHeader& h, std::uint32_t iteration) {
    const auto interval = static_cast<std::uint32_t>(h.iInterval);
    std::uint32_t skipped = 0;
    for (std::uint32_t it = iteration % interval + 1;
         !BlackboxIterationLogged(h, it) && skipped < interval; ++it)
      ++skipped;
    return skipped;
  };
  struct Case {
    int iInterval, num, denom;
  };
  const std::vector<Case> cases{{1, 1, 1},    {16, 1, 1},   {16, 1, 4},  {8, 1, 3},
                                {16, 2, 4},   {4, 1, 8},    {32, 3, 7},  {7, 5, 5},
                                {100, 1, 64}, {64, 1, 128}, {33, 16, 17}};
  for (const Case& c : cases) {
    BlackboxHeader h;
    h.iInterval = c.iInterval;
    h.pNum = c.num;
    h.pDenom = c.denom;
    for (const std::uint32_t iteration :
         {0u, 1u, 2u, 3u, 5u, 15u, 31u, 99u, 4'294'967'295u, 4'294'967'290u})
      EXPECT_EQ(BlackboxIterationsSkippedAfter(h, iteration), walk(h, iteration))
          << c.iInterval << " " << c.num << "/" << c.denom << " after " << iteration;
  }
  BlackboxHeader huge;
  huge.iInterval = 1 << 20;
  huge.pNum = 1;
  huge.pDenom = 1 << 20;
  EXPECT_EQ(BlackboxIterationsSkippedAfter(huge, 0), (1u << 20) - 1);
  EXPECT_EQ(BlackboxIterationsSkippedAfter(huge, 5), (1u << 20) - 6);
}

BlackboxLogOptions Small(BlackboxFirmware firmware, std::uint64_t seed) {
  BlackboxLogOptions o;
  o.firmware = firmware;
  o.pack.seed = seed;
  o.pack.flightSeconds = 30;
  o.pack.groundSeconds = 6;
  o.loopHz = 100;
  o.pDenom = firmware == BlackboxFirmware::kBetaflight3 ? 4 : 2;
  return o;
}

void ExpectLogMatches(const Recorder& r, std::size_t logIndex, std::size_t firstMain,
                      const BlackboxTruthLog& truth) {
  ASSERT_LE(firstMain + truth.frames.size(), r.main.size());
  for (std::size_t i = 0; i < truth.frames.size(); ++i) {
    const Frame& f = r.main[firstMain + i];
    ASSERT_EQ(f.kind, truth.frames[i].intra ? 'I' : 'P') << i;
    ASSERT_EQ(f.raw, truth.frames[i].values) << "log " << logIndex << " frame " << i;
  }
}

TEST(BlackboxDecoder, GeneratedLogsOfEachFirmwareComeBack) {
  for (auto firmware : {BlackboxFirmware::kCleanflight, BlackboxFirmware::kBetaflight3,
                        BlackboxFirmware::kBetaflight4, BlackboxFirmware::kInav}) {
    SCOPED_TRACE(static_cast<int>(firmware));
    for (bool pause : {false, true}) {
      BlackboxLogOptions o = Small(firmware, 11);
      o.pauseAndResume = pause;
      std::vector<BlackboxTruthLog> truth;
      const std::string file = loggen::GenerateBlackboxFile({o}, &truth);
      Recorder r;
      const BlackboxInfo info = DecodeBlackbox(file, r);
      ASSERT_EQ(info.logs.size(), 1u);
      const BlackboxLogInfo& log = info.logs[0];
      EXPECT_EQ(log.damagedFrames, 0u) << log.problem;
      EXPECT_EQ(log.unusableFrames, 0u);
      EXPECT_TRUE(log.problem.empty()) << log.problem;
      EXPECT_FALSE(log.truncated);
      EXPECT_TRUE(log.endOfLog);
      ASSERT_EQ(r.main.size(), truth[0].frames.size());
      ExpectLogMatches(r, 0, 0, truth[0]);
      EXPECT_GT(log.pFrames, log.iFrames);
      ASSERT_EQ(r.slow.size(), truth[0].slowFrames.size());
      for (std::size_t i = 0; i < r.slow.size(); ++i)
        EXPECT_EQ(r.slow[i].raw, truth[0].slowFrames[i]);
      ASSERT_EQ(r.gps.size(), truth[0].gpsFrames.size());
      for (std::size_t i = 0; i < r.gps.size(); ++i) EXPECT_EQ(r.gps[i].raw, truth[0].gpsFrames[i]);
      EXPECT_EQ(r.home.size(), firmware == BlackboxFirmware::kInav ? 1u : 0u);
      EXPECT_EQ(r.events.size(), truth[0].events);
      if (loggen::BlackboxLogsOnlyWhileArmed(firmware)) {
        // A log of the armed flight alone: one slow frame of its flight modes.
        ASSERT_EQ(r.slow.size(), 1u);
        EXPECT_EQ(r.slow[0].raw[0], firmware == BlackboxFirmware::kInav
                                        ? static_cast<std::int32_t>(loggen::kBlackboxAngleModeFlag)
                                        : 0);
      } else {
        // Betaflight's arm switch: the slow frames' flags go up once and down once.
        ASSERT_EQ(r.slow.size(), 3u);
        EXPECT_EQ(r.slow[1].raw[0], static_cast<std::int32_t>(loggen::kBlackboxArmedFlag));
        EXPECT_EQ(r.slow[2].raw[0], 0);
      }
      // The header's battery values.
      const BlackboxHeader& h = r.headers.at(0);
      EXPECT_EQ(h.vbatRef, truth[0].vbatRef);
      const int vbat = h.main.Find("vbatLatest");
      ASSERT_GE(vbat, 0);
      EXPECT_GE(h.main.Find("amperageLatest"), 0);
      const bool bf3 =
          firmware == BlackboxFirmware::kBetaflight3 || firmware == BlackboxFirmware::kCleanflight;
      const auto current = BlackboxNumbers(
          h.Value(firmware == BlackboxFirmware::kBetaflight4 ? "currentSensor" : "currentMeter"));
      ASSERT_EQ(current.size(), 2u);
      EXPECT_EQ(current[1], truth[0].currentScale);
      if (bf3) {
        EXPECT_EQ(BlackboxNumbers(h.Value("vbatscale")).at(0), 110);
      }
      // The logged voltage is the pack's, within a reading's step.
      const double volts = loggen::BlackboxVolts(firmware, r.main.front().raw[vbat], 110);
      EXPECT_NEAR(volts, 4 * 4.18, 0.3);
      EXPECT_EQ(h.dataVersion, firmware == BlackboxFirmware::kCleanflight ? 1 : 2);
      // Events: the sync beep first, Betaflight's flight-mode changes at arming and disarming,
      // Betaflight 4's disarm, the end of the log last.
      ASSERT_GE(r.events.size(), 2u);
      EXPECT_EQ(r.events.front().type, 0);
      EXPECT_EQ(r.events.back().type, 255);
      const auto count = [&](int type) {
        return std::count_if(r.events.begin(), r.events.end(),
                             [type](const BlackboxEvent& e) { return e.type == type; });
      };
      EXPECT_EQ(count(30), loggen::BlackboxLogsOnlyWhileArmed(firmware) ? 0 : 2);
      EXPECT_EQ(count(15), firmware == BlackboxFirmware::kBetaflight4 ? 1 : 0);
      EXPECT_EQ(h.Value("Log start datetime").empty(), bf3);
      EXPECT_EQ(h.Value("Firmware type").empty(), false);
      if (pause) {
        EXPECT_TRUE(std::any_of(r.events.begin(), r.events.end(),
                                [](const BlackboxEvent& e) { return e.type == 14; }));
      }
    }
  }
}

TEST(BlackboxDecoder, SeveralLogsInOneFileAreReadEach) {
  std::vector<BlackboxTruthLog> truth;
  const std::string file = "\xff\xff garbage before" +
                           loggen::GenerateBlackboxFile({Small(BlackboxFirmware::kBetaflight4, 1),
                                                         Small(BlackboxFirmware::kBetaflight3, 2),
                                                         Small(BlackboxFirmware::kInav, 3)},
                                                        &truth);
  Recorder r;
  const BlackboxInfo info = DecodeBlackbox(file, r);
  ASSERT_EQ(info.logs.size(), 3u);
  EXPECT_EQ(info.leadingBytes, 17u);
  EXPECT_EQ(r.starts, (std::vector<std::size_t>{0, 1, 2}));
  std::size_t first = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info.logs[i].damagedFrames, 0u) << info.logs[i].problem;
    EXPECT_TRUE(info.logs[i].endOfLog);
    EXPECT_EQ(info.logs[i].iFrames + info.logs[i].pFrames, truth[i].frames.size());
    ExpectLogMatches(r, i, first, truth[i]);
    first += truth[i].frames.size();
  }
  EXPECT_EQ(r.headers[1].Value("Firmware revision").substr(0, 12), "Betaflight 3");
}

// Offsets of the main frames of `file`.
struct Offsets : BlackboxVisitor {
  std::vector<std::size_t> main;
  std::vector<char> kinds;
  void OnMainFrame(const BlackboxFrame& f) override {
    main.push_back(f.offset);
    kinds.push_back(f.kind);
  }
};

TEST(BlackboxDecoder, DamagedFramesAreSkippedCountedAndDecodingGoesOn) {
  std::vector<BlackboxTruthLog> truth;
  const std::string good =
      loggen::GenerateBlackboxFile({Small(BlackboxFirmware::kBetaflight4, 4)}, &truth);
  Offsets where;
  DecodeBlackbox(good, where);
  ASSERT_GT(where.main.size(), 200u);
  enum class How { kOverwrite, kInsertInside, kInsertBefore };
  struct Damage {
    const char* name;
    std::size_t frame;
    std::string bytes;
    How how;  // at the frame's second byte (overwritten or inserted there), or before the frame
  };
  const std::vector<Damage> damages{
      {"a P frame running on", 101, std::string(300, '\x01'), How::kInsertInside},
      {"an I frame cut short", 96, std::string(6, '\0'), How::kOverwrite},
      {"garbage between frames", 150, "zq\x01\x02garbage\x7f", How::kInsertBefore},
      {"an event of unknown length", 77, "E\x07\x01", How::kInsertBefore},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::string bad = good;
    const std::size_t at = where.main[d.frame];
    switch (d.how) {
      case How::kOverwrite:
        bad.replace(at + 1, d.bytes.size(), d.bytes);
        break;
      case How::kInsertInside:
        bad.insert(at + 1, d.bytes);
        break;
      case How::kInsertBefore:
        bad.insert(at, d.bytes);
        break;
    }
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(bad, r);
    const BlackboxLogInfo& log = info.logs.at(0);
    EXPECT_GE(log.damagedFrames, 1u);
    EXPECT_FALSE(log.problem.empty());
    EXPECT_TRUE(log.endOfLog);
    // Every frame read is one of the generator's, in order, with its values; what is lost is at
    // most the stretch up to the next I frame after the damage.
    std::size_t t = 0;
    for (const Frame& f : r.main) {
      while (t < truth[0].frames.size() && truth[0].frames[t].values != f.raw) ++t;
      ASSERT_LT(t, truth[0].frames.size()) << "a frame the generator did not write";
      ++t;
    }
    EXPECT_GE(r.main.size() + 40, truth[0].frames.size());
    EXPECT_EQ(r.main.back().raw, truth[0].frames.back().values);
  }
}

TEST(BlackboxDecoder, LogCutAtEveryByteGivesAPrefix) {
  BlackboxLogOptions o = Small(BlackboxFirmware::kInav, 6);
  o.pack.flightSeconds = 2;
  o.pack.groundSeconds = 2;
  o.loopHz = 20;
  std::vector<BlackboxTruthLog> truth;
  const std::string log = loggen::GenerateBlackboxFile({o}, &truth);
  ASSERT_LT(log.size(), 20000u);
  std::size_t lastCount = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(std::string_view(log).substr(0, cut), r);
    ASSERT_LE(r.main.size(), truth[0].frames.size());
    for (std::size_t i = 0; i < r.main.size(); ++i)
      ASSERT_EQ(r.main[i].raw, truth[0].frames[i].values) << "cut " << cut << " frame " << i;
    ASSERT_GE(r.main.size(), lastCount) << cut;  // more bytes never give fewer frames
    lastCount = r.main.size();
    if (!info.logs.empty() && cut < log.size()) {
      ASSERT_EQ(info.logs[0].damagedFrames, 0u) << "cut " << cut << ": " << info.logs[0].problem;
    }
  }
  EXPECT_EQ(lastCount, truth[0].frames.size());
}

TEST(BlackboxDecoder, AbsurdHeadersNeitherCrashNorDecodeFrames) {
  std::string many;
  for (int i = 0; i < 100000; ++i) many += (i ? ",f" : "f") + std::to_string(i);
  std::string manyNumbers;
  for (int i = 0; i < 100000; ++i) manyNumbers += i ? ",1" : "1";
  const std::string start(kBlackboxLogStart);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"huge field count",
       start + "\nH Field I name:" + many + "\nH Field I signed:" + manyNumbers +
           "\nH Field I predictor:" + manyNumbers + "\nH Field I encoding:" + manyNumbers +
           "\nH Field P predictor:" + manyNumbers + "\nH Field P encoding:" + manyNumbers + "\n"},
      {"unknown encoding", HeaderOf({1, 2, 1}, 2)},
      {"lists of different lengths",
       start + "\nH Field I name:a,b\nH Field I predictor:0\nH Field I encoding:1,1\n"},
      {"no field definitions", start + "\nH Data version:2\n"},
      {"zero intervals", HeaderOf({1}, 2) + "H I interval:0\nH P interval:0/0\n"},
      {"a line without a value", start + "\nH Field I na\n"},
  };
  std::string frames;
  for (int i = 0; i < 300; ++i) frames += i % 3 ? "P\x01\x02\x03" : "I\xff\xff\x01";
  for (const auto& [name, header] : cases) {
    SCOPED_TRACE(name);
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(header + frames, r);
    ASSERT_EQ(info.logs.size(), 1u);
    if (std::string_view(name) != "zero intervals") {
      EXPECT_TRUE(r.main.empty());
      EXPECT_GT(info.logs[0].damagedFrames, 0u);
    }
  }
}

TEST(BlackboxDecoder, AHeaderWithoutBatteryFieldsReadsItsFrames) {
  BlackboxLogLayout layout;
  layout.main = {BlackboxFieldSpec{"loopIteration", false, 0, 1, 6, 9},
                 BlackboxFieldSpec{"time", false, 0, 1, 2, 0},
                 BlackboxFieldSpec{"gyroADC[0]", true, 0, 0, 3, 0}};
  layout.iInterval = 4;
  BlackboxLogWriter w(layout);
  for (std::int32_t it = 0; it < 40; ++it) {
    const std::vector<std::int32_t> v{it, 1000 + 125 * it, (it * 37) % 11 - 5};
    w.Main(it % 4 == 0, v);
  }
  Recorder r;
  const BlackboxInfo info = DecodeBlackbox(w.bytes(), r);
  EXPECT_EQ(r.main.size(), 40u);
  EXPECT_EQ(info.logs.at(0).damagedFrames, 0u);
  EXPECT_FALSE(info.logs[0].endOfLog);
  EXPECT_EQ(r.headers.at(0).main.Find("vbatLatest"), -1);
  EXPECT_EQ(r.main.back().raw,
            (std::vector<std::int32_t>{39, 1000 + 125 * 39, (39 * 37) % 11 - 5}));
}

TEST(BlackboxDecoder, FieldListsMayComeInAnyOrder) {
  const std::string log = std::string(kBlackboxLogStart) +
                          "\nH Field I encoding:1,0\nH Field I signed:0,1\n"
                          "H Field I predictor:0,8\nH Field I name:a,b\n"
                          "H Field P encoding:9,0\nH Field P predictor:6,1\n" +
                          Bytes({'I', 5, 3, 'P', 4});
  Recorder r;
  const BlackboxInfo info = DecodeBlackbox(log, r);
  EXPECT_TRUE(info.logs.at(0).problem.empty()) << info.logs[0].problem;
  ASSERT_EQ(r.main.size(), 2u);
  EXPECT_EQ(r.main[0].raw, (std::vector<std::int32_t>{5, 1500 - 2}));
  EXPECT_EQ(r.main[1].raw, (std::vector<std::int32_t>{6, 1500}));
}

// Asks for the main fields of `names` alone (names not in the header are left out).
struct Selective : Recorder {
  std::vector<std::string> names;
  std::vector<std::vector<int>> fields;  // by log: the indices of `names`, -1 where missing
  void SelectMainFields(const BlackboxHeader& h, BlackboxFieldSet& wanted) override {
    wanted.reset();
    fields.emplace_back();
    for (const std::string& name : names) {
      const int f = h.main.Find(name);
      fields.back().push_back(f);
      if (f >= 0) wanted.set(static_cast<std::size_t>(f));
    }
  }
};

// A visitor asking for a few main fields gets for them the values of the full decode, in the same
// frames, and everything else (other frame types, events, counts, damage) alike; on the logs of
// every firmware, whole, damaged and cut.
TEST(BlackboxDecoder, AskingForSomeMainFieldsGivesTheirValuesOfTheFullDecode) {
  const std::vector<std::vector<std::string>> selections{
      {"vbatLatest", "amperageLatest"},
      {"motor[3]"},  // predicted from motor[0] in I frames
      {"rssi", "axisI[2]", "rcCommand[1]"},
      {"gyroADC[1]", "servo[5]", "time"},
      {},
  };
  for (auto firmware : {BlackboxFirmware::kCleanflight, BlackboxFirmware::kBetaflight3,
                        BlackboxFirmware::kBetaflight4, BlackboxFirmware::kInav}) {
    for (bool pause : {false, true}) {
      BlackboxLogOptions o = Small(firmware, 21);
      o.pauseAndResume = pause;
      const std::string whole = loggen::GenerateBlackboxFile({o});
      const std::size_t frames = whole.find("\nI") + 1;
      std::vector<std::pair<std::string, std::string>> logs{{"whole", whole}};
      std::string damaged = whole;
      // Bytes changed, and runs of bytes all saying "another byte follows" (longer than any
      // value) put inside frames.
      for (std::size_t i = frames + 50, k = 0; i < damaged.size(); i += 1501, ++k) {
        if (k % 2)
          damaged.insert(i, std::string(k % 4 == 1 ? 7 : 12, '\xff'));
        else
          damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
      }
      logs.emplace_back("damaged", damaged);
      for (std::size_t cut : {1, 7, 300, 1000, 1500})
        logs.emplace_back("cut", whole.substr(0, whole.size() - cut));
      for (const auto& [what, log] : logs) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(firmware) << " pause " << pause << " "
                                          << what << " " << log.size());
        Recorder full;
        const BlackboxInfo fullInfo = DecodeBlackbox(log, full);
        ASSERT_GT(full.main.size(), 100u);
        if (what == "damaged") {
          EXPECT_GT(fullInfo.logs.at(0).damagedFrames, 0u);
        }
        for (const auto& names : selections) {
          Selective some;
          some.names = names;
          const BlackboxInfo info = DecodeBlackbox(log, some);
          ASSERT_EQ(info.logs.size(), fullInfo.logs.size());
          for (std::size_t i = 0; i < info.logs.size(); ++i) {
            const BlackboxLogInfo& a = info.logs[i];
            const BlackboxLogInfo& b = fullInfo.logs[i];
            EXPECT_EQ(std::tie(a.iFrames, a.pFrames, a.slowFrames, a.gpsFrames, a.homeFrames,
                               a.events, a.damagedFrames, a.unusableFrames, a.skippedBytes,
                               a.truncated, a.endOfLog, a.problem),
                      std::tie(b.iFrames, b.pFrames, b.slowFrames, b.gpsFrames, b.homeFrames,
                               b.events, b.damagedFrames, b.unusableFrames, b.skippedBytes,
                               b.truncated, b.endOfLog, b.problem));
          }
          ASSERT_EQ(some.main.size(), full.main.size());
          ASSERT_EQ(some.fields.size(), 1u);
          for (std::size_t m = 0; m < full.main.size(); ++m) {
            ASSERT_EQ(some.main[m].kind, full.main[m].kind) << m;
            for (const int f : some.fields[0]) {
              if (f < 0) continue;
              ASSERT_EQ(some.main[m].raw.at(static_cast<std::size_t>(f)),
                        full.main[m].raw.at(static_cast<std::size_t>(f)))
                  << "frame " << m << " field " << f;
            }
          }
          ASSERT_EQ(some.slow.size(), full.slow.size());
          for (std::size_t i = 0; i < full.slow.size(); ++i)
            EXPECT_EQ(some.slow[i].raw, full.slow[i].raw);
          ASSERT_EQ(some.gps.size(), full.gps.size());
          for (std::size_t i = 0; i < full.gps.size(); ++i)
            EXPECT_EQ(some.gps[i].raw, full.gps[i].raw);
          EXPECT_EQ(some.home.size(), full.home.size());
          ASSERT_EQ(some.events.size(), full.events.size());
          for (std::size_t i = 0; i < full.events.size(); ++i) {
            EXPECT_EQ(some.events[i].type, full.events[i].type);
            EXPECT_EQ(some.events[i].offset, full.events[i].offset);
            EXPECT_EQ(some.events[i].value1, full.events[i].value1);
            EXPECT_EQ(some.events[i].value2, full.events[i].value2);
          }
        }
      }
    }
  }
}

TEST(BlackboxDecoder, RandomBytesAfterAHeaderNeverCrash) {
  const std::string header = loggen::GenerateBlackboxFile({Small(BlackboxFirmware::kInav, 9)});
  // The header: its lines start with "H ".
  std::size_t headerEnd = 0;
  while (header.compare(headerEnd, 2, "H ") == 0) headerEnd = header.find('\n', headerEnd) + 1;
  loggen::Random random(77);
  for (int round = 0; round < 200; ++round) {
    std::string log = header.substr(0, headerEnd);
    const int n = 1 + random.Below(3000);
    for (int i = 0; i < n; ++i) {
      const int pick = random.Below(10);
      log.push_back(pick == 0   ? 'I'
                    : pick == 1 ? 'P'
                    : pick == 2 ? 'E'
                                : static_cast<char>(random.Below(256)));
    }
    Recorder r;
    const BlackboxInfo info = DecodeBlackbox(log, r);
    ASSERT_EQ(info.logs.size(), 1u);
    EXPECT_LE(info.logs[0].skippedBytes, log.size());
  }
}

}  // namespace
}  // namespace zelvana::testing
