// The generated packs that check the capacity estimate: the pack model's flights on the rest
// curve the estimate assumes, moved and turned by 20 mV, from several packs and sensors. The
// tests and the validation table of the README (capacity-validation) share them.
#pragma once

#include <cstddef>
#include <vector>

#include "battery/pack_capacity.h"
#include "battery/pack_health_estimator.h"
#include "tools/loggen/pack_model.h"

namespace zelvana::capacity_cases {

// The LiPo rest curve the estimate assumes, as the pack model takes one: volts at 100 %, 95 %,
// ... 0 %, moved by `top` volts at full and `bottom` volts at empty (linear in between).
inline std::vector<double> MovedLiPoCurve(double top, double bottom) {
  std::vector<double> curve;
  for (int k = 0; k <= 20; ++k) {
    const double percent = 100.0 - 5.0 * k;
    curve.push_back(RestVoltsPerCell(Chemistry::kLiPo, percent) + bottom +
                    (top - bottom) * percent / 100.0);
  }
  return curve;
}

struct CurveCase {
  const char* name;
  double top, bottom;
};
inline const CurveCase kCurves[] = {
    {"as assumed", 0, 0},
    {"20 mV higher", 0.02, 0.02},
    {"20 mV lower", -0.02, -0.02},
    {"20 mV higher full, lower empty", 0.02, -0.02},
    {"20 mV lower full, higher empty", -0.02, 0.02},
};

struct PackCase {
  const char* name;
  int cells;
  double capacityMah, hoverAmps, milliohm;
};
inline const PackCase kValidationPacks[] = {
    {"Whoop1S", 1, 500, 1.5, 200},     {"Tiny2S", 2, 1000, 3, 200},
    {"Micro3S", 3, 1300, 5, 120},      {"Small3S", 3, 2200, 8, 60},
    {"Racer4S", 4, 1500, 10, 80},      {"Camera4S", 4, 5000, 18, 25},
    {"WornCamera4S", 4, 5200, 20, 40}, {"Hexa6S", 6, 10000, 30, 15},
    {"HeavyLift6S", 6, 16000, 40, 10}, {"Big12S", 12, 22000, 50, 30},
};

// Sensors vary with the pack: clean, noisy, slowly sampled, current renewed slowly.
inline void SetSensors(std::size_t which, loggen::PackModelOptions& o) {
  switch (which % 4) {
    case 1:
      o.voltageNoise = 0.04;
      o.currentNoise = 0.05 * o.hoverAmps;
      break;
    case 2:
      o.sampleHz = 1;
      break;
    case 3:
      o.currentHz = 2;
      break;
    default:
      break;
  }
}

inline const char* SensorName(std::size_t which) {
  static const char* const kNames[] = {"10 Hz", "10 Hz, 40 mV and 5 % noise", "1 Hz",
                                       "10 Hz, current at 2 Hz"};
  return kNames[which % 4];
}

struct SimulatedCapacity {
  PackHealth health;
  double startCharge = 0, endCharge = 0;  // true, 0..1
};

inline SimulatedCapacity SimulateCapacity(const loggen::PackModelOptions& o) {
  const loggen::PackFlight flight = loggen::SimulatePackFlight(o);
  PackHealthEstimator estimator;
  for (const loggen::PackReading& r : flight.readings) {
    PackHealthSample s;
    s.time = r.time;
    s.voltage = r.voltage;
    s.current = r.current;
    estimator.Add(s);
  }
  return {estimator.Estimate(flight.cells), flight.readings.front().remaining,
          flight.readings.back().remaining};
}

// Flight seconds that draw about `share` of the pack (the mixed flight draws some 1.25 times
// the hover current on average).
inline double SecondsToDraw(const PackCase& p, double share) {
  return share * p.capacityMah / (1.25 * p.hoverAmps) * 3.6;
}

// The flight of pack `pack` of kValidationPacks on `curve`, from `start` (0..1) drawing about
// `share` of the pack.
inline loggen::PackModelOptions CaseOptions(std::size_t pack, const CurveCase& curve, double start,
                                            double share) {
  const PackCase& p = kValidationPacks[pack];
  loggen::PackModelOptions o;
  o.seed = 7 + pack;
  o.cells = p.cells;
  o.capacityMah = p.capacityMah;
  o.hoverAmps = p.hoverAmps;
  o.resistanceOhm = p.milliohm / 1000;
  o.currentNoise = 0.02 * p.hoverAmps;
  o.startCharge = start;
  o.restCurve = MovedLiPoCurve(curve.top, curve.bottom);
  o.flightSeconds = SecondsToDraw(p, share);
  SetSensors(pack, o);
  return o;
}

}  // namespace zelvana::capacity_cases
