/*
 * Feeds crafted log heads to the format detector and compares the resulting format code. The table
 * cases go through Detect, which pads them so that a short text is not turned down for its length
 * alone. The separate tests at the end cover the 2048 byte limit from both sides: bytes past it do
 * not count, and a buffer that does not reach it is unknown.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/log_reader.h"

namespace zelvana {
namespace {

// Detection of a head made of `text` padded with blanks (which never enter the signature) to
// 2048 bytes or more.
int Detect(std::string text, std::size_t size = 4096) {
  if (text.size() < size) text.resize(size, ' ');
  return FormatCode(DetectFormat(text));
}

// `count` filler characters that enter the signature without forming an identifier.
std::string Kept(std::size_t count) { return std::string(count, 'x'); }

struct DetectCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string head;
  int format;
};

class DetectFormatRules : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectFormatRules, GivesTheFormat) { EXPECT_EQ(Detect(GetParam().head), GetParam().format); }

// Positions count from 1 in the signature, so Kept(n) puts the text after it at n + 1: Kept(59)
// starts ",1," at 60, which fails, and Kept(60) at 61, which passes. The first occurrence decides:
// in H920FirstOneTooEarly the ",1," at 11 spoils the match despite a later one. Cases that fit two
// rules pin the order in which the rules win.
INSTANTIATE_TEST_SUITE_P(
    Rules, DetectFormatRules,
    ::testing::Values(
        DetectCase{"Legacy", ",fsk_rssi,voltage,current,rest", 1},
        DetectCase{"LegacyAfterDroppedBytes",
                   "\xEF\xBB\xBF \r\n\"()!#$%&'"
                   ",fsk_rssi,voltage,current,",
                   1},
        DetectCase{"LegacyNotFirst", "time,fsk_rssi,voltage,current,", 0},
        DetectCase{"LegacyWrongCase", ",FSK_rssi,voltage,current,", 0},
        DetectCase{"HPlus", ",fskRssi,voltage,current,", 2},
        DetectCase{"HPlusSpelledAsLegacyIsLegacy", ",fsk_rssi,voltage,current,", 1},
        // Rule 3: ",1," and ",16," beyond position 60, ",-" beyond 20.
        DetectCase{"H920Old", Kept(60) + ",1," + ",16," + ",-", 3},
        DetectCase{"H920OneAt60", Kept(59) + ",1," + Kept(10) + ",16,,-", 0},
        DetectCase{"H920SixteenAt60", Kept(59) + ",16," + Kept(10) + ",1,,-", 0},
        DetectCase{"H920MinusAt20", Kept(19) + ",-" + Kept(60) + ",1,,16,", 0},
        DetectCase{"H920MinusAt21", Kept(20) + ",-" + Kept(60) + ",1,,16,", 3},
        DetectCase{"H920FirstOneTooEarly", Kept(10) + ",1," + Kept(60) + ",1,,16,,-", 0},
        DetectCase{"H920MissingMinus", Kept(60) + ",1,,16,", 0},
        DetectCase{"Breeze", "YC" + Kept(9) + "UTC,TimeStamp,flightMode,distance,", 7},
        DetectCase{"BreezeIdAt10", "YC" + Kept(7) + "UTC,TimeStamp,flightMode,distance,", 0},
        DetectCase{"BreezeNotAtStart", "xYC" + Kept(9) + "UTC,TimeStamp,flightMode,distance,", 0},
        DetectCase{"BreezeWithoutSecondId", "YC" + Kept(20), 0},
        DetectCase{"BreezeBeatsSemicolon",
                   "YC" + Kept(9) + "UTC,TimeStamp,flightMode,distance,Time;frames;Lat;Lon;Elev;",
                   7},
        DetectCase{"Semicolon", "junk\nTime;frames;Lat;Lon;Elev;", 9},
        DetectCase{"SemicolonAfterBreezeStart", "YC" + Kept(20) + "Time;frames;Lat;Lon;Elev;", 9},
        DetectCase{"Mavlink21", std::string(21, '\xFD'), 8},
        DetectCase{"Mavlink20", std::string(20, '\xFD'), 0},
        DetectCase{"MavlinkWithLegacyIdIsLegacy",
                   ",fsk_rssi,voltage,current," + std::string(50, '\xFD'), 1},
        DetectCase{"Empty", "", 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DetectFormat, CountsOnlyTheFirst2048Bytes) {
  std::string head(2048, ' ');
  // The last 20 bytes of the head are one short of the 21 needed; the 100 that follow it must not
  // help.
  head.replace(2048 - 20, 20, std::string(20, '\xFD'));
  EXPECT_EQ(Detect(head + std::string(100, '\xFD')), 0);
  head[0] = '\xFD';
  EXPECT_EQ(Detect(head), 8);
}

TEST(DetectFormat, IdentifierBeyondTheHeadIsNotSeen) {
  EXPECT_EQ(Detect(std::string(2048, ' ') + "Time;frames;Lat;Lon;Elev;"), 0);
  // Leaves room for 8 bytes, "Time;fra".
  std::string cut(2040, ' ');
  EXPECT_EQ(Detect(cut + "Time;frames;Lat;Lon;Elev;"), 0);  // cut off at byte 2048
}

// Calls DetectFormat directly, as Detect would pad the text. The identifier has 26 bytes, so the
// first buffer has 2026 and the second exactly 2048, the shortest that is recognised.
TEST(DetectFormat, ShortBufferIsUnknown) {
  EXPECT_EQ(DetectFormat(",fsk_rssi,voltage,current," + std::string(2000, ' ')),
            LogFormat::kUnknown);
  EXPECT_EQ(DetectFormat(",fsk_rssi,voltage,current," + std::string(2048 - 26, ' ')),
            LogFormat::kLegacyCsv);
}

}  // namespace
}  // namespace zelvana
