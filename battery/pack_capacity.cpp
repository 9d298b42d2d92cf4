// Capacity from rest voltages.
//
// The rest-voltage curves (volts per cell at 100 %, 95 %, ... 0 % state of charge):
// - LiPo: the rest-voltage chart that RC pilots use (published on RC Groups and by pack makers,
//   4.20 V full, 3.27 V empty), the same table as the "RC-Groups" conversion rule.
// - LiHV: that chart with the part above 40 % stretched so that a full cell reads 4.35 V, the
//   end-of-charge voltage of high-voltage LiPo cells; below 40 % the two chemistries rest at the
//   same voltages.
// - Li-ion: the rest voltage of NMC cylindrical cells (18650, 21700) as their makers' discharge
//   curves give it at rest, 4.20 V full and 3.00 V empty; the curve falls steadily, without the
//   flat middle of a LiPo.
// Cells of one chemistry differ from such a curve by some 20 mV per cell (make, age,
// temperature), which moves the state of charge read most where the curve is flat. A figure is
// given only where a curve 20 mV higher or lower, or turned by 20 mV at its ends, would move
// it by at most a tenth.
#include "battery/pack_capacity.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvana {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kCurvePoints = 21;  // 100 %, 95 %, ... 0 %
constexpr double kCurveStepPercent = 5.0;
using Curve = std::array<double, kCurvePoints>;

constexpr Curve kLiPo = {4.20, 4.15, 4.11, 4.08, 4.02, 3.98, 3.95, 3.91, 3.87, 3.85, 3.84,
                         3.82, 3.80, 3.79, 3.77, 3.75, 3.73, 3.71, 3.69, 3.61, 3.27};
constexpr Curve kLiIon = {4.20, 4.13, 4.07, 4.02, 3.97, 3.92, 3.87, 3.83, 3.79, 3.75, 3.71,
                          3.67, 3.64, 3.61, 3.58, 3.55, 3.51, 3.46, 3.39, 3.29, 3.00};
constexpr double kLiHvFullVolts = 4.35;
constexpr double kLiHvStretchFromPercent = 40.0;

// LiHV: the LiPo curve with the part above 40 % stretched to a full charge of 4.35 V.
constexpr Curve LiHvCurve() {
  Curve curve = kLiPo;
  const double lift = kLiHvFullVolts - kLiPo[0];
  for (std::size_t k = 0; k < kCurvePoints; ++k) {
    const double percent = 100.0 - kCurveStepPercent * static_cast<double>(k);
    if (percent > kLiHvStretchFromPercent)
      curve[k] += lift * (percent - kLiHvStretchFromPercent) / (100.0 - kLiHvStretchFromPercent);
  }
  return curve;
}
constexpr Curve kLiHv = LiHvCurve();

const Curve& CurveOf(Chemistry chemistry) {
  switch (chemistry) {
    case Chemistry::kLiHv:
      return kLiHv;
    case Chemistry::kLiIon:
      return kLiIon;
    case Chemistry::kLiPo:
      break;
  }
  return kLiPo;
}

// A pack whose cells rest above this is a high-voltage pack.
constexpr double kLiHvRestVolts = 4.25;
// The discharge must span this share of the charge for a figure.
constexpr double kMinSpanPercent = 40.0;
// How far cells of one chemistry rest from its curve, and how far that may move the figure.
constexpr double kCurveSpreadVolts = 0.020;
constexpr double kMaxCurveError = 0.10;
constexpr double kMilliampHoursPerAmpSecond = 1000.0 / 3600.0;

// The capacity the charge gives between two rest voltages, with the curve moved by
// `startShift` volts per cell at the start and by `endShift` at the end; NaN where the
// discharge spans no charge.
double CapacityMah(Chemistry chemistry, double startVolts, double endVolts, double chargeMah,
                   double startShift, double endShift) {
  const double span = StateOfChargePercent(chemistry, startVolts - startShift) -
                      StateOfChargePercent(chemistry, endVolts - endShift);
  return span > 0 ? chargeMah / span * 100.0 : kNaN;
}

}  // namespace

double StateOfChargePercent(Chemistry chemistry, double voltsPerCell) {
  const Curve& curve = CurveOf(chemistry);
  if (std::isnan(voltsPerCell)) return kNaN;
  if (voltsPerCell >= curve.front()) return 100.0;
  if (voltsPerCell <= curve.back()) return 0.0;
  // The curve falls: the first point at or below the voltage, and the one above it.
  const auto below =
      std::find_if(curve.begin(), curve.end(), [&](double v) { return v <= voltsPerCell; });
  const auto k = static_cast<std::size_t>(below - curve.begin());
  const double high = curve[k - 1], low = curve[k];
  const double percentLow = 100.0 - kCurveStepPercent * static_cast<double>(k);
  return percentLow + kCurveStepPercent * (voltsPerCell - low) / (high - low);
}

double RestVoltsPerCell(Chemistry chemistry, double percent) {
  const Curve& curve = CurveOf(chemistry);
  if (std::isnan(percent)) return kNaN;
  const double at = (100.0 - std::clamp(percent, 0.0, 100.0)) / kCurveStepPercent;
  const auto k = std::min(static_cast<std::size_t>(at), kCurvePoints - 2);
  return curve[k] + (curve[k + 1] - curve[k]) * (at - static_cast<double>(k));
}

double StateOfHealthPercent(double capacityMah, double ratedMah) {
  return !std::isnan(capacityMah) && ratedMah > 0 ? capacityMah / ratedMah * 100.0 : kNaN;
}

void EstimateCapacity(const CapacityInput& input, const CapacitySettings& settings,
                      PackHealth& health) {
  CapacityEvidence& e = health.capacityEvidence;
  health.reserve = settings.reserve;
  e.noFigure = NoCapacityReason::kNoRestVoltage;
  const double cells = input.cells;
  if (input.cells <= 0) return;
  const double startVolts = input.start.volts / cells;
  const double endVolts = input.end.volts / cells;
  if (std::isfinite(startVolts)) e.startVoltsPerCell = startVolts;
  if (std::isfinite(endVolts)) e.endVoltsPerCell = endVolts;
  const double highest = std::isnan(startVolts) ? endVolts
                         : std::isnan(endVolts) ? startVolts
                                                : std::max(startVolts, endVolts);
  health.chemistry =
      settings.chemistry.value_or(highest > kLiHvRestVolts ? Chemistry::kLiHv : Chemistry::kLiPo);
  const Chemistry chemistry = health.chemistry;
  if (std::isfinite(startVolts)) e.startSocPercent = StateOfChargePercent(chemistry, startVolts);
  if (std::isfinite(endVolts)) e.endSocPercent = StateOfChargePercent(chemistry, endVolts);
  if (!std::isfinite(startVolts) || !std::isfinite(endVolts) ||
      !std::isfinite(input.start.drawnAh) || !std::isfinite(input.end.drawnAh))
    return;
  e.chargeMah = (input.end.drawnAh - input.start.drawnAh) * 1000.0;

  if (!(e.startSocPercent - e.endSocPercent >= kMinSpanPercent) || !(e.chargeMah > 0)) {
    e.noFigure = NoCapacityReason::kShallowDischarge;
    return;
  }
  // The curve moved up or down, or turned about its middle so that one end moves up and the
  // other down (packs differ in the slope of their curve as well).
  const double capacity = CapacityMah(chemistry, startVolts, endVolts, e.chargeMah, 0.0, 0.0);
  const auto turned = [](double percent) { return percent / 50.0 - 1.0; };  // -1 empty, 1 full
  for (const double sign : {-1.0, 1.0})
    for (const bool turn : {false, true}) {
      const double start = sign * kCurveSpreadVolts * (turn ? turned(e.startSocPercent) : 1.0);
      const double end = sign * kCurveSpreadVolts * (turn ? turned(e.endSocPercent) : 1.0);
      const double moved = CapacityMah(chemistry, startVolts, endVolts, e.chargeMah, start, end);
      if (!(std::fabs(moved - capacity) <= kMaxCurveError * capacity)) {
        e.noFigure = NoCapacityReason::kUncertain;
        return;
      }
    }
  e.noFigure = NoCapacityReason::kNone;
  health.capacityMah = capacity;

  // Endurance: from full down to the reserve at the mean current in the air. A reserve in
  // volts under load is the rest voltage less the sag of that current.
  const double amps = input.meanFlightAmps;
  if (!(amps > 0)) return;
  double reservePercent = kNaN;
  if (settings.reserve.kind == EnduranceReserve::Kind::kChargePercent) {
    reservePercent = settings.reserve.value;
  } else if (input.resistanceOhm > 0) {
    const double restVolts = settings.reserve.value + amps * input.resistanceOhm / cells;
    reservePercent = StateOfChargePercent(chemistry, restVolts);
  }
  if (!(reservePercent < 100.0)) return;
  const double usableMah = capacity * (100.0 - reservePercent) / 100.0;
  health.enduranceSeconds = usableMah / (amps * kMilliampHoursPerAmpSecond);
  health.enduranceAmps = amps;
}

}  // namespace zelvana
