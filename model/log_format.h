// The log families the program reads, by the code that the protocol tools and the JSON output use.
#pragma once

#include <string_view>

namespace zelvana {

enum class LogFormat : int {
  kUnknown = 0,
  kLegacyCsv = 1,        // Q500, Typhoon H, H920, Blade 350QX / Chroma telemetry
  kHPlusCsv = 2,         // Typhoon H Plus and H3 telemetry
  kH920OldCsv = 3,       // H920 telemetry of old firmware
  kBreeze = 7,           // Breeze telemetry
  kMavlink = 8,          // MAVLink telemetry log
  kHubsanSemicolon = 9,  // Hubsan flight log
  kUlog = 10,            // PX4 flight log (ULog)
  kDataflash = 11,       // ArduPilot dataflash log
  kBlackbox = 12,        // Betaflight/INAV/Cleanflight blackbox log (.bbl, .bfl)
  kRadioLog = 13,        // EdgeTX/OpenTX radio telemetry log (SD card)
  kUserDescribed = 99,   // a log described by the user's FormatDefs.txt
};

// The number of a format, as written in the JSON output.
constexpr int FormatCode(LogFormat format) { return static_cast<int>(format); }

// The short, stable name of a format, as the summary table of zelvana-cli writes it.
constexpr std::string_view FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::kLegacyCsv:
      return "legacy-csv";
    case LogFormat::kHPlusCsv:
      return "hplus-csv";
    case LogFormat::kH920OldCsv:
      return "h920-old-csv";
    case LogFormat::kBreeze:
      return "breeze";
    case LogFormat::kMavlink:
      return "mavlink";
    case LogFormat::kHubsanSemicolon:
      return "hubsan";
    case LogFormat::kUlog:
      return "ulog";
    case LogFormat::kDataflash:
      return "dataflash";
    case LogFormat::kBlackbox:
      return "blackbox";
    case LogFormat::kRadioLog:
      return "radio-log";
    case LogFormat::kUserDescribed:
      return "user-described";
    case LogFormat::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace zelvana
