// Tables shared by the log readers: vehicle type codes and time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/time_pattern.h"

namespace zelvana {

// Vehicle type codes: 1 to 5 are written in legacy logs; the others name a log family (the same
// number as its LogFormat where there is one).
namespace vehicle {
inline constexpr int kH920 = 1;
inline constexpr int kQ500 = 2;
inline constexpr int kBlade350QX = 3;
inline constexpr int kBladeChroma = 4;
inline constexpr int kTyphoonH = 5;
inline constexpr int kTyphoonHPlus = 6;
inline constexpr int kBreeze = 7;
inline constexpr int kMavlinkLog = 8;
inline constexpr int kHubsan = 9;
inline constexpr int kUserDescribed = 99;
}  // namespace vehicle

std::string VehicleName(int code);
int CellsForVehicle(int code);
bool IsFlightMode(int code, int mode);

// The time-stamp pattern of a vehicle type code or log format, from the vehicle table:
// 7 "yyyy-mm-dd hh:nn:ss", 9 "hh:nn:ss", every other "yyyymmdd hh:nn:ss:zzz".
std::string_view TimeStampPattern(int selector);

// Reads the time stamps of one log by the selector's pattern. Consecutive lines of a legacy log
// share their date, so the reader keeps the last date's value; use one reader per log.
class TimeStampReader {
 public:
  explicit TimeStampReader(int selector);
  // Time stamp of a log line; 0 when it does not fit.
  DateTime Read(std::string_view text) { return TryRead(text).value_or(0.0); }
  // The same; nullopt when the text does not fit the pattern or names no valid date or time.
  std::optional<DateTime> TryRead(std::string_view text);
  // True when the text holds every digit of the pattern (see TimePattern::FillsEveryGroup).
  bool FillsEveryGroup(std::string_view text) const { return pattern_.FillsEveryGroup(text); }

 private:
  bool ReadLegacyFullWidth(std::string_view text, std::optional<DateTime>& result);

  bool legacyTimeStamps_;  // "yyyymmdd hh:nn:ss:zzz", read by ReadLegacyFullWidth when it can
  TimePattern pattern_;
  int lastDate_ = -1;
  std::optional<DateTime> lastDay_;
};

// One-off form of TimeStampReader(selector).Read(text).
DateTime ParseTimeStamp(std::string_view text, int selector);

}  // namespace zelvana
