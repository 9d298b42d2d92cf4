#include "formats/vehicles.h"

#include <cctype>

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
      return in(2, 4);
    default:
      return false;
  }
}

std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern) {
  int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0, ms = 0;
  std::size_t t = 0, p = 0;
  while (p < pattern.size()) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[p])));
    int* target = nullptr;
    switch (letter) {
      case 'y':
        target = &year;
        break;
      case 'm':
        target = &month;
        break;
      case 'd':
        target = &day;
        break;
      case 'h':
        target = &hour;
        break;
      case 'n':
        target = &minute;
        break;
      case 's':
        target = &second;
        break;
      case 'z':
        target = &ms;
        break;
      default:
        break;
    }
    if (!target) {
      // A separator must stand in the text at its place.
      if (t >= text.size() || text[t] != pattern[p]) return std::nullopt;
      ++t;
      ++p;
      continue;
    }
    // A letter group of k letters takes 1 to k digits.
    std::size_t group = 0;
    while (p + group < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[p + group])) == letter)
      ++group;
    p += group;
    int value = 0;
    std::size_t digits = 0;
    while (digits < group && t < text.size() && text[t] >= '0' && text[t] <= '9') {
      value = value * 10 + (text[t] - '0');
      ++t;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    *target = value;
  }
  const bool hasDate = year >= 0 || month >= 0 || day >= 0;
  DateTime date = 0.0;
  if (hasDate) {
    const auto encoded =
        EncodeDate(year >= 0 ? year : 1899, month >= 0 ? month : 12, day >= 0 ? day : 30);
    if (!encoded) return std::nullopt;
    date = *encoded;
  }
  const auto time = EncodeTime(hour, minute, second, ms);
  if (!time) return std::nullopt;
  return ComposeDateTime(date, *time);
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

DateTime ParseTimeStamp(std::string_view text, int selector) {
  return ReadTimePattern(text, TimeStampPattern(selector)).value_or(0.0);
}

}  // namespace zelvana
