#include "formats/vehicles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

namespace zelvana {
namespace {

TEST(VehicleName, Table) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {INT_MIN, ""},
      {-1, ""},
      {0, "invalid value"},
      {1, "Yuneec H920"},
      {2, "Yuneec Q500"},
      {3, "Blade 350QX"},
      {4, "Blade Chroma (380QX)"},
      {5, "Yuneec Typhoon H"},
      {6, ""},
      {7, ""},
      {8, "PX4 TLOG (Mantis, H520, H+ Sensor"},
      {9, ""},
      {10, ""},
      {98, ""},
      {99, "FormatDefs.txt"},
      {100, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VehicleName(c.code), c.name) << "code " << c.code;
}

TEST(CellsForVehicle, Table) {
  const struct {
    int code;
    int cells;
  } cases[] = {{-1, 4}, {0, 4}, {1, 6}, {2, 3}, {3, 3},  {4, 3},  {5, 4},
               {6, 4},  {7, 4}, {8, 4}, {9, 4}, {99, 4}, {100, 4}};
  for (const auto& c : cases) EXPECT_EQ(CellsForVehicle(c.code), c.cells) << "code " << c.code;
}

std::set<int> Modes(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> modes;
  for (const auto& [lo, hi] : ranges)
    for (int m = lo; m <= hi; ++m) modes.insert(m);
  return modes;
}

TEST(IsFlightMode, FlyingModesPerVehicle) {
  const std::set<int> yuneec = Modes({{0, 14}, {18, 18}, {20, 20}});
  const struct {
    int code;
    std::set<int> flying;
  } cases[] = {
      {-1, {}},
      {0, {}},
      {1, yuneec},
      {2, yuneec},
      {3, Modes({{5, 5}, {8, 14}, {25, 25}})},
      {4, yuneec},
      {5, Modes({{0, 14}, {18, 18}, {20, 24}, {26, 29}, {31, 33}})},
      {6, Modes({{4, 7}, {10, 10}, {12, 13}, {17, 17}})},
      {7, Modes({{1, 2}, {16, 16}, {18, 18}})},
      {8, Modes({{2, 4}})},
      {9, {}},
      {99, {}},
  };
  for (const auto& c : cases) {
    // Past 63 too: no mode may wrap onto a flying one.
    for (int mode = -3; mode <= 200; ++mode)
      EXPECT_EQ(IsFlightMode(c.code, mode), c.flying.count(mode) == 1)
          << "code " << c.code << " mode " << mode;
    // A negative mode is a huge unsigned number: never flying.
    EXPECT_FALSE(IsFlightMode(c.code, INT_MIN));
    EXPECT_FALSE(IsFlightMode(c.code, INT_MAX));
  }
}

// 2019-06-15 is day 43631 after 1899-12-30.
constexpr double kJune15 = 43631.0;
double Clock(int h, int n, int s, int ms = 0) {
  return (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / 86'400'000.0;
}

TEST(ParseTimeStamp, Fits) {
  const struct {
    const char* text;
    int selector;
    double expected;
  } cases[] = {
      {"20190615 10:12:03:250", 5, kJune15 + Clock(10, 12, 3, 250)},
      {"20190615 10:12:03:250", 0, kJune15 + Clock(10, 12, 3, 250)},
      {"20190615 10:12:03:250", 99, kJune15 + Clock(10, 12, 3, 250)},
      {"20190615 23:59:59:999", 1, kJune15 + Clock(23, 59, 59, 999)},
      {"20190615 00:00:00:000", 2, kJune15},
      {"20200229 12:00:00:000", 2, 43890.5},  // a leap day
      {"18991230 06:00:00:000", 5, 0.25},
      {"18991229 06:00:00:000", 5, -1.25},  // before day 0 the fraction stays the time of day
      {"20190615 1:2:3:5", 5, kJune15 + Clock(1, 2, 3, 5)},  // shorter groups
      {"20190615 10:12:03:250 trailing", 5, kJune15 + Clock(10, 12, 3, 250)},
      {"20190615 10:12:03:2509", 5, kJune15 + Clock(10, 12, 3, 250)},  // zzz takes 3 digits
      {"2019-06-15 10:12:03", 7, kJune15 + Clock(10, 12, 3)},
      {"10:12:03", 9, Clock(10, 12, 3)},
      {"10:12:03.5", 9, Clock(10, 12, 3)},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ParseTimeStamp(c.text, c.selector), c.expected)
        << c.text << " / " << c.selector;
}

TEST(ParseTimeStamp, MisfitsGiveZero) {
  const struct {
    const char* text;
    int selector;
  } cases[] = {
      {"", 5},
      {"20191315 10:12:03:000", 5},   // month 13
      {"20190230 10:12:03:000", 5},   // February 30
      {"20190229 10:12:03:000", 5},   // not a leap year
      {"20190600 10:12:03:000", 5},   // day 0
      {"00000615 10:12:03:000", 5},   // year 0
      {"20190615 24:00:00:000", 5},   // hour 24
      {"20190615 10:60:00:000", 5},   // minute 60
      {"20190615 10:12:60:000", 5},   // second 60
      {" 20190615 10:12:03:000", 5},  // read from the first character
      {"20190615 10:12:03", 5},       // milliseconds missing
      {"20190615T10:12:03:000", 5},   // wrong separator
      {"20190615 10-12-03-000", 5},   // wrong separators
      {"2019061510:12:03:000", 5},    // the blank is missing
      {"x0190615 10:12:03:000", 5},   // no digit
      {"2019-06-15 10:12:03", 5},     // another vehicle's pattern
      {"20190615 10:12:03:000", 7},   // a legacy stamp in a Breeze log
      {"20190615 10:12:03:000", 9},   // a legacy stamp in a Hubsan log
      {"2019-06-15 25:12:03", 7},     // hour 25
      {"10:12", 9},                   // too short
      {"24:00:00", 9},                // hour 24
      {"-1:00:00", 9},                // no sign
      {"99999999 99:99:99:999", 5},   // every group full of nines
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseTimeStamp(c.text, c.selector), 0.0) << c.text << " / " << c.selector;
}

TEST(ParseTimeStamp, FullWidthShortcutAgreesWithThePatternReader) {
  // Legacy stamps of the usual shape take a shortcut; its results must be the general ones.
  for (const char* text :
       {"20190615 10:12:03:250", "20190615 10:12:03:2501", "20190615 10:12:03:25x",
        "20191315 10:12:03:250", "20190615 24:12:03:250", "20190615 10:12:03:25",
        "20190615 10:12:03:250,16.5", "99991231 23:59:59:999", "00010101 00:00:00:000",
        "20190615 10:12:03 250",
        // Date bytes far from any digit must not overflow the shortcut's arithmetic.
        "         00:00:00:000", "\xff\xff\xff\xff\xff\xff\xff\xff 00:00:00:000",
        "20190615 \x01\x01:00:00:000"}) {
    EXPECT_EQ(ParseTimeStamp(text, 5), ReadTimePattern(text, "yyyymmdd hh:nn:ss:zzz").value_or(0.0))
        << text;
  }
}

TEST(ParseTimeStamp, DateChangesBetweenLines) {
  // Consecutive stamps usually share their date; a new date must still be read.
  EXPECT_DOUBLE_EQ(ParseTimeStamp("20190615 23:59:59:000", 5), kJune15 + Clock(23, 59, 59));
  EXPECT_DOUBLE_EQ(ParseTimeStamp("20190616 00:00:01:000", 5), kJune15 + 1 + Clock(0, 0, 1));
  EXPECT_EQ(ParseTimeStamp("20190632 00:00:01:000", 5), 0.0);
  EXPECT_EQ(ParseTimeStamp("20190632 00:00:02:000", 5), 0.0);
  EXPECT_DOUBLE_EQ(ParseTimeStamp("20190616 00:00:03:000", 5), kJune15 + 1 + Clock(0, 0, 3));
  EXPECT_DOUBLE_EQ(ParseTimeStamp("20190615 00:00:03:000", 5), kJune15 + Clock(0, 0, 3));
}

TEST(TimePattern, UserPatterns) {
  // A mismatch is nullopt, so a reader that must refuse it can tell.
  EXPECT_EQ(ReadTimePattern("15.06.2019 10:12", "dd.mm.yyyy hh:nn"), kJune15 + Clock(10, 12, 0));
  EXPECT_EQ(ReadTimePattern("2019/06/15", "YYYY/MM/DD"), kJune15);  // letters in either case
  EXPECT_EQ(ReadTimePattern("10:12:03.250", "hh:nn:ss.zzz"), Clock(10, 12, 3, 250));
  EXPECT_EQ(ReadTimePattern("10:12", "hh:nn:ss"), std::nullopt);
  EXPECT_EQ(ReadTimePattern("10-12", "hh:nn"), std::nullopt);
  EXPECT_EQ(ReadTimePattern("31.02.2019", "dd.mm.yyyy"), std::nullopt);
  // Long groups of digits neither overflow nor make a date.
  EXPECT_EQ(ReadTimePattern("999999999999999999999", "yyyyyyyyyyyyyyyyyyyyy"), std::nullopt);
  EXPECT_EQ(ReadTimePattern("000000000000000002019", "yyyyyyyyyyyyyyyyyyyyy"),
            ReadTimePattern("2019", "yyyy"));
  // One prepared pattern reads many texts.
  const TimePattern pattern("hh:nn:ss");
  EXPECT_EQ(pattern.Read("00:00:01"), Clock(0, 0, 1));
  EXPECT_EQ(pattern.Read("23:59:59"), Clock(23, 59, 59));
  EXPECT_EQ(pattern.Read("23:59"), std::nullopt);
}

// One pattern keeps the last date's value; every text still reads as on a fresh pattern,
// also after an invalid date and when an earlier date comes back.
TEST(TimePattern, KeptDateReadsAsAFreshPattern) {
  const TimePattern pattern("dd.mm.yyyy hh:nn:ss");
  for (const char* text :
       {"15.06.2019 10:12:03", "15.06.2019 10:12:04", "16.06.2019 00:00:00", "31.02.2019 00:00:01",
        "31.02.2019 00:00:02", "15.06.2019 23:59:59", "1.1.1 0:0:0", "15.06.2019 24:00:00",
        "15.06.2019 10:12:05", "15.6.2019 10:12:05"})
    EXPECT_EQ(pattern.Read(text), ReadTimePattern(text, "dd.mm.yyyy hh:nn:ss")) << text;
}

TEST(TimeStampPattern, BySelector) {
  EXPECT_EQ(TimeStampPattern(7), "yyyy-mm-dd hh:nn:ss");
  EXPECT_EQ(TimeStampPattern(9), "hh:nn:ss");
  for (const int selector : {-1, 0, 1, 2, 3, 4, 5, 6, 8, 99})
    EXPECT_EQ(TimeStampPattern(selector), "yyyymmdd hh:nn:ss:zzz");
}

// Texts that fill every group with digits are read by position; every text, damaged or not,
// must read as it reads group by group.
TEST(TimePattern, ShortcutAgreesWithGroupByGroup) {
  const struct {
    const char* pattern;
    const char* sample;
    bool shortcut;  // whether the valid sample is read by position
  } cases[] = {
      {"dd.mm.yyyy hh:nn:ss", "15.06.2019 10:12:03", true},
      {"yyyymmdd hh:nn:ss:zzz", "20190615 10:12:03:250", true},
      {"hh:nn:ss.zzz", "10:12:03.250", true},
      {"yyyymmddhhnnss", "20190615101203", true},
      {"yyyymmdd", "20190615", true},                                // whole words only
      {"yyyy-mm-dd hh:nn:ss.zzz", "2019-06-15 10:12:03.250", true},  // seven bytes past them
      {"dd.mm.yyyy hh:nn:ss  yyyy-mm-dd", "15.06.2019 10:12:03  2019-06-15", true},  // 31 bytes
      {"hh0nn", "10012", true},                 // a digit as separator
      {"yyyyyyyyyyyy", "000000002019", false},  // too wide for the shortcut
  };
  const std::string alphabet = "0123456789.: -x";
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const auto& c : cases) {
    const TimePattern byPosition(c.pattern);
    const TimePattern byGroup(c.pattern);
    const std::string sample = c.sample;
    // A shortcut that wrongly refuses valid times still reads right, only slowly.
    EXPECT_EQ(byPosition.ReadByPosition(sample).has_value(), c.shortcut) << c.pattern;
    for (int round = 0; round < 2000; ++round) {
      std::string text = sample;
      for (std::uint32_t k = next() % 3; k > 0; --k)
        text[next() % text.size()] = alphabet[next() % alphabet.size()];
      if (next() % 5 == 0) text.resize(next() % (text.size() + 1));
      if (next() % 5 == 0) text += alphabet[next() % alphabet.size()];
      const auto expected = byGroup.ReadGroupByGroup(text);
      EXPECT_EQ(byPosition.Read(text), expected) << c.pattern << " / " << text;
      if (const auto shortcut = byPosition.ReadByPosition(text)) {
        EXPECT_EQ(shortcut, expected) << c.pattern << " / " << text;
      }
    }
  }
}

}  // namespace
}  // namespace zelvana
