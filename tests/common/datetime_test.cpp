#include "common/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvana {
namespace {

struct FormatCase {
  double value;
  const char* dateTime;
  const char* time;
  const char* minSec;
};

class DateTimeText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateTimeText, FormsAllThreePatterns) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatDateTime(c.value), c.dateTime);
  EXPECT_EQ(FormatTime(c.value), c.time);
  EXPECT_EQ(FormatMinSec(c.value), c.minSec);
}

constexpr double kSecond = 1.0 / 86400.0;

INSTANTIATE_TEST_SUITE_P(
    Values, DateTimeText,
    ::testing::Values(
        FormatCase{0.0, "1899-12-30 00:00:00", "00:00:00", "00:00"},
        FormatCase{1.0, "1899-12-31 00:00:00", "00:00:00", "00:00"},
        FormatCase{0.5, "1899-12-30 12:00:00", "12:00:00", "00:00"},
        // Negative values count days backwards; the fraction stays the time of day.
        FormatCase{-1.25, "1899-12-29 06:00:00", "06:00:00", "00:00"},
        FormatCase{-0.25, "1899-12-30 06:00:00", "06:00:00", "00:00"},
        // 2019-07-14 10:31:05
        FormatCase{43660.0 + (10 * 3600 + 31 * 60 + 5) * kSecond, "2019-07-14 10:31:05", "10:31:05",
                   "31:05"},
        // A hair below a whole second or a midnight rounds up to it.
        FormatCase{43660.0 + 5 * kSecond - 1e-10, "2019-07-14 00:00:05", "00:00:05", "00:05"},
        FormatCase{43660.0 - 1e-10, "2019-07-14 00:00:00", "00:00:00", "00:00"},
        // 62 min 5 s: the hour is dropped in nn:ss.
        FormatCase{(62 * 60 + 5) * kSecond, "1899-12-30 01:02:05", "01:02:05", "02:05"},
        // 9999-12-31 and a year beyond it from a damaged log.
        FormatCase{2958465.0, "9999-12-31 00:00:00", "00:00:00", "00:00"},
        FormatCase{2958466.0, "10000-01-01 00:00:00", "00:00:00", "00:00"}));

// Durations in minutes and seconds keep the minutes past an hour; below an hour they read as
// the "nn:ss" form.
TEST(DateTimeText, MinutesOfADuration) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00"},
      {59.4, "00:59"},
      {59.9994, "00:59"},
      {59.9996, "01:00"},  // to the millisecond first, as the other forms
      {754.0, "12:34"},
      {3599.0, "59:59"},
      {3600.0, "60:00"},
      {3725.0, "62:05"},
      {4439.6, "73:59"},
      {6089.6, "101:29"},
      {86400.0 * 3 + 61.0, "4321:01"},
      {-300.0, "-05:00"},
      {-4439.6, "-73:59"},
      {-0.0004, "00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMinutes(c.seconds * kSecond), c.text) << c.seconds;
  // Below an hour it agrees with the "nn:ss" form.
  for (double s = 0.0; s < 3600.0; s += 0.7)
    ASSERT_EQ(FormatMinutes(s * kSecond), FormatMinSec(s * kSecond)) << s;
  for (const double v : {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 1e300, -1e300})
    EXPECT_EQ(FormatMinutes(v), "?\?:?\?") << v;
}

TEST(DateTimeText, ValuesThatNameNoDayGiveText) {
  for (const double v :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    EXPECT_EQ(FormatDateTime(v), "?\?\?\?-?\?-?\? ?\?:?\?:?\?") << v;
    EXPECT_EQ(FormatTime(v), "?\?:?\?:?\?") << v;
    EXPECT_EQ(FormatMinSec(v), "?\?:?\?") << v;
  }
  // Far but still countable days give a real (if odd) date, not undefined behaviour.
  EXPECT_FALSE(FormatDateTime(-1e10).empty());
  EXPECT_FALSE(FormatDateTime(1e10).empty());
}

TEST(EncodeDate, ValidAndInvalidDates) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  EXPECT_FALSE(EncodeDate(2019, 2, 29));
  EXPECT_FALSE(EncodeDate(1900, 2, 29));
  EXPECT_FALSE(EncodeDate(2019, 13, 1));
  EXPECT_FALSE(EncodeDate(2019, 0, 1));
  EXPECT_FALSE(EncodeDate(2019, 4, 31));
  EXPECT_FALSE(EncodeDate(0, 1, 1));
  EXPECT_FALSE(EncodeDate(10000, 1, 1));
}

TEST(EncodeTime, ValidAndInvalidTimes) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), (86400000.0 - 1) / 86400000.0);
  EXPECT_FALSE(EncodeTime(24, 0, 0, 0));
  EXPECT_FALSE(EncodeTime(0, 60, 0, 0));
  EXPECT_FALSE(EncodeTime(0, 0, 60, 0));
  EXPECT_FALSE(EncodeTime(0, 0, 0, 1000));
}

TEST(ComposeDateTime, DatesBeforeDayZeroKeepTheTimeOfDay) {
  EXPECT_EQ(FormatDateTime(ComposeDateTime(*EncodeDate(1899, 12, 29), 0.25)),
            "1899-12-29 06:00:00");
  EXPECT_EQ(FormatDateTime(ComposeDateTime(*EncodeDate(2019, 7, 14), 0.75)), "2019-07-14 18:00:00");
}

}  // namespace
}  // namespace zelvana
