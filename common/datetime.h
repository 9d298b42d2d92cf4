// Date-time values: days since 1899-12-30 as a double, the fraction being the time of day.
// A negative value counts whole days backwards while its fraction still is the time of day
// (-1.25 is 1899-12-29 06:00), as in the logs' own tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelvana {

using DateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr std::int64_t kMsPerDay = 86'400'000;

// Calendar and clock parts of a date-time, rounded to the millisecond.
struct DateTimeParts {
  std::int64_t year = 1899;
  int month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Splits a date-time into its parts; nullopt for NaN, infinities and values too large to
// name a day (beyond about 250 million years).
std::optional<DateTimeParts> DecodeDateTime(DateTime value);

// Days since 1899-12-30 of a valid Gregorian date (year 1 to 9999); nullopt otherwise.
std::optional<DateTime> EncodeDate(int year, int month, int day);
// Fraction of a day of a valid time of day; nullopt otherwise.
// Inline: the text readers call it for every line.
inline std::optional<DateTime> EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return std::nullopt;
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}
// Date plus time, keeping the fraction as the time of day for dates before 1899-12-30.
DateTime ComposeDateTime(DateTime date, DateTime time);

// The text forms. Every double gives some text: a value that names no day gives the
// pattern with question marks for digits.
std::string FormatDateTime(DateTime value);  // "yyyy-mm-dd hh:nn:ss"
std::string FormatTime(DateTime value);      // "hh:nn:ss"
std::string FormatMinSec(DateTime value);    // "nn:ss" (hours dropped)
// A duration as whole minutes and seconds, minutes past 59 kept: "13:59", "73:59", "101:29".
// Rounded as the forms above round (to the millisecond, then whole seconds cut off), so that it
// reads as FormatMinSec below an hour; a negative duration gets a minus sign.
std::string FormatMinutes(DateTime value);

}  // namespace zelvana
