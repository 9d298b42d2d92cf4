#include "common/time_pattern.h"

#include <bit>
#include <cstring>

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
  // Groups of up to nine digits cannot overflow when read by position.
  unsigned char separators[kLayoutWords * 8] = {};
  unsigned char digits[kLayoutWords * 8] = {};
  std::size_t size = 0;
  bool fits = true;
  for (const Item& item : items_) {
    const std::size_t width = item.part == kSeparator ? 1 : item.width;
    if (item.part != kSeparator && width > 9) fits = false;
    if (!fits || size + width > sizeof separators) {
      fits = false;
      break;
    }
    if (item.part == kSeparator) {
      separators[size] = static_cast<unsigned char>(item.separator);
    } else {
      groups_.push_back({item.part, static_cast<std::uint32_t>(size), item.width});
      std::memset(digits + size, 0xFF, width);
    }
    size += width;
  }
  if (!fits) {
    groups_.clear();
    return;
  }
  std::memcpy(separators_, separators, sizeof separators);
  std::memcpy(digits_, digits, sizeof digits);
  layoutSize_ = size;
}

bool TimePattern::ReadFixedLayout(std::string_view text, std::int64_t* values) const {
  if (layoutSize_ == 0 || text.size() < layoutSize_) return false;
  // The text's first layoutSize_ bytes as words, zero beyond, loaded straight from the text:
  // copying it to a buffer and reading that back would stall each load until the copy's
  // narrower stores are done.
  const std::size_t whole = layoutSize_ / 8, rest = layoutSize_ % 8;
  const auto wordAt = [&](std::size_t w) -> std::uint64_t {
    std::uint64_t word = 0;
    if (w < whole) {
      std::memcpy(&word, text.data() + 8 * w, 8);
    } else if (w == whole && rest != 0) {
      if (std::endian::native == std::endian::little && whole > 0) {
        // The layout's last eight bytes, shifted so that the rest comes first.
        std::memcpy(&word, text.data() + layoutSize_ - 8, 8);
        word >>= 8 * (8 - rest);
      } else {
        unsigned char tail[8] = {};
        for (std::size_t k = 0; k < rest; ++k)
          tail[k] = static_cast<unsigned char>(text[8 * w + k]);
        std::memcpy(&word, tail, 8);
      }
    }
    return word;
  };
  // Eight bytes at a time: separators equal, and every digit position 0x30 to 0x39.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL, kPastNine = 0x7676767676767676ULL;
  std::uint64_t wrong = 0;
  for (std::size_t w = 0; w < kLayoutWords; ++w) {
    const std::uint64_t word = wordAt(w);
    wrong |= (word & ~digits_[w]) ^ separators_[w];
    // At a digit position, the byte minus '0' (as XOR) is below ten.
    const std::uint64_t offset = (word ^ kZeros) & digits_[w];
    wrong |= (offset | ((offset & kLow7) + kPastNine)) & kHigh & digits_[w];
  }
  if (wrong != 0) return false;
  // Every group is full, so reading it group by group would take exactly these digits.
  for (const Group& g : groups_) {
    std::int64_t value = 0;
    for (std::uint32_t k = 0; k < g.width; ++k) value = value * 10 + (text[g.offset + k] - '0');
    values[g.part] = value;
  }
  return true;
}

std::optional<DateTime> TimePattern::Read(std::string_view text) const {
  // Parts not in the pattern: the date 1899-12-30, the time 00:00:00.000.
  std::int64_t values[8] = {0, 1899, 12, 30, 0, 0, 0, 0};
  if (!ReadFixedLayout(text, values) && !ReadItems(text, values)) return std::nullopt;
  return Compose(values);
}

std::optional<DateTime> TimePattern::ReadGroupByGroup(std::string_view text) const {
  std::int64_t values[8] = {0, 1899, 12, 30, 0, 0, 0, 0};
  if (!ReadItems(text, values)) return std::nullopt;
  return Compose(values);
}

std::optional<DateTime> TimePattern::ReadByPosition(std::string_view text) const {
  std::int64_t values[8] = {0, 1899, 12, 30, 0, 0, 0, 0};
  if (!ReadFixedLayout(text, values)) return std::nullopt;
  return Compose(values);
}

bool TimePattern::ReadItems(std::string_view text, std::int64_t* values) const {
  const char* t = text.data();
  const char* const end = t + text.size();
  for (const Item& item : items_) {
    if (item.part == kSeparator) {
      if (t == end || *t != item.separator) return false;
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
    if (digits == 0) return false;
    values[item.part] = value;
  }
  return true;
}

std::optional<DateTime> TimePattern::Compose(const std::int64_t* values) const {
  // No valid part has more than five digits; larger values also would not fit an int.
  for (int p = 0; p < 8; ++p)
    if (values[p] > 99'999) return std::nullopt;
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

bool TimePattern::FillsEveryGroup(std::string_view text) const {
  std::size_t at = 0;
  for (const Item& item : items_) {
    const std::size_t width = item.part == kSeparator ? 1 : item.width;
    if (text.size() - at < width) return false;
    for (std::size_t k = at; k < at + width; ++k)
      if (item.part == kSeparator ? text[k] != item.separator : text[k] < '0' || text[k] > '9')
        return false;
    at += width;
  }
  return true;
}

std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern) {
  return TimePattern(pattern).Read(text);
}

}  // namespace zelvana
