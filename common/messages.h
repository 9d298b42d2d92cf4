// The message table: every text the program shows, by entry name.
#pragma once

#include <string_view>

namespace zelvana::msg {

// Program and window
inline constexpr std::string_view rsappname = "Zelvana";
inline constexpr std::string_view appvers = "V0.2 2021-04-22";
inline constexpr std::string_view tab1 = " ";
inline constexpr std::string_view tab2 = "  ";
inline constexpr std::string_view capopendialog = "Open FlightLog file...";
inline constexpr std::string_view capfile = "&File";
inline constexpr std::string_view capopen = "&Open telemetry";
inline constexpr std::string_view hntopen =
    "Open a telemetry file from flight log to check battery.";
inline constexpr std::string_view capsave = "&Save";
inline constexpr std::string_view capclose = "&Close";
inline constexpr std::string_view hntclose = "Close application";
inline constexpr std::string_view caphelp = "&Help";
inline constexpr std::string_view caphomepage = "&My homepage";
inline constexpr std::string_view capabout = "&About";
inline constexpr std::string_view capbatt = "Conversion rule";
inline constexpr std::string_view hntbatt = "Rule to convert battery voltage to remaining capacity";
inline constexpr std::string_view capruleyuneec = "Yuneec";
inline constexpr std::string_view caprulercgroups = "RC-Groups";
inline constexpr std::string_view capvolt = "Voltage";
inline constexpr std::string_view capcap = "Remaining capacity";
inline constexpr std::string_view hntcap = "Show also remaining capacity in chart";
inline constexpr std::string_view rsmanual = "readme_en.txt";
inline constexpr std::string_view rssavedto = "Saved to: ";

// Analysis run and refusals
inline constexpr std::string_view rsfilesize = "File too small.";
inline constexpr std::string_view rsnodata = "Insufficient data.";
inline constexpr std::string_view errunknown = "Unknown file format.";
inline constexpr std::string_view rsnoanal = "Analysis not possible.";
inline constexpr std::string_view errinvalid = "invalid value";
inline constexpr std::string_view rsformatdef = "Got data format definition";
inline constexpr std::string_view formatdefsfile = "FormatDefs.txt";

// Format identifiers
inline constexpr std::string_view ylegacyid = ",fsk_rssi,voltage,current,";
inline constexpr std::string_view hplusid = ",fskRssi,voltage,current,";
inline constexpr std::string_view h920id1 = ",1,";
inline constexpr std::string_view h920id2 = ",16,";
inline constexpr std::string_view h920id3 = ",-";
inline constexpr std::string_view breezeid1 = "YC";
inline constexpr std::string_view breezeid2 = "UTC,TimeStamp,flightMode,distance,";
inline constexpr std::string_view h501id = "Time;frames;Lat;Lon;Elev;";
inline constexpr std::string_view fmodeid = "f_mode";

// Protocol labels (padded to 17 characters so values line up)
inline constexpr std::string_view rsvtype = "Vehicle type:    ";
inline constexpr std::string_view rscells = "Number cells:    ";
inline constexpr std::string_view rszeit = "Begin time:      ";
inline constexpr std::string_view rsezeit = "End time:        ";
inline constexpr std::string_view rsfdur = "Flight time:     ";
inline constexpr std::string_view rsvmin = "Minimum voltage: ";
inline constexpr std::string_view rsquali = "Battery quality: ";
inline constexpr std::string_view rsoldfw = "H920 (old firmware)";

// Summary and verdict
inline constexpr std::string_view rssegm = "Segment";
inline constexpr std::string_view rshvlipo = "                 HV-LiPo";
inline constexpr std::string_view rsvw1 = "                 Voltage warning 1 raised";
inline constexpr std::string_view rsvw2 = "                 Voltage warning 2 raised";
inline constexpr std::string_view rstief = "                 Note: Voltage drop!";
inline constexpr std::string_view rsnotcharged = "battery not charged enough.";
inline constexpr std::string_view rsnostart = "Discharge load not detected.";
inline constexpr std::string_view rsnoflight = "No flight detected.";
inline constexpr std::string_view rsbwert1 = "Good";
inline constexpr std::string_view rsbwert2 = "Needs observation";
inline constexpr std::string_view rsbwert3 = "Critical";
inline constexpr std::string_view rsschrott = "Waste!";

}  // namespace zelvana::msg
