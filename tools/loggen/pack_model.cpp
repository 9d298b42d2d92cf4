/*
 * Simulates a battery pack through one flight and samples it as an autopilot's sensors would. The
 * options become phase times, then load legs in time order, which a loop walks in fixed 10 ms
 * steps. Each step turns the leg's load into a current, and the current into drawn charge, sag and
 * terminal voltage; that voltage feeds the next step, because load in the air is a power. Readings
 * pass through delay, lag, noise and rounding, and none of these act back on the flight.
 */
#include "tools/loggen/pack_model.h"

#include <algorithm>
#include <cmath>

#include "tools/loggen/random.h"

namespace zelvana::loggen {
namespace {

// Open-circuit voltage of a LiPo cell at 0 %, 10 %, ... 100 % charge.
constexpr double kCellOcv[] = {3.27, 3.61, 3.69, 3.71, 3.74, 3.77, 3.80, 3.85, 3.93, 4.04, 4.20};
constexpr double kStepSeconds = 0.01;
// Powered and disarmed, and armed with the propellers idling on the ground: shares of the hover
// current.
constexpr double kIdleShare = 0.02;
constexpr double kArmedShare = 0.1;
constexpr double kNominalCell = 3.8;  // volts, for the hover power
constexpr double kArmToTakeoff = 3, kLandToDisarm = 3;

// One leg of the flight: from `start` on, the load moves to its level over `ramp` seconds. A
// level in the air is a share of the hover power; on the ground it is a current.
struct Leg {
  double start;
  double level;
  double ramp;
  bool power;
};

// The legs of the flight from its phases, drawn from `random`.
std::vector<Leg> FlightLegs(const PackModelOptions& o, const PackPhases& ph, Random& random) {
  const double idle = kIdleShare * o.hoverAmps, armed = kArmedShare * o.hoverAmps;
  std::vector<Leg> legs = {{0, idle, 0.1, false}, {ph.armAt, armed, 0.3, false}};
  double t = ph.takeoffAt;
  // Appends a leg at the running time t and moves t to its end, at most to landAt. A leg that
  // would start at landing is dropped, which keeps the starts in order for the simulation loop.
  const auto add = [&](double level, double seconds, double ramp) {
    if (t >= ph.landAt) return;
    legs.push_back({t, level, ramp, true});
    t = std::min(ph.landAt, t + seconds);
  };
  if (o.profile == PackProfile::kHoverOnly) {
    add(1.25, 3, 0.6);
    add(1.0, std::max(0.0, ph.landAt - 4 - t), 1.0);
    add(0.85, 4, 1.0);
  } else {
    add(random.Between(1.5, 1.7), random.Between(4, 6), 0.6);  // take-off climb
    // The last 12 s are meant for the closing legs, but a leg begun just before may last up to 30
    // s. It is then cut at landAt and both closing legs drop out.
    while (t < ph.landAt - 12) {
      switch (random.Below(4)) {
        case 0:  // hover
          add(random.Between(0.95, 1.05), random.Between(6, 20), random.Between(0.2, 0.5));
          break;
        case 1:  // climb
          add(random.Between(1.4, 1.7), random.Between(3, 8), random.Between(0.2, 0.5));
          break;
        case 2:  // descent
          add(random.Between(0.6, 0.75), random.Between(3, 8), random.Between(0.2, 0.5));
          break;
        default:  // fast forward flight
          add(random.Between(1.3, 1.8), random.Between(8, 30), random.Between(0.3, 0.6));
          break;
      }
    }
    add(0.7, std::max(0.0, ph.landAt - 3 - t), 0.4);  // descent to the ground
    add(0.85, 3, 0.3);                                // touch-down
  }
  legs.push_back({ph.landAt, armed, 0.4, false});
  legs.push_back({ph.disarmAt, idle, 0.2, false});
  return legs;
}

// A slowly wandering factor around 1 (wind, manoeuvring): an Ornstein-Uhlenbeck process.
class Wander {
 public:
  Wander(double sigma, double tau) : sigma_(sigma), tau_(tau) {}
  double Next(Random& random) {
    // The pull towards 0 and the noise balance so that the long-run deviation is about sigma: 0.04
    // with tau 3 s needs noise of about 0.0033 per step. Tau holds only with one call per
    // kStepSeconds.
    value_ +=
        -value_ * kStepSeconds / tau_ + random.Noise(sigma_ * std::sqrt(2 * kStepSeconds / tau_));
    return 1 + value_;
  }

 private:
  double sigma_, tau_, value_ = 0;
};

double Quantised(double value, double step) {
  return step > 0 ? std::nearbyint(value / step) * step : value;
}

}  // namespace

double PackCellOcv(double stateOfCharge, const std::vector<double>& curve) {
  if (curve.size() >= 2) {
    const double steps = static_cast<double>(curve.size() - 1);
    // A given curve starts at full charge, so the index counts down from there: with 21 values,
    // charge 0.93 gives 1.4, between the 95 % and 90 % values. The cap on k keeps k + 1 inside the
    // curve at charge 0.
    const double at = (1 - std::clamp(stateOfCharge, 0.0, 1.0)) * steps;
    const auto k = std::min(static_cast<std::size_t>(at), curve.size() - 2);
    return curve[k] + (curve[k + 1] - curve[k]) * (at - static_cast<double>(k));
  }
  const double x = std::clamp(stateOfCharge, 0.0, 1.0) * 10;
  // The built-in table starts at empty: charge 0.93 gives x = 9.3, so 4.04 + 0.16 * 0.3 = 4.088 V.
  const int i = std::min(static_cast<int>(x), 9);
  return kCellOcv[i] + (kCellOcv[i + 1] - kCellOcv[i]) * (x - i);
}

PackFlight SimulatePackFlight(const PackModelOptions& o) {
  PackFlight flight;
  const int cells = std::clamp(o.cells, 1, 14);
  flight.cells = cells;
  PackPhases& ph = flight.phases;
  // The defaults give arming at 20 s, take-off at 23, landing at 503, disarming at 506 and the end
  // at 516.
  ph.armAt = std::max(1.0, o.groundSeconds);
  ph.takeoffAt = ph.armAt + kArmToTakeoff;
  ph.landAt = ph.takeoffAt + std::max(10.0, o.flightSeconds);
  ph.disarmAt = ph.landAt + kLandToDisarm;
  ph.endAt = ph.disarmAt + std::max(2.0, o.groundSeconds / 2);

  Random profileRandom(o.seed);
  // Sensor noise has its own generator, so other noise levels or sample rates leave a seed's legs
  // and gusts unchanged.
  Random noise(o.seed ^ 0x5DEECE66Dull);
  const std::vector<Leg> legs = FlightLegs(o, ph, profileRandom);

  // The cells: resting offsets spread evenly, the first cell lowest and weakest.
  double offset[14] = {}, resistance[14] = {};
  const double weak = cells > 1 ? o.weakCell : 0.0;
  for (int c = 0; c < cells; ++c) {
    offset[c] = cells > 1 ? o.cellSpread * (static_cast<double>(c) / (cells - 1) - 0.5) : 0.0;
    // What the first cell gains the others lose in equal parts: 0.040 ohm over 4 cells with 0.3
    // gives 0.013 and three times 0.009, still 0.040.
    const double share = c == 0 ? 1 + weak : 1 - weak / (cells - 1);
    resistance[c] = o.resistanceOhm / cells * share;
  }
  const double hoverWatts = o.hoverAmps * kNominalCell * cells;
  Wander wind(o.profile == PackProfile::kHoverOnly ? 0.03 : 0.04, 3.0);
  Wander control(0.02, 0.3);

  const std::size_t delaySteps =
      static_cast<std::size_t>(std::llround(std::max(0.0, o.currentDelaySeconds) / kStepSeconds));
  const double idle = kIdleShare * o.hoverAmps;
  // One entry more than the delay, so the front is the current delaySteps ago, or the one just
  // pushed when there is no delay.
  std::vector<double> history(delaySteps + 1, idle);  // true current, newest last
  const double sampleHz = o.sampleHz > 0 ? o.sampleHz : 10;
  const auto steps = static_cast<std::int64_t>(std::ceil(ph.endAt / kStepSeconds));
  flight.readings.reserve(static_cast<std::size_t>(ph.endAt * sampleHz) + 2);

  std::size_t leg = 0;
  double legFrom = idle, amps = idle, drawnMah = 0;
  const double startCharge = std::clamp(o.startCharge, 0.0, 1.0);
  double terminal = PackCellOcv(startCharge, o.restCurve) * cells, filtered = terminal;
  double heldCurrent = idle;
  std::int64_t reading = 0, renewal = 0;
  PackReading last;
  bool first = true;
  for (std::int64_t k = 0; k <= steps; ++k) {
    const double t = static_cast<double>(k) * kStepSeconds;
    // Legs may share a start, so several can pass in one step. The new ramp starts from the
    // current actually reached, even if the last ramp was unfinished.
    while (leg + 1 < legs.size() && legs[leg + 1].start <= t) {
      ++leg;
      legFrom = amps;
    }
    const Leg& l = legs[leg];
    const bool airborne = t >= ph.takeoffAt && t < ph.landAt;
    // At constant power the current rises as the pack sags: the default 273.6 W hover takes 19 A
    // at 14.4 V. Using the previous step's voltage avoids solving for both at once.
    double target = l.power ? l.level * hoverWatts / terminal : l.level;
    const double gust = wind.Next(profileRandom) * control.Next(profileRandom);
    if (airborne) target *= gust;
    const double along = l.ramp > 0 ? std::min(1.0, (t - l.start) / l.ramp) : 1.0;
    amps = legFrom + (target - legFrom) * along;
    if (along >= 1.0) legFrom = amps;

    // One ampere for 3.6 s is 1 mAh.
    drawnMah += amps * kStepSeconds / 3.6;
    const double soc = std::max(0.0, startCharge - drawnMah / o.capacityMah);
    const double ocv = PackCellOcv(soc, o.restCurve);
    double cellTrue[14];
    terminal = 0;
    for (int c = 0; c < cells; ++c) {
      cellTrue[c] = ocv + offset[c] - resistance[c] * amps;
      terminal += cellTrue[c];
    }
    const double lag =
        o.voltageLagSeconds > 0 ? 1 - std::exp(-kStepSeconds / o.voltageLagSeconds) : 1.0;
    filtered += lag * (terminal - filtered);
    history.erase(history.begin());
    history.push_back(amps);
    const double delayed = history.front();

    const double readingAt = o.firstReadingSeconds + static_cast<double>(reading) / sampleHz;
    // Renewed before the reading is taken, so a reading due in the same step gets the fresh value.
    if (o.currentHz > 0) {
      const double renewAt = o.firstReadingSeconds + static_cast<double>(renewal) / o.currentHz;
      if (t >= renewAt) {
        heldCurrent = Quantised(delayed + noise.Noise(o.currentNoise), o.currentStep);
        ++renewal;
      }
    }
    // A step yields at most one reading, so rates up to 100 Hz keep pace.
    if (t < readingAt || readingAt > ph.endAt) continue;
    ++reading;
    PackReading r;
    r.time = readingAt;
    r.voltage = Quantised(filtered + noise.Noise(o.voltageNoise), o.voltageStep);
    r.current = o.currentHz > 0 ? heldCurrent
                                : Quantised(delayed + noise.Noise(o.currentNoise), o.currentStep);
    r.remaining = soc;
    // Cell voltages bypass the lag filter, so their sum can differ from the pack reading; slots
    // past the last cell stay 0.
    for (int c = 0; c < cells; ++c)
      r.cellVoltages[static_cast<std::size_t>(c)] =
          std::nearbyint((cellTrue[c] + noise.Noise(0.002)) * 1000) / 1000;
    // The counters integrate the logged values, errors included, so they can drift from the true
    // charge in remaining. They start at 0 with the first reading.
    if (!first) {
      const double dt = r.time - last.time;
      r.usedMah = last.usedMah + r.current * dt / 3.6;
      r.usedWh = last.usedWh + r.voltage * r.current * dt / 3600;
    }
    first = false;
    last = r;
    flight.readings.push_back(r);
  }
  return flight;
}

}  // namespace zelvana::loggen
