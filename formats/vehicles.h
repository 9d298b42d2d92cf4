// Tables shared by the log readers: vehicle type codes and time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace zelvana {

std::string VehicleName(int code);
int CellsForVehicle(int code);
bool IsFlightMode(int code, int mode);

// Reads `text` from its first character against a time pattern made of the letter groups
// yyyy, mm, dd, hh, nn, ss, zzz and separator characters; characters after the pattern are
// ignored. nullopt when the text does not fit or its values make no valid date or time.
std::optional<DateTime> ReadTimePattern(std::string_view text, std::string_view pattern);

// The time-stamp pattern of a vehicle type code or log format.
std::string_view TimeStampPattern(int selector);

// Time stamp of a log line by the selector's pattern; 0 when it does not fit.
DateTime ParseTimeStamp(std::string_view text, int selector);

}  // namespace zelvana
