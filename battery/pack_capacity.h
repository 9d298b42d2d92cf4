// The pack's capacity from one flight: the charge drawn between two rest voltages whose state
// of charge the cell chemistry's rest-voltage curve gives, capacity = charge / (SoC_start -
// SoC_end); and the endurance that capacity gives down to a reserve.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "model/pack_health.h"

namespace zelvana {

// What the user chose for the capacity figures.
struct CapacitySettings {
  std::optional<Chemistry> chemistry;  // none: LiPo, or LiHV above 4.25 V per cell at rest
  EnduranceReserve reserve;
};

// The state of charge (0 to 100 %) of a cell resting at `voltsPerCell`, by the chemistry's
// rest-voltage curve; the ends of the curve hold beyond it.
double StateOfChargePercent(Chemistry chemistry, double voltsPerCell);
// The rest voltage of a cell at `percent` state of charge: the inverse of the curve.
double RestVoltsPerCell(Chemistry chemistry, double percent);

// One end of the discharge: the pack's rest voltage (NaN: none) and the charge drawn up to it.
struct RestPoint {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  double volts = kNoValue;
  double drawnAh = kNoValue;
};

// The flight's figures the capacity estimate needs.
struct CapacityInput {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::int32_t cells = 0;
  RestPoint start;
  RestPoint end;
  double resistanceOhm = kNoValue;   // the whole pack's, for the reserve under load
  double meanFlightAmps = kNoValue;  // the mean current in the air
};

// Fills the capacity, its evidence, the chemistry and the endurance of `health`.
void EstimateCapacity(const CapacityInput& input, const CapacitySettings& settings,
                      PackHealth& health);

// The state of health: the share of the rated capacity the pack keeps, capacity / rated in
// percent; NaN where the capacity is unknown (NaN) or the rated capacity is not above 0. The one
// rule for a flight's figure and for the history's.
double StateOfHealthPercent(double capacityMah, double ratedMah);

}  // namespace zelvana
