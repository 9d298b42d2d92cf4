// The ends of a flight at rest, for the capacity estimate: the pack's rest voltage before
// take-off and after landing (or, for a log that starts or ends in the air, the loaded voltage
// of a steady stretch with the sag of its current added back), with the charge drawn up to each.
#pragma once

#include <cstdint>
#include <vector>

#include "battery/pack_capacity.h"
#include "battery/paired_series.h"

namespace zelvana::health_estimate {

// The currents that set the ends apart.
struct FlightCurrents {
  double flightAmps;  // what the pack gives most of the time in the air
  double loadAmps;    // above this the pack is under load
};

// The flight current with the load threshold that goes with it.
FlightCurrents FlightCurrentsOf(double flightAmps);

// The resistances that give a voltage its sag back.
struct SagResistance {
  double measuredOhm;  // the pack's measured one (NaN: none): for a steady stretch under load
  double restOhm;      // for the small current at rest (0: none)
};

// The capacity estimate's input for `cells` in series: both ends' rest points and the mean
// current in the air.
CapacityInput CapacityInputOf(const std::vector<PairedSample>& paired, std::int32_t cells,
                              const FlightCurrents& currents, const SagResistance& resistance);

}  // namespace zelvana::health_estimate
