#include "formats/vehicles.h"

#include "common/messages.h"

namespace zelvana {

std::string VehicleName(int code) {
  switch (code) {
    case 0:
      return std::string(msg::errinvalid);
    case 1:
      return "Yuneec H920";
    case 2:
      return "Yuneec Q500";
    case 3:
      return "Blade 350QX";
    case 4:
      return "Blade Chroma (380QX)";
    case 5:
      return "Yuneec Typhoon H";
    case 8:
      return "PX4 TLOG (Mantis, H520, H+ Sensor";
    case 99:
      return std::string(msg::formatdefsfile);
    default:
      return {};  // negative codes and codes without a name
  }
}

int CellsForVehicle(int code) {
  switch (code) {
    case 1:
      return 6;
    case 2:
    case 3:
    case 4:
      return 3;
    default:
      return 4;
  }
}

bool IsFlightMode(int code, int mode) {
  // The mode counts as an unsigned number: a negative mode is never flying.
  if (mode < 0) return false;
  const auto in = [mode](int lo, int hi) { return mode >= lo && mode <= hi; };
  switch (code) {
    case 1:
    case 2:
    case 4:
      return in(0, 14) || mode == 18 || mode == 20;
    case 3:
      return mode == 5 || in(8, 14) || mode == 25;
    case 5:
      return in(0, 14) || mode == 18 || in(20, 24) || in(26, 29) || in(31, 33);
    case 6:
      return in(4, 7) || mode == 10 || mode == 12 || mode == 13 || mode == 17;
    case 7:
      return mode == 1 || mode == 2 || mode == 16 || mode == 18;
    case 8:
      return in(2, 4);  // MAVLink landed states: in air, taking off, landing
    default:
      return false;
  }
}

TimePattern::TimePattern(std::string_view pattern) {
  for (std::size_t p = 0; p < pattern.size();) {
    const char c = pattern[p];
    const char letter = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    Part part = kSeparator;
    switch (letter) {
      case 'y':
        part = kYear;
        break;
      case 'm':
        part = kMonth;
        break;
      case 'd':
        part = kDay;
        break;
      case 'h':
        part = kHour;
        break;
      case 'n':
        part = kMinute;
        break;
      case 's':
        part = kSecond;
        break;
      case 'z':
        part = kMilli;
        break;
      default:
        break;
    }
    if (part == kSeparator) {
      items_.push_back({kSeparator, c, 1});
      ++p;
      continue;
    }
    std::uint32_t width = 0;
    while (p < pattern.size() && (pattern[p] == letter || pattern[p] == letter - 'a' + 'A')) {
      ++width;
      ++p;
    }
    items_.push_back({part, 0, width});
    if (part == kYear || part == kMonth || part == kDay) hasDate_ = true;
  }
}

std::optional<DateTime> TimePattern::Read(std::string_view text) const {
  // Parts not in the pattern: the date 1899-12-30, the time 00:00:00.000.
  std::int64_t values[8] = {0, 1899, 12, 30, 0, 0, 0, 0};
  const char* t = text.data();
  const char* const end = t + text.size();
  for (const Item& item : items_) {
    if (item.part == kSeparator) {
      if (t == end || *t != item.separator) return std::nullopt;
      ++t;
      continue;
    }
    std::int64_t value = 0;
    std::uint32_t digits = 0;
    while (digits < item.width && t != end && *t >= '0' && *t <= '9') {
      // Beyond ten digits no value makes a valid date or time; stop growing.
      if (value < 10'000'000'000) value = value * 10 + (*t - '0');
      ++t;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    values[item.part] = value;
  }
  // No valid part has more than five digits; larger values also would not fit an int.
  for (const std::int64_t value : values)
    if (value > 99'999) return std::nullopt;
  const auto part = [&values](Part p) { return static_cast<int>(values[p]); };
  const auto time = EncodeTime(part(kHour), part(kMinute), part(kSecond), part(kMilli));
  if (!time) return std::nullopt;
  if (!hasDate_) return *time;
  const auto date = EncodeDate(part(kYear), part(kMonth), part(kDay));
  if (!date) return std::nullopt;
  return ComposeDateTime(*date, *time);
}

std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern) {
  return TimePattern(pattern).Read(text);
}

std::string_view TimeStampPattern(int selector) {
  switch (selector) {
    case 7:
      return "yyyy-mm-dd hh:nn:ss";
    case 9:
      return "hh:nn:ss";
    default:
      return "yyyymmdd hh:nn:ss:zzz";
  }
}

namespace {

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The legacy form "yyyymmdd hh:nn:ss:zzz" with every group at full width, as the logs write
// it, read without the general pattern walk. False when the text has another shape; the
// general reader then decides.
bool ReadLegacyFullWidth(std::string_view t, DateTime& result) {
  constexpr std::size_t kLength = 21;  // "yyyymmdd hh:nn:ss:zzz"
  if (t.size() < kLength || (t.size() > kLength && IsDigit(t[kLength]))) return false;
  const char* s = t.data();
  if (s[8] != ' ' || s[11] != ':' || s[14] != ':' || s[17] != ':') return false;
  unsigned bad = 0;
  // Unsigned arithmetic: a byte far from any digit must not overflow before it is refused.
  const auto digits = [s, &bad](std::size_t from, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      const auto d = static_cast<unsigned char>(s[i] - '0');
      bad |= d > 9;
      value = value * 10 + d;
    }
    return static_cast<int>(value);  // wraps (defined) only for refused text
  };
  const int date = digits(0, 8);
  const int hour = digits(9, 2), minute = digits(12, 2), second = digits(15, 2);
  const int ms = digits(18, 3);
  if (bad) return false;
  // Consecutive lines share their date: keep the last one's value.
  thread_local int lastDate = -1;
  thread_local std::optional<DateTime> lastDay;
  if (date != lastDate) {
    lastDay = EncodeDate(date / 10000, date / 100 % 100, date % 100);
    lastDate = date;
  }
  const auto time = EncodeTime(hour, minute, second, ms);
  result = time && lastDay ? ComposeDateTime(*lastDay, *time) : 0.0;
  return true;
}

}  // namespace

DateTime ParseTimeStamp(std::string_view text, int selector) {
  DateTime fast;
  if (selector != 7 && selector != 9 && ReadLegacyFullWidth(text, fast)) return fast;
  static const TimePattern breeze(TimeStampPattern(7));
  static const TimePattern timeOfDay(TimeStampPattern(9));
  static const TimePattern legacy(TimeStampPattern(0));
  const TimePattern& pattern = selector == 7 ? breeze : selector == 9 ? timeOfDay : legacy;
  return pattern.Read(text).value_or(0.0);
}

}  // namespace zelvana
