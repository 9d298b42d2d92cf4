// The pack-health block of the protocol.
#include <charconv>
#include <cmath>
#include <cstdio>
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
  // std::to_chars writes no terminating null, so the length of the text comes from result.ptr.
  return std::string(text, result.ptr);
}

// Milliohms: one decimal below 10, whole numbers above.
std::string MilliohmNumber(double value) { return Fixed(value, std::fabs(value) < 9.95 ? 1 : 0); }
std::string Milliohm(double value) { return Concat(MilliohmNumber(value), msg::kMilliohm); }
// The quartiles of the steps: one decimal more, so that a narrow spread still shows.
std::string QuartileNumber(double value) {
  // The limits sit where rounding would add a digit before the point, so the digit count stays
  // steady: 9.994 gives "9.99", 9.996 gives "10.0" and 99.96 gives "100". The size is taken
  // without its sign, so negative values get the same decimals as positive ones.
  const double size = std::fabs(value);
  return Fixed(value, size < 9.995 ? 2 : size < 99.95 ? 1 : 0);
}

// A number with at most `decimals` decimals, trailing zeros dropped ("3.5", "20").
std::string Short(double value, int decimals) {
  std::string text = Fixed(value, decimals);
  // Zeros are dropped only behind a decimal point; without this test a whole "20" would shrink to
  // "2". With a point, "20.0" loses its zero, then the bare point, and ends as "20", while "3.50"
  // ends as "3.5".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Minutes and seconds of a duration: "11:40", "125:03".
std::string MinutesSeconds(double seconds) {
  // Rounding comes before the split, so the seconds part cannot show 60: 59.6 s becomes 60 and
  // prints "1:00". Minutes are not folded into hours, so 7503 s prints "125:03".
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// The capacity, the rest voltages it rests on and the endurance it gives.
void WriteCapacity(const PackHealth& health, std::vector<std::string>& protocol) {
  const CapacityEvidence& e = health.capacityEvidence;
  // A figure that is not finite counts as unknown. The capacity line is written either way, with
  // the figure or with the reason why there is none.
  if (std::isfinite(health.capacityMah)) {
    std::string line =
        Concat(msg::kCapacityLabel, Fixed(health.capacityMah, 0), msg::kMilliampHours);
    if (std::isfinite(health.stateOfHealthPercent))
      line += Concat(" (", Fixed(health.stateOfHealthPercent, 0), " % of ",
                     Fixed(health.ratedCapacityMah, 0), msg::kRatedSuffix);
    protocol.push_back(std::move(line));
  } else {
    protocol.push_back(Concat(msg::kCapacityLabel, NoCapacityText(e.noFigure)));
  }
  // This test does not depend on the capacity, so the rest voltages can also appear under a
  // capacity line without a figure. Both ends have to be known, since the line shows them as a
  // pair.
  if (std::isfinite(e.startVoltsPerCell) && std::isfinite(e.endVoltsPerCell))
    protocol.push_back(Concat(msg::kRestVoltageLabel, Fixed(e.startVoltsPerCell, 3),
                              msg::kVoltsPerCell, " (", Fixed(e.startSocPercent, 0), " %)",
                              msg::kTo, Fixed(e.endVoltsPerCell, 3), msg::kVoltsPerCell, " (",
                              Fixed(e.endSocPercent, 0), " %)"));
  const EnduranceReserve& r = health.reserve;
  const bool toVolts = r.kind == EnduranceReserve::Kind::kVoltsPerCell;
  // Built ahead of the branches because both endurance lines name the reserve. Volts keep up to
  // two decimals, percent up to one.
  const std::string reserve =
      toVolts ? Concat(Short(r.value, 2), msg::kVoltsPerCell) : Concat(Short(r.value, 1), " %");
  // There are three outcomes: the endurance itself, a line saying that there is no figure, or no
  // line. The second needs a known capacity and a reserve in volts; where the capacity is missing,
  // its own line has already given the reason.
  if (std::isfinite(health.enduranceSeconds))
    protocol.push_back(Concat(msg::kEnduranceLabel, MinutesSeconds(health.enduranceSeconds),
                              msg::kMinutesTo, reserve, msg::kAtAmps,
                              Fixed(health.enduranceAmps, 1), " A"));
  else if (std::isfinite(health.capacityMah) && toVolts)
    protocol.push_back(Concat(msg::kEnduranceLabel, msg::kNoFigureNoSag, reserve, ")"));
}

}  // namespace

// kNone shares the text of kNoRestVoltage, so a caller gets a text for each reason. The switch has
// no default, which lets compilers that check enum switches point out a newly added reason.
std::string_view NoCapacityText(NoCapacityReason reason) {
  switch (reason) {
    case NoCapacityReason::kShallowDischarge:
      return msg::kNoFigureShallow;
    case NoCapacityReason::kUncertain:
      return msg::kNoFigureUncertain;
    case NoCapacityReason::kCurrentCeiling:
      return msg::kNoFigureCurrentCeiling;
    case NoCapacityReason::kNoRestVoltage:
    case NoCapacityReason::kNone:
      break;
  }
  return msg::kNoFigureNoRest;
}

// With current present, the lines for resistance, load steps and capacity are always written, if
// need be with a reason in place of the figure. The other lines are left out when their value is
// not finite.
void WritePackHealth(const PackHealth& health, std::vector<std::string>& protocol) {
  if (!health.hasCurrent) return;
  // The closing lines of a flight already end with an empty line, so a second one is avoided here.
  // In an empty protocol the heading comes first.
  if (!protocol.empty() && !protocol.back().empty()) protocol.emplace_back();
  protocol.emplace_back(msg::kPackHealthHeading);

  const ResistanceEvidence& e = health.resistanceEvidence;
  if (std::isfinite(health.resistanceMilliohm)) {
    std::string line = Concat(msg::kResistanceLabel, Milliohm(health.resistanceMilliohm));
    if (std::isfinite(health.resistancePerCellMilliohm))
      line += Concat(" (", Milliohm(health.resistancePerCellMilliohm), msg::kPerCell, ")");
    protocol.push_back(std::move(line));
  } else {
    // Only kStepsDisagree has its own text; whatever else the reason holds is reported as too few
    // steps.
    protocol.push_back(
        Concat(msg::kResistanceLabel, e.noFigure == NoResistanceReason::kStepsDisagree
                                          ? msg::kNoFigureStepsDisagree
                                          : msg::kNoFigureFewSteps));
  }
  // The count stands even without a resistance figure. When the steps disagree, the quartiles
  // still follow and show the spread behind the missing figure.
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
  // The share is held as a fraction and printed as a percentage: 0.25 gives "25".
  if (std::isfinite(health.currentCeilingAmps))
    protocol.push_back(Concat(msg::kCurrentSensorLabel, msg::kAtCeilingOf,
                              Fixed(health.currentCeilingAmps, 1), msg::kCeilingShareFor,
                              Fixed(100 * health.currentCeilingShare, 0), msg::kChargeLowerBound));
  WriteCapacity(health, protocol);
  if (std::isfinite(health.maxCellSpreadVolt))
    protocol.push_back(
        Concat(msg::kCellSpreadLabel, Fixed(health.maxCellSpreadVolt, 3), msg::kVoltsUnderLoad));
}

// The last flight record has to belong to this pack when this runs, because its figures go there.
// The flights' closing lines must also be in the protocol already, since the block is appended
// directly behind them.
void ReportPackHealth(const PackHealth& health, AnalysisResult& result) {
  if (!health.hasCurrent) return;
  WritePackHealth(health, result.protocol);
  if (!result.flights.empty()) TakeHealthFigures(health, result.flights.back());
  result.health = health;
}

// Values are copied untested, so a figure that is not finite stays so in the record. Callers check
// hasCurrent first.
void TakeHealthFigures(const PackHealth& health, FlightRecord& record) {
  record.resistanceMilliohm = health.resistanceMilliohm;
  record.usedMah = health.usedMah;
  record.usedWh = health.usedWh;
  record.capacityMah = health.capacityMah;
  record.ratedCapacityMah = health.ratedCapacityMah;
  record.stateOfHealthPercent = health.stateOfHealthPercent;
}

}  // namespace zelvana
