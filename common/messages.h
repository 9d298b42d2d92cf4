// The message table: every text the program shows, by entry name.
#pragma once

#include <string_view>

namespace zelvana::msg {

// Program and window
inline constexpr std::string_view kAppName = "Zelvana";
// The version ("V0.2 2021-04-22") is version::kWindowText (common/version.h, written by CMake).
inline constexpr std::string_view kOneBlank = " ";
inline constexpr std::string_view kTwoBlanks = "  ";
inline constexpr std::string_view kOpenDialogTitle = "Open FlightLog file...";
inline constexpr std::string_view kFileMenu = "&File";
inline constexpr std::string_view kOpenCommand = "&Open telemetry";
inline constexpr std::string_view kOpenHint =
    "Open a telemetry file from flight log to check battery.";
inline constexpr std::string_view kSaveCommand = "&Save";
inline constexpr std::string_view kCloseCommand = "&Close";
inline constexpr std::string_view kCloseHint = "Close application";
inline constexpr std::string_view kHelpMenu = "&Help";
inline constexpr std::string_view kHomepageCommand = "&My homepage";
inline constexpr std::string_view kAboutCommand = "&About";
inline constexpr std::string_view kConversionRuleTitle = "Conversion rule";
inline constexpr std::string_view kConversionRuleHint =
    "Rule to convert battery voltage to remaining capacity";
inline constexpr std::string_view kRuleYuneecCaption = "Yuneec";
inline constexpr std::string_view kRuleRcGroupsCaption = "RC-Groups";
inline constexpr std::string_view kVoltageCaption = "Voltage";
inline constexpr std::string_view kCapacityCaption = "Remaining capacity";
inline constexpr std::string_view kCapacityHint = "Show also remaining capacity in chart";
inline constexpr std::string_view kManualFileName = "readme_en.txt";
inline constexpr std::string_view kSavedTo = "Saved to: ";

// Analysis run and refusals
inline constexpr std::string_view kFileTooSmall = "File too small.";
inline constexpr std::string_view kInsufficientData = "Insufficient data.";
// A radio telemetry log whose only voltage is the receiver's own supply.
inline constexpr std::string_view kNoPackVoltage = "no pack voltage in this log";
inline constexpr std::string_view kUnknownFormat = "Unknown file format.";
inline constexpr std::string_view kAnalysisNotPossible = "Analysis not possible.";
inline constexpr std::string_view kInvalidValue = "invalid value";
inline constexpr std::string_view kGotFormatDefinition = "Got data format definition";
inline constexpr std::string_view kFormatDefinitionFileName = "FormatDefs.txt";

// Protocol labels (padded to 17 characters so values line up)
inline constexpr std::string_view kVehicleTypeLabel = "Vehicle type:    ";
inline constexpr std::string_view kCellsLabel = "Number cells:    ";
inline constexpr std::string_view kBeginTimeLabel = "Begin time:      ";
inline constexpr std::string_view kEndTimeLabel = "End time:        ";
inline constexpr std::string_view kFlightTimeLabel = "Flight time:     ";
inline constexpr std::string_view kMinimumVoltageLabel = "Minimum voltage: ";
inline constexpr std::string_view kBatteryQualityLabel = "Battery quality: ";
inline constexpr std::string_view kH920OldFirmware = "H920 (old firmware)";

// Summary and verdict
inline constexpr std::string_view kSegment = "Segment";
inline constexpr std::string_view kHighVoltageLipoNote = "                 HV-LiPo";
inline constexpr std::string_view kVoltageWarning1Note =
    "                 Voltage warning 1 raised";
inline constexpr std::string_view kVoltageWarning2Note =
    "                 Voltage warning 2 raised";
inline constexpr std::string_view kLogCutNote = "                 Note: The log is cut off.";
// "Note: n damaged frames skipped." around the count.
inline constexpr std::string_view kDamagedFramesNote = "                 Note: ";
inline constexpr std::string_view kDamagedFramesSkipped = " damaged frames skipped.";
inline constexpr std::string_view kImplausibleSamplesSkipped = " implausible samples skipped.";
inline constexpr std::string_view kVoltageDropNote = "                 Note: Voltage drop!";
inline constexpr std::string_view kNotChargedEnough = "battery not charged enough.";
inline constexpr std::string_view kNoDischargeStart = "Discharge load not detected.";
inline constexpr std::string_view kNoFlight = "No flight detected.";

// Pack health (the block after the summary, where the log has the current)
inline constexpr std::string_view kPackHealthHeading = "Pack health";
inline constexpr std::string_view kResistanceLabel = "Resistance:      ";
inline constexpr std::string_view kLoadStepsLabel = "Load steps:      ";
inline constexpr std::string_view kLoggedEstimateLabel = "Logged estimate: ";
inline constexpr std::string_view kChargeUsedLabel = "Charge used:     ";
inline constexpr std::string_view kCellSpreadLabel = "Cell spread:     ";
inline constexpr std::string_view kMilliohm = " mOhm";
inline constexpr std::string_view kPerCell = " per cell";
inline constexpr std::string_view kMiddleHalf = ", middle half ";
inline constexpr std::string_view kTo = " to ";
inline constexpr std::string_view kMilliampHours = " mAh";
inline constexpr std::string_view kWattHours = " Wh";
inline constexpr std::string_view kVoltsUnderLoad = " V under load";
inline constexpr std::string_view kNoFigureFewSteps = "no figure (too few load changes)";
inline constexpr std::string_view kNoFigureStepsDisagree = "no figure (the load steps disagree)";
inline constexpr std::string_view kCapacityLabel = "Capacity:        ";
inline constexpr std::string_view kRestVoltageLabel = "Rest voltage:    ";
inline constexpr std::string_view kEnduranceLabel = "Endurance:       ";
inline constexpr std::string_view kRatedSuffix = " mAh rated)";
inline constexpr std::string_view kVoltsPerCell = " V/cell";
inline constexpr std::string_view kMinutesTo = " min to ";
inline constexpr std::string_view kAtAmps = " at ";
inline constexpr std::string_view kNoFigureShallow = "no figure (too shallow a discharge)";
inline constexpr std::string_view kNoFigureNoRest = "no figure (no rest voltage)";
inline constexpr std::string_view kNoFigureNoSag = "no figure (no resistance for the sag to ";
inline constexpr std::string_view kNoFigureUncertain =
    "no figure (the rest voltages leave the charge uncertain)";
inline constexpr std::string_view kNoFigureCurrentCeiling =
    "no figure (the current sensor reached its ceiling)";
// "Current sensor:  at its ceiling of 82.5 A for 10 % of the samples; the charge used is a lower
// bound"
inline constexpr std::string_view kCurrentSensorLabel = "Current sensor:  ";
inline constexpr std::string_view kAtCeilingOf = "at its ceiling of ";
inline constexpr std::string_view kCeilingShareFor = " A for ";
inline constexpr std::string_view kChargeLowerBound =
    " % of the samples; the charge used is a lower bound";

}  // namespace zelvana::msg
