#include "common/datetime.h"

#include <cmath>
#include <cstdio>

namespace zelvana {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

constexpr std::int64_t kUnixDayOfEpoch = -25569;  // 1899-12-30 counted from 1970-01-01
// Beyond this many days the millisecond count no longer fits comfortably in 64 bits.
constexpr double kMaxDays = 1e11;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<DateTimeParts> DecodeDateTime(DateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxDays) return std::nullopt;
  // Round to the millisecond, halves away from zero; the fraction is the time of day also
  // for negative values.
  double ms = value * static_cast<double>(kMsPerDay);
  ms = ms < 0 ? ms - 0.5 : ms + 0.5;
  const auto total = static_cast<std::int64_t>(ms);  // truncates towards zero
  std::int64_t timeMs = (total < 0 ? -total : total) % kMsPerDay;
  const std::int64_t days = total / kMsPerDay;

  DateTimeParts p;
  CivilFromDays(days + kUnixDayOfEpoch, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(timeMs % 1000);
  timeMs /= 1000;
  p.second = static_cast<int>(timeMs % 60);
  timeMs /= 60;
  p.minute = static_cast<int>(timeMs % 60);
  p.hour = static_cast<int>(timeMs / 60);
  return p;
}

std::optional<DateTime> EncodeDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const int monthDays = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > monthDays) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, month, day) - kUnixDayOfEpoch);
}

DateTime ComposeDateTime(DateTime date, DateTime time) {
  return date < 0 ? date - time : date + time;
}

std::string FormatDateTime(DateTime value) {
  const auto p = DecodeDateTime(value);
  if (!p) return "?\?\?\?-?\?-?\? ?\?:?\?:?\?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(p->year),
                p->month, p->day, p->hour, p->minute, p->second);
  return buf;
}

std::string FormatTime(DateTime value) {
  const auto p = DecodeDateTime(value);
  if (!p) return "?\?:?\?:?\?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p->hour, p->minute, p->second);
  return buf;
}

std::string FormatMinSec(DateTime value) {
  const auto p = DecodeDateTime(value);
  if (!p) return "?\?:?\?";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", p->minute, p->second);
  return buf;
}

std::string FormatMinutes(DateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxDays) return "?\?:?\?";
  // As DecodeDateTime: to the millisecond, halves away from zero.
  const auto ms =
      static_cast<std::int64_t>(std::fabs(value) * static_cast<double>(kMsPerDay) + 0.5);
  const std::int64_t seconds = ms / 1000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%02lld:%02d", value < 0 && seconds > 0 ? "-" : "",
                static_cast<long long>(seconds / 60), static_cast<int>(seconds % 60));
  return buf;
}

}  // namespace zelvana
