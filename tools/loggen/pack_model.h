// A flight pack with a known internal resistance, for logs whose pack health is known: the
// open-circuit voltage follows a LiPo curve over the charge drawn, the terminal voltage sags by
// R * I, the current follows a flight (ground, arming, take-off, hover, climbs, descents, fast
// forward flight, landing) drawn from a seed, and the logged readings carry sensor noise,
// quantisation, lag and, optionally, a current renewed at another rate than the voltage.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zelvana::loggen {

enum class PackProfile : std::uint8_t {
  kMixed,      // take-off, then hover, climbs, descents and fast forward flight, landing
  kHoverOnly,  // take-off, hover in light wind, landing: no load changes in the air
};

struct PackModelOptions {
  std::uint64_t seed = 1;
  int cells = 4;  // 1 to 14
  double capacityMah = 5000;
  double resistanceOhm = 0.040;  // whole pack, DC
  double hoverAmps = 18;         // at the nominal voltage (3.8 V per cell)
  PackProfile profile = PackProfile::kMixed;
  double groundSeconds = 20;   // powered before arming; half of it (at least 2 s) after disarming
  double flightSeconds = 480;  // take-off to landing
  double sampleHz = 10;        // readings of the voltage (and the current with them)
  double firstReadingSeconds = 0.001;  // the first reading, after the log's start
  // 0: the current is read with the voltage; else it is renewed at this rate and each reading
  // holds the last value.
  double currentHz = 0;
  double voltageNoise = 0.010;     // volts, pack, standard deviation
  double currentNoise = 0.20;      // amperes, standard deviation
  double voltageStep = 0;          // the voltage reading's resolution; 0: none
  double currentStep = 0;          // the current reading's resolution; 0: none
  double voltageLagSeconds = 0;    // time constant of a first-order filter on the voltage reading
  double currentDelaySeconds = 0;  // the current reading is this late
  double cellSpread = 0.008;       // volts between the highest and lowest cell at rest
  // One cell has this share more resistance than the average (its sag is larger: the spread
  // grows under load); the pack's total stays resistanceOhm.
  double weakCell = 0.3;
  // The charge at the start of the log (0..1), and the cell's rest-voltage curve: volts at
  // 100 %, 95 %, ... 0 % (21 values); empty: the model's own LiPo curve.
  double startCharge = 1.0;
  std::vector<double> restCurve;
};

// The phases of the flight, seconds since the log started.
struct PackPhases {
  double armAt = 0, takeoffAt = 0, landAt = 0, disarmAt = 0, endAt = 0;
};

// One reading as an autopilot logs it.
struct PackReading {
  double time = 0;     // seconds since the log started
  double voltage = 0;  // pack
  double current = 0;
  double usedMah = 0;  // the autopilot's counters, integrating its readings
  double usedWh = 0;
  double remaining = 1;  // the true state of charge, 0..1
  std::array<double, 14> cellVoltages{};
};

struct PackFlight {
  PackPhases phases;
  int cells = 4;
  std::vector<PackReading> readings;
};

// Open-circuit voltage of one cell over its state of charge (0..1): by `curve` (volts at 100 %,
// 95 %, ... 0 %) where one is given, else by the model's own LiPo curve.
double PackCellOcv(double stateOfCharge, const std::vector<double>& curve = {});

// Simulates the flight at 100 Hz and takes the readings. Deterministic for the same options.
PackFlight SimulatePackFlight(const PackModelOptions& options);

}  // namespace zelvana::loggen
