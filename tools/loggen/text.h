// Deterministic generators of three text log families: the Breeze telemetry, the Hubsan
// semicolon flight log and a log described by a user's "FormatDefs.txt". The same options always
// give the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace zelvana::loggen {

struct TextFlightOptions {
  std::uint64_t seed = 1;
  int groundSecondsBefore = 45;  // powered on, motors off, before take-off
  int flightSeconds = 1200;      // take-off to landing, one sample per second
  int groundSecondsAfter = 45;   // landed, before the log ends
};

// Breeze telemetry: ten header lines ("YC" first, the column line "UTC,TimeStamp,flightMode,
// distance,..." tenth), then one comma-separated line per second with the flight mode in field 14
// and the battery level (0 to 255) in field 21. LF line breaks.
std::string BreezeLog(const TextFlightOptions& options);

// Hubsan flight log: ten header lines (the column line "Time;frames;Lat;Lon;Elev;..." last),
// then one semicolon-separated line per second with the time of day in field 0 and the voltage
// of the two-cell pack in field 9. CR LF line breaks.
std::string HubsanLog(const TextFlightOptions& options);

// A ground-station export of a four-cell pack: three header lines, then one tab-separated line
// per second: date and time "dd.mm.yyyy hh:nn:ss", altitude, speed, pack voltage, current and
// used capacity, numbers with a decimal comma. CR LF line breaks.
std::string CustomLog(const TextFlightOptions& options);

// The "FormatDefs.txt" that describes CustomLog, with notes for the reader after its nine lines.
std::string CustomFormatDefs();

}  // namespace zelvana::loggen
