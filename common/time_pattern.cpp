#include "common/time_pattern.h"

namespace zelvana {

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
  if (values[kYear] != lastYear_ || values[kMonth] != lastMonth_ || values[kDay] != lastDay_) {
    lastDate_ = EncodeDate(part(kYear), part(kMonth), part(kDay));
    lastYear_ = values[kYear];
    lastMonth_ = values[kMonth];
    lastDay_ = values[kDay];
  }
  if (!lastDate_) return std::nullopt;
  return ComposeDateTime(*lastDate_, *time);
}

std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern) {
  return TimePattern(pattern).Read(text);
}

}  // namespace zelvana
