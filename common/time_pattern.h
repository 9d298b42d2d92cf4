// Time patterns such as "yyyy-mm-dd hh:nn:ss", prepared once and read against many texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace zelvana {

// A time pattern made of the letter groups yyyy, mm, dd, hh, nn, ss, zzz (letters in either
// case) and separator characters, prepared once and then read against many texts.
class TimePattern {
 public:
  explicit TimePattern(std::string_view pattern);

  // Reads `text` from its first character: a letter group of k letters takes 1 to k digits,
  // a separator must stand in the text at its place, characters after the pattern are
  // ignored. nullopt when the text does not fit or its values make no valid date or time.
  // Without a date part the result is a time of day on day 0. Allocates nothing. Keeps the
  // last date's value (consecutive lines share their date), so one object serves one thread.
  std::optional<DateTime> Read(std::string_view text) const;
  // Read without the shortcut for texts that fill every letter group with digits (what Read
  // must always agree with).
  std::optional<DateTime> ReadGroupByGroup(std::string_view text) const;
  // Read by position alone: nullopt also for every text the shortcut leaves to the groups.
  std::optional<DateTime> ReadByPosition(std::string_view text) const;
  // True when `text` starts with every letter group at its full width (k digits for k letters)
  // and every separator in its place: a time stamp not cut short.
  bool FillsEveryGroup(std::string_view text) const;
  // True when the pattern holds a year, month or day.
  bool HasDate() const { return hasDate_; }

 private:
  enum Part : std::uint8_t { kSeparator, kYear, kMonth, kDay, kHour, kMinute, kSecond, kMilli };
  struct Item {
    Part part;
    char separator;       // for kSeparator
    std::uint32_t width;  // letters in the group
  };
  // The values of the parts, read group by group; false when the text does not fit.
  bool ReadItems(std::string_view text, std::int64_t* values) const;
  // The same for a text that has a digit at every letter and each separator in its place,
  // read by position; false (values untouched) for any other text.
  bool ReadFixedLayout(std::string_view text, std::int64_t* values) const;
  std::optional<DateTime> Compose(const std::int64_t* values) const;

  std::vector<Item> items_;
  // The pattern's positions, eight bytes to a word: the separator that must stand at each
  // (zero at digits), and all ones at the digits. layoutSize_ is 0 when the pattern is too
  // long, or a group too wide, for the shortcut.
  static constexpr std::size_t kLayoutWords = 4;
  std::uint64_t separators_[kLayoutWords] = {};
  std::uint64_t digits_[kLayoutWords] = {};
  std::size_t layoutSize_ = 0;
  struct Group {
    Part part;
    std::uint32_t offset, width;
  };
  std::vector<Group> groups_;
  bool hasDate_ = false;
  // The last year, month and day read and their value.
  mutable std::int64_t lastYear_ = -1, lastMonth_ = -1, lastDay_ = -1;
  mutable std::optional<DateTime> lastDate_;
};

// One-off form of TimePattern(pattern).Read(text).
std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern);

}  // namespace zelvana
