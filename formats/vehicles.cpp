#include "formats/vehicles.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "common/messages.h"

namespace zelvana {

namespace {

// The modes in which a vehicle flies, one bit per mode number.
class FlightModes {
 public:
  struct Range {
    int first;
    int last;
  };

  constexpr FlightModes() = default;
  constexpr FlightModes(std::initializer_list<Range> ranges) {
    for (const Range& r : ranges)
      for (int mode = r.first; mode <= r.last; ++mode) bits_ |= std::uint64_t{1} << mode;
  }

  // The mode counts as an unsigned number: a negative mode is never flying.
  constexpr bool Contains(int mode) const {
    const auto m = static_cast<unsigned>(mode);
    return m < kModes && (bits_ >> m & 1) != 0;
  }

 private:
  static constexpr unsigned kModes = 64;
  std::uint64_t bits_ = 0;
};

constexpr std::string_view kLegacyTimeStamps = "yyyymmdd hh:nn:ss:zzz";
constexpr FlightModes kYuneecFlightModes{{0, 14}, {18, 18}, {20, 20}};
constexpr FlightModes kTyphoonHFlightModes{{0, 14}, {18, 18}, {20, 24}, {26, 29}, {31, 33}};

struct Vehicle {
  int code;
  std::string_view name;  // empty: the protocol names no vehicle
  int cells;
  FlightModes flightModes;
  std::string_view timeStampPattern;
};

// Every vehicle type code the readers know, and what it decides.
constexpr Vehicle kVehicles[] = {
    // code, name, cells, flight modes, time stamps
    {0, msg::kInvalidValue, 4, {}, kLegacyTimeStamps},  // a vehicle field of 0 or no number
    {vehicle::kH920, "Yuneec H920", 6, kYuneecFlightModes, kLegacyTimeStamps},
    {vehicle::kQ500, "Yuneec Q500", 3, kYuneecFlightModes, kLegacyTimeStamps},
    {vehicle::kBlade350QX, "Blade 350QX", 3, {{5, 5}, {8, 14}, {25, 25}}, kLegacyTimeStamps},
    {vehicle::kBladeChroma, "Blade Chroma (380QX)", 3, kYuneecFlightModes, kLegacyTimeStamps},
    {vehicle::kTyphoonH, "Yuneec Typhoon H", 4, kTyphoonHFlightModes, kLegacyTimeStamps},
    {vehicle::kTyphoonHPlus, "", 4, {{4, 7}, {10, 10}, {12, 13}, {17, 17}}, kLegacyTimeStamps},
    {vehicle::kBreeze, "", 4, {{1, 2}, {16, 16}, {18, 18}}, "yyyy-mm-dd hh:nn:ss"},
    // MAVLink landed states: in air, taking off, landing.
    {vehicle::kMavlinkLog, "PX4 TLOG (Mantis, H520, H+ Sensor", 4, {{2, 4}}, kLegacyTimeStamps},
    {vehicle::kHubsan, "", 4, {}, "hh:nn:ss"},
    {vehicle::kUserDescribed, msg::kFormatDefinitionFileName, 4, {}, kLegacyTimeStamps},
};

// Any other code, negative ones included.
constexpr Vehicle kUnknownVehicle{-1, "", 4, {}, kLegacyTimeStamps};

const Vehicle& VehicleOf(int code) {
  const auto* found = std::find_if(std::begin(kVehicles), std::end(kVehicles),
                                   [code](const Vehicle& v) { return v.code == code; });
  return found != std::end(kVehicles) ? *found : kUnknownVehicle;
}

}  // namespace

std::string VehicleName(int code) { return std::string(VehicleOf(code).name); }

int CellsForVehicle(int code) { return VehicleOf(code).cells; }

bool IsFlightMode(int code, int mode) { return VehicleOf(code).flightModes.Contains(mode); }

std::string_view TimeStampPattern(int selector) { return VehicleOf(selector).timeStampPattern; }

namespace {

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

}  // namespace

TimeStampReader::TimeStampReader(int selector)
    : legacyTimeStamps_(TimeStampPattern(selector) == kLegacyTimeStamps),
      pattern_(TimeStampPattern(selector)) {}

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
  if (legacyTimeStamps_ && ReadLegacyFullWidth(text, fast)) return fast;
  return pattern_.Read(text);
}

DateTime ParseTimeStamp(std::string_view text, int selector) {
  return TimeStampReader(selector).Read(text);
}

}  // namespace zelvana
