#include "formats/vehicles.h"

#include "common/messages.h"

namespace zelvana {

std::string VehicleName(int code) {
  switch (code) {
    case 0:
      return std::string(msg::kInvalidValue);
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
      return std::string(msg::kFormatDefinitionFileName);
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

std::string_view TimeStampPattern(int selector) {
  switch (selector) {
    case vehicle::kBreeze:
      return "yyyy-mm-dd hh:nn:ss";
    case vehicle::kHubsan:
      return "hh:nn:ss";
    default:
      return "yyyymmdd hh:nn:ss:zzz";
  }
}

namespace {

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

}  // namespace

TimeStampReader::TimeStampReader(int selector)
    : selector_(selector), pattern_(TimeStampPattern(selector)) {}

// The legacy form "yyyymmdd hh:nn:ss:zzz" with every group at full width, as the logs write
// it, read without the general pattern walk. False when the text has another shape; the
// general reader then decides.
bool TimeStampReader::ReadLegacyFullWidth(std::string_view t, std::optional<DateTime>& result) {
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
  if (date != lastDate_) {
    lastDay_ = EncodeDate(date / 10000, date / 100 % 100, date % 100);
    lastDate_ = date;
  }
  const auto time = EncodeTime(hour, minute, second, ms);
  result = time && lastDay_ ? std::optional(ComposeDateTime(*lastDay_, *time)) : std::nullopt;
  return true;
}

std::optional<DateTime> TimeStampReader::TryRead(std::string_view text) {
  std::optional<DateTime> fast;
  if (selector_ != vehicle::kBreeze && selector_ != vehicle::kHubsan &&
      ReadLegacyFullWidth(text, fast))
    return fast;
  return pattern_.Read(text);
}

DateTime ParseTimeStamp(std::string_view text, int selector) {
  return TimeStampReader(selector).Read(text);
}

}  // namespace zelvana
