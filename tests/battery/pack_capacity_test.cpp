#include "battery/pack_capacity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "battery/capacity_cases.h"
#include "battery/pack_health_estimator.h"
#include "tools/loggen/pack_model.h"

namespace zelvana {
namespace {

using capacity_cases::CaseOptions;
using capacity_cases::CurveCase;
using capacity_cases::kCurves;
using capacity_cases::kValidationPacks;
using capacity_cases::MovedLiPoCurve;
using capacity_cases::PackCase;
using capacity_cases::SimulateCapacity;
using capacity_cases::SimulatedCapacity;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StateOfCharge, FollowsEachChemistrysRestCurve) {
  struct Case {
    Chemistry chemistry;
    double volts;
    double percent;
  };
  const Case cases[] = {
      {Chemistry::kLiPo, 4.25, 100},  {Chemistry::kLiPo, 4.20, 100},  {Chemistry::kLiPo, 3.84, 50},
      {Chemistry::kLiPo, 3.83, 47.5}, {Chemistry::kLiPo, 3.27, 0},    {Chemistry::kLiPo, 3.0, 0},
      {Chemistry::kLiHv, 4.35, 100},  {Chemistry::kLiHv, 4.20, 85.9}, {Chemistry::kLiHv, 3.80, 40},
      {Chemistry::kLiIon, 4.20, 100}, {Chemistry::kLiIon, 3.71, 50},  {Chemistry::kLiIon, 3.00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.volts));
    EXPECT_NEAR(StateOfChargePercent(c.chemistry, c.volts), c.percent, 0.6);
  }
  EXPECT_TRUE(std::isnan(StateOfChargePercent(Chemistry::kLiPo, kNaN)));
  for (const Chemistry chemistry : {Chemistry::kLiPo, Chemistry::kLiHv, Chemistry::kLiIon})
    for (double percent = 0; percent <= 100; percent += 2.5)
      EXPECT_NEAR(StateOfChargePercent(chemistry, RestVoltsPerCell(chemistry, percent)), percent,
                  1e-9);
}

// A discharge between two rest voltages per cell of a 4S pack, `chargeMah` apart.
CapacityInput Discharge(double startVolts, double endVolts, double chargeMah) {
  CapacityInput input;
  input.cells = 4;
  input.start = {startVolts * 4, 0.0};
  input.end = {endVolts * 4, chargeMah / 1000};
  input.resistanceOhm = 0.04;
  input.meanFlightAmps = 20;
  return input;
}

TEST(PackCapacity, GivesAFigureOnlyForADeepEnoughDischargeBetweenTwoRestVoltages) {
  struct Case {
    const char* name;
    CapacityInput input;
    NoCapacityReason reason;
  };
  CapacityInput noCells = Discharge(4.2, 3.73, 4000);
  noCells.cells = 0;
  const Case cases[] = {
      {"FullToTwentyPercent", Discharge(4.20, 3.73, 4000), NoCapacityReason::kNone},
      {"NoStart", Discharge(kNaN, 3.73, 4000), NoCapacityReason::kNoRestVoltage},
      {"NoEnd", Discharge(4.20, kNaN, 4000), NoCapacityReason::kNoRestVoltage},
      {"NoCells", noCells, NoCapacityReason::kNoRestVoltage},
      {"ThirtyPercent", Discharge(4.20, 4.02, 1500), NoCapacityReason::kShallowDischarge},
      {"VoltageRose", Discharge(3.80, 4.20, 100), NoCapacityReason::kShallowDischarge},
      {"NoChargeDrawn", Discharge(4.20, 3.73, 0), NoCapacityReason::kShallowDischarge},
      // 55 % to 10 %: the start lies on the flat middle of the LiPo curve.
      {"StartOnTheFlat", Discharge(3.85, 3.69, 2250), NoCapacityReason::kUncertain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackHealth health;
    EstimateCapacity(c.input, {}, health);
    EXPECT_EQ(health.capacityEvidence.noFigure, c.reason);
    EXPECT_EQ(std::isfinite(health.capacityMah), c.reason == NoCapacityReason::kNone);
    EXPECT_EQ(std::isfinite(health.enduranceSeconds), c.reason == NoCapacityReason::kNone);
  }
}

TEST(PackCapacity, EnduranceRunsFromFullToTheReserveAtTheMeanCurrent) {
  PackHealth health;
  EstimateCapacity(Discharge(4.20, 3.73, 4000), {}, health);  // 80 % of 5000 mAh
  EXPECT_NEAR(health.capacityMah, 5000, 1e-6);
  EXPECT_EQ(health.chemistry, Chemistry::kLiPo);
  EXPECT_NEAR(health.capacityEvidence.startSocPercent, 100, 1e-9);
  EXPECT_NEAR(health.capacityEvidence.endSocPercent, 20, 1e-9);
  // 3.5 V under 20 A through 40 mOhm is 3.7 V per cell at rest: 12.5 % by the LiPo curve.
  EXPECT_NEAR(health.enduranceSeconds, 5000 * 0.875 / 20 * 3.6, 1e-6);
  EXPECT_DOUBLE_EQ(health.enduranceAmps, 20);

  PackHealth toTwentyPercent;
  EstimateCapacity(Discharge(4.20, 3.73, 4000),
                   {std::nullopt, {EnduranceReserve::Kind::kChargePercent, 20}}, toTwentyPercent);
  EXPECT_NEAR(toTwentyPercent.enduranceSeconds, 5000 * 0.8 / 20 * 3.6, 1e-6);

  CapacityInput noResistance = Discharge(4.20, 3.73, 4000);
  noResistance.resistanceOhm = kNaN;
  PackHealth unknownSag;
  EstimateCapacity(noResistance, {}, unknownSag);
  EXPECT_TRUE(std::isfinite(unknownSag.capacityMah));
  EXPECT_TRUE(std::isnan(unknownSag.enduranceSeconds));  // the sag to the reserve is unknown
}

TEST(PackCapacity, ChemistryFromTheRestVoltageUnlessTheUserSaysIt) {
  PackHealth hv;
  EstimateCapacity(Discharge(4.34, 3.75, 4000), {}, hv);
  EXPECT_EQ(hv.chemistry, Chemistry::kLiHv);
  EXPECT_NEAR(hv.capacityEvidence.startSocPercent, 99.5, 0.5);

  PackHealth liIon;
  EstimateCapacity(Discharge(4.20, 3.51, 4000), {Chemistry::kLiIon, {}}, liIon);
  EXPECT_EQ(liIon.chemistry, Chemistry::kLiIon);
  EXPECT_NEAR(liIon.capacityMah, 5000, 1e-6);
}

TEST(PackCapacity, StateOfHealthNeedsBothFigures) {
  EXPECT_DOUBLE_EQ(StateOfHealthPercent(4300, 5000), 86);
  EXPECT_TRUE(std::isnan(StateOfHealthPercent(kNaN, 5000)));
  EXPECT_TRUE(std::isnan(StateOfHealthPercent(4300, kNaN)));
  EXPECT_TRUE(std::isnan(StateOfHealthPercent(4300, 0)));
}

TEST(PackCapacity, GeneratedPacksGiveTheirCapacityWithinATenthOrNoFigure) {
  int deep = 0, deepWithFigure = 0;
  for (std::size_t k = 0; k < std::size(kValidationPacks); ++k) {
    const PackCase& p = kValidationPacks[k];
    for (const CurveCase& curve : kCurves)
      for (const double start : {1.0, 0.8, 0.6})
        for (const double share : {start - 0.25, 0.3}) {
          const SimulatedCapacity run = SimulateCapacity(CaseOptions(k, curve, start, share));
          const PackHealth& h = run.health;
          SCOPED_TRACE(std::string(p.name) + " " + curve.name + " from " + std::to_string(start) +
                       " drawing " + std::to_string(share));
          if (std::isfinite(h.capacityMah)) {
            EXPECT_NEAR(h.capacityMah, p.capacityMah, 0.1 * p.capacityMah);
          } else {
            EXPECT_NE(h.capacityEvidence.noFigure, NoCapacityReason::kNone);
          }
          // Well below 40 % of the charge (a curve 20 mV off reads a few percent more): no figure.
          if (run.startCharge - run.endCharge < 0.32) {
            EXPECT_EQ(h.capacityEvidence.noFigure, NoCapacityReason::kShallowDischarge);
          }
          if (run.startCharge - run.endCharge >= 0.45) {
            ++deep;
            deepWithFigure += std::isfinite(h.capacityMah);
          }
        }
  }
  // The rule must not buy its accuracy by refusing: most deep discharges give a figure.
  EXPECT_GE(deepWithFigure * 3, deep * 2) << deepWithFigure << " of " << deep;
}

// A 4S 5000 mAh camera drone's flight from full to about a quarter, on the assumed curve.
loggen::PackModelOptions CameraFlight() {
  loggen::PackModelOptions o;
  o.cells = 4;
  o.capacityMah = 5000;
  o.hoverAmps = 18;
  o.resistanceOhm = 0.025;
  o.currentNoise = 0.36;
  o.restCurve = MovedLiPoCurve(0, 0);
  o.flightSeconds = 600;
  return o;
}

// The estimate over the readings of a flight that `keep` lets through, with the log's own
// charge counter as `counter` gives it.
template <typename Keep, typename Counter>
PackHealth EstimateReadings(const loggen::PackFlight& flight, Keep keep, Counter counter) {
  PackHealthEstimator estimator;
  for (const loggen::PackReading& r : flight.readings) {
    if (!keep(r)) continue;
    PackHealthSample s;
    s.time = r.time;
    s.voltage = r.voltage;
    s.current = r.current;
    s.usedMah = counter(r);
    estimator.Add(s);
  }
  return estimator.Estimate(flight.cells);
}

TEST(PackCapacity, BadInputs) {
  const loggen::PackFlight flight = loggen::SimulatePackFlight(CameraFlight());
  const auto all = [](const loggen::PackReading&) { return true; };
  const auto counted = [](const loggen::PackReading& r) { return r.usedMah; };
  const PackHealth whole = EstimateReadings(flight, all, counted);
  ASSERT_TRUE(std::isfinite(whole.capacityMah));
  EXPECT_NEAR(whole.capacityMah, 5000, 250);

  // The autopilot's counter restarts in the air: the charge used follows its rises, the
  // capacity the measured current, so neither is thrown.
  const double resetAt = flight.phases.takeoffAt + 100;
  const PackHealth reset = EstimateReadings(flight, all, [&](const loggen::PackReading& r) {
    return r.time < resetAt ? r.usedMah : r.usedMah - 1500;
  });
  EXPECT_DOUBLE_EQ(reset.capacityMah, whole.capacityMah);

  // Logged from take-off on: the start is the loaded voltage plus the sag at a steady current.
  const PackHealth inFlight = EstimateReadings(
      flight, [&](const loggen::PackReading& r) { return r.time > flight.phases.takeoffAt + 2; },
      counted);
  ASSERT_TRUE(std::isfinite(inFlight.resistanceMilliohm));
  if (std::isfinite(inFlight.capacityMah)) {
    EXPECT_NEAR(inFlight.capacityMah, 5000, 500);
  } else {
    EXPECT_NE(inFlight.capacityEvidence.noFigure, NoCapacityReason::kNone);
  }
  EXPECT_TRUE(std::isfinite(inFlight.capacityEvidence.startVoltsPerCell));

  // Cut off in the air with no resistance to correct the load: no rest voltage at the end.
  loggen::PackModelOptions hover = CameraFlight();
  hover.profile = loggen::PackProfile::kHoverOnly;
  const loggen::PackFlight hovered = loggen::SimulatePackFlight(hover);
  const PackHealth cut = EstimateReadings(
      hovered, [&](const loggen::PackReading& r) { return r.time < hovered.phases.landAt - 5; },
      counted);
  EXPECT_TRUE(std::isnan(cut.resistanceMilliohm));
  EXPECT_EQ(cut.capacityEvidence.noFigure, NoCapacityReason::kNoRestVoltage);
  EXPECT_TRUE(std::isnan(cut.capacityEvidence.endVoltsPerCell));

  // A current that reads 0 throughout: no current measured, no figures at all.
  PackHealthEstimator zero;
  for (const loggen::PackReading& r : flight.readings) {
    PackHealthSample s;
    s.time = r.time;
    s.voltage = r.voltage;
    s.current = 0;
    zero.Add(s);
  }
  const PackHealth none = zero.Estimate(4);
  EXPECT_FALSE(none.hasCurrent);
  EXPECT_TRUE(std::isnan(none.capacityMah));
}

}  // namespace
}  // namespace zelvana
