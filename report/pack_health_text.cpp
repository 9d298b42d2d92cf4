// The pack-health block of the protocol.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/text.h"
#include "report/protocol.h"

namespace zelvana {
namespace {

// A number with a fixed count of decimals, without locale ('.' as the decimal point).
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

// Milliohms: one decimal below 10, whole numbers above.
std::string MilliohmNumber(double value) { return Fixed(value, std::fabs(value) < 9.95 ? 1 : 0); }
std::string Milliohm(double value) { return Concat(MilliohmNumber(value), msg::kMilliohm); }
// The quartiles of the steps: one decimal more, so that a narrow spread still shows.
std::string QuartileNumber(double value) {
  const double size = std::fabs(value);
  return Fixed(value, size < 9.995 ? 2 : size < 99.95 ? 1 : 0);
}

}  // namespace

void WritePackHealth(const PackHealth& health, std::vector<std::string>& protocol) {
  if (!health.hasCurrent) return;
  if (!protocol.empty() && !protocol.back().empty()) protocol.emplace_back();
  protocol.emplace_back(msg::kPackHealthHeading);

  const ResistanceEvidence& e = health.resistanceEvidence;
  if (std::isfinite(health.resistanceMilliohm)) {
    std::string line = Concat(msg::kResistanceLabel, Milliohm(health.resistanceMilliohm));
    if (std::isfinite(health.resistancePerCellMilliohm))
      line += Concat(" (", Milliohm(health.resistancePerCellMilliohm), msg::kPerCell, ")");
    protocol.push_back(std::move(line));
  } else {
    protocol.push_back(
        Concat(msg::kResistanceLabel, e.noFigure == NoResistanceReason::kStepsDisagree
                                          ? msg::kNoFigureStepsDisagree
                                          : msg::kNoFigureFewSteps));
  }
  std::string steps = Concat(msg::kLoadStepsLabel, std::to_string(e.loadSteps));
  // The middle half of the steps where there are enough of them to speak of a spread.
  if (e.noFigure != NoResistanceReason::kFewLoadSteps)
    steps += Concat(msg::kMiddleHalf, QuartileNumber(e.lowerQuartileMilliohm), msg::kTo,
                    QuartileNumber(e.upperQuartileMilliohm), msg::kMilliohm);
  protocol.push_back(std::move(steps));
  if (std::isfinite(health.loggedResistanceMilliohm))
    protocol.push_back(
        Concat(msg::kLoggedEstimateLabel, Milliohm(health.loggedResistanceMilliohm)));

  if (std::isfinite(health.usedMah)) {
    std::string line = Concat(msg::kChargeUsedLabel, Fixed(health.usedMah, 0), msg::kMilliampHours);
    if (std::isfinite(health.usedWh))
      line += Concat(", ", Fixed(health.usedWh, 1), msg::kWattHours);
    protocol.push_back(std::move(line));
  }
  if (std::isfinite(health.maxCellSpreadVolt))
    protocol.push_back(
        Concat(msg::kCellSpreadLabel, Fixed(health.maxCellSpreadVolt, 3), msg::kVoltsUnderLoad));
}

void ReportPackHealth(const PackHealth& health, AnalysisResult& result) {
  if (!health.hasCurrent) return;
  WritePackHealth(health, result.protocol);
  if (!result.flights.empty()) {
    FlightRecord& record = result.flights.back();
    record.resistanceMilliohm = health.resistanceMilliohm;
    record.usedMah = health.usedMah;
    record.usedWh = health.usedWh;
  }
  result.health = health;
}

}  // namespace zelvana
